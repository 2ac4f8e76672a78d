// The history windows read their rows on a reader session lent for one load: on a
// PostgreSQL site a load runs while the step's thread keeps a write batch open on the
// writer's session, and a window left open holds no reader afterwards.

#include <QComboBox>
#include <QtTest>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "HistoryFixture.h"
#include "ScriptedMessageBox.h"
#include "StoreBackend.h"
#include "TempDir.h"
#include "store/SessionBudget.h"
#include "store/StoreReader.h"
#include "store/Tables.h"
#include "ui/core/DesktopMessages.h"
#include "ui/history/CVisitedSitesDlg.h"
#include "widgets/CListCtrlEx.h"

using namespace ombrix;
using ombrix::testing::HistoryFixture;

class ReaderLoadTest : public QObject {
    Q_OBJECT
private slots:
    void aLoadReadsBesideTheStepsOpenBatchAndReturnsItsReader() {
        if (ombrix::testing::TestServer().empty()) QSKIP(ombrix::testing::kNoServer);
        ombrix::testing::TempDir work(true);
        SetServerSessionBudget(kDesktopServerSessions);
        ombrix::testing::UseBackend site(ombrix::testing::Backend::Server);
        const DateTime run = HistoryFixture::At(2026, 3, 5, 8);
        {
            HistoryFixture history;
            history.AddVisit("192.168.0.7", "93.184.216.34", "www.example.kr", "/", 2,
                             HistoryFixture::At(2026, 3, 5, 9), run);
            history.AddVisit("192.168.0.8", "93.184.216.35", "www.example.com", "/a", 1,
                             HistoryFixture::At(2026, 3, 5, 10), run);
        }
        ombrix::testing::ScriptedMessageBox box;
        CVisitedSitesDlg sites(box);
        QTRY_VERIFY(!sites.Loading());

        // The step's thread: a write batch open on the writer's session until released.
        std::promise<void> opened, release;
        std::thread step([&, done = release.get_future()] {
            CRecordset_VisitSite visits;
            visits.Open();
            CRecordset::WriteBatch batch(visits);
            visits.AddNew();
            visits.m_SourceIP = "192.168.0.9";
            visits.m_BeginTime = run;
            visits.m_VisitTime = run;
            visits.Update();
            opened.set_value();
            done.wait();
        });
        opened.get_future().wait();

        ombrix::testing::Choose(sites.findChild<QComboBox*>("dateCombo"), 1);  // every day
        QTRY_VERIFY(!sites.Loading());
        const bool loadedBesideTheBatch = box.shown.empty() && sites.List().Model().rowCount() == 2;
        // The window, still open, holds no reader: every one can be had without waiting.
        std::vector<std::unique_ptr<StoreReader>> readers;
        QString refused;
        try {
            for (int i = 0; i < ReaderSessions(); ++i) {
                readers.push_back(OpenStoreReader(DefaultStore(), std::chrono::milliseconds(0)));
            }
        } catch (const StoreError& e) {
            refused = QString::fromUtf8(e.what());
        }
        readers.clear();
        release.set_value();
        step.join();

        QVERIFY2(box.shown.empty(), box.shown.empty() ? "" : box.shown.front().text.c_str());
        QVERIFY(loadedBesideTheBatch);  // the batch's row is not seen
        QVERIFY2(refused.isEmpty(), qPrintable(refused));
    }

    // With every reader lent elsewhere, a load gives up after the readers' wait and says so
    // through the windows' error path.
    void aLoadWithoutAFreeReaderSaysSo() {
        if (ombrix::testing::TestServer().empty()) QSKIP(ombrix::testing::kNoServer);
        ombrix::testing::TempDir work(true);
        SetServerSessionBudget(kDesktopServerSessions);
        ombrix::testing::UseBackend site(ombrix::testing::Backend::Server);
        ombrix::testing::ScriptedMessageBox box;
        CVisitedSitesDlg sites(box);
        QTRY_VERIFY(!sites.Loading());
        std::vector<std::unique_ptr<StoreReader>> elsewhere;
        for (int i = 0; i < ReaderSessions(); ++i) elsewhere.push_back(OpenStoreReader(DefaultStore()));
        ombrix::testing::Choose(sites.findChild<QComboBox*>("dateCombo"), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!sites.Loading(), 20000);
        QCOMPARE(box.shown.size(), size_t{1});
        // The test's box words a problem in English; the desktop's box in the user's language.
        const std::string readers = std::to_string(ReaderSessions());
        QVERIFY2(box.shown[0].text.find("all " + readers + " reader sessions of this program are in use") !=
                     std::string::npos,
                 box.shown[0].text.c_str());
        const Problem busy(ProblemCode::StoreReadersBusy, {"the site lan", readers});
        QVERIFY2(DesktopMessageText(busy).contains(QStringLiteral("읽을 세션 %1개가 모두 사용 중").arg(ReaderSessions())),
                 qPrintable(DesktopMessageText(busy)));
        // The readers come back to others at once.
        elsewhere.clear();
        QVERIFY(OpenStoreReader(DefaultStore(), std::chrono::milliseconds(0)) != nullptr);
    }
};

QTEST_MAIN(ReaderLoadTest)
#include "ReaderLoadTest.moc"
