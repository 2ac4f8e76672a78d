// Export… of the history windows: a table of cases, one per window and choice, each the
// file it must write (order, titles with units, base units, ISO times, Hangul, texts from
// the network guarded, an empty list); IPv6 visits and paths open http://[address] on a
// double click; the request graph counts the IPv6 visits too.

#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QtTest>

#include <fstream>
#include <functional>

#include "HistoryFixture.h"
#include "ExportedFile.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "export/ui/ListExport.h"
#include "store/Options.h"
#include "ui/core/UiText.h"
#include "ui/history/CExternalIpListDlg.h"
#include "ui/history/CTrafficStatsDlg.h"
#include "ui/history/CVisitLinkDlg.h"
#include "ui/history/CVisitedSitesDlg.h"
#include "widgets/ChartControl.h"
#include "widgets/ChartPanel.h"
#include "widgets/XListCtrl.h"

using namespace ombrix;
using ombrix::testing::ReadExportedFile;
using ombrix::testing::Choose;
using ombrix::testing::HistoryFixture;

namespace {

// Every time in these tests falls in March 2026, so a day plus an hour and a minute is enough; for
// example, At(5, 9) is 5 March at 09:00, the run start that WriteHistory records.
DateTime At(int day, int hour = 0, int minute = 0) { return HistoryFixture::At(2026, 3, day, hour, minute); }


// Every expected file text below starts with kBom ahead of its header row, so each comparison also
// checks the file's first bytes.
const QString kBom = QStringLiteral("<BOM>");

// Two runs on 5 and 6 March: IPv4 and IPv6 paths and visits, host names a spreadsheet
// would run, Hangul, and hourly statistics of two hosts.
void WriteHistory() {
    HistoryFixture f;
    const DateTime run = At(5, 9);
    // 5000000000 bytes is more than a 32-bit int holds, and the paths export must still write it
    // digit for digit.
    f.AddPath("192.168.0.7", "10.1.1.1", 5000000000, run);
    f.AddPath6("2001:db8::7", "2606:2800:220:1::1", 6000, run, "192.168.0.7");
    f.AddVisit("192.168.0.7", "10.1.1.1", "=HYPERLINK(\"http://x\")", "/a,b", 2, At(5, 9, 1), run);
    // Its visit time of 13:02 is later than the 09:01 visit, so the lists that put the newest
    // visit first show this row first.
    f.AddVisit("192.168.0.7", "10.1.1.1", "한국.kr", "/가", 1, At(5, 13, 2), run);
    f.AddVisit6("2001:db8::7", "2606:2800:220:1::1", "2606:2800:220:1::1", "/v6", 4, At(5, 9, 2), run,
                "192.168.0.7");
    // The end is left null, so the fixture stores the step time, 09:30. In the hours export 1.5
    // becomes 1500000 and 0.25 becomes 250000 bytes, while the maxima 10.5 and 2 become 10500 and
    // 2000.
    f.AddStatistic({"192.168.0.7", run, At(5, 9, 30), {}, 1.5, 0.25, 0, 0, 10.5, 2});
    f.AddStatistic({"192.168.0.8", run, At(5, 10, 0), {}, 3, 0, 0, 0, 0, 0});
    // This row on 6 March is left out of every export below, because each one picks 5 March in the
    // day combo.
    f.AddStatistic({"192.168.0.7", At(6, 9), At(6, 9, 30), {}, 9, 9, 0, 0, 0, 0});
}

}  // namespace

class HistoryExportTest : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this slot by its name for each http URL, so a double click only
    // appends the address to opened_ and no browser starts; the slot has to stay public for that
    // call by name.
    void OpenUrl(const QUrl& url) { opened_ << url.toString(); }

private slots:
    // The handler is set once for the whole run and removed at the end, so the addresses that
    // every test opens land in opened_.
    void initTestCase() { QDesktopServices::setUrlHandler("http", this, "OpenUrl"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("http"); }
    void init() {
        // Each test gets a new temp folder for the registry and for out.csv, and WriteHistory
        // fills it again, so every test starts from the same rows.
        dir_ = std::make_unique<ombrix::testing::TempDir>(true);
        qputenv("OMBRIX_REGISTRY_DIR", dir_->path().string().c_str());
        OperationOptions = DefaultOperationOptions();
        OperationOptions.IpRange_begin = "192.168.0.1";
        OperationOptions.IpRange_end = "192.168.0.255";
        path_ = QString::fromStdString(dir_->File("out.csv"));
        // With the chooser replaced, ExportList writes to path_ without asking. The lambda reads
        // path_ each time it is called, so a test may change path_ before it exports, as
        // aFailedWriteIsSaidAndTheOldFileKept does.
        listexport::SetFileChooser([this](QWidget*, const QString&) { return path_; });
        opened_.clear();
        WriteHistory();
    }
    void cleanup() {
        // An empty function takes the test chooser out again, before the folder it points into is
        // removed.
        listexport::SetFileChooser({});
        qunsetenv("OMBRIX_REGISTRY_DIR");
        dir_.reset();
    }

    void exportOfEachWindow_data() {
        // Each row pairs a function that drives one window up to its export with the exact text
        // the file must then hold. The function gets the scripted box so that any message the
        // window shows is recorded.
        QTest::addColumn<std::function<void(testing::ScriptedMessageBox&)>>("exportIt");
        QTest::addColumn<QString>("expected");
        // Header titles are the window's column texts, with units added in brackets.
        const QString paths = kBom + "Source Site,Destination Site," + Str(43) + " (bytes)," + Str(16) +
                              ",Destination IP\r\n";
        // runCombo index 2 is the run, after the dashes and the all entry. Its count of 3 adds the
        // two IPv4 visits, 2 + 1. The IPv6 path follows the IPv4 row, with its visit's host as the
        // site and a count of 4.
        QTest::newRow("external IPs of a run")
            << std::function([](testing::ScriptedMessageBox& box) {
                   CExternalIpListDlg dlg(box);
                   dlg.SetSelection("", At(5, 9));
                   QTRY_VERIFY(!dlg.Loading());
                   Choose(dlg.findChild<QComboBox*>("runCombo"), 2);
                   QTRY_VERIFY(!dlg.Loading());
                   dlg.ExportList();
               })
            << paths + "192.168.0.7,\"'=HYPERLINK(\"\"http://x\"\")\",5000000000,3,10.1.1.1\r\n"
                       "2001:db8::7,2606:2800:220:1::1,6000,4,2606:2800:220:1::1\r\n";
        // Nothing is chosen, so the list stays empty and the file still gets the header row and
        // nothing more.
        QTest::newRow("external IPs, no run chosen") << std::function([](testing::ScriptedMessageBox& box) {
            CExternalIpListDlg dlg(box);
            QTRY_VERIFY(!dlg.Loading());
            dlg.ExportList();
        }) << paths;
        const QString sites = kBom + Str(12) + "," + Str(13) + "," + Str(14) + "," + Str(15) + "," + Str(16) + "\r\n";
        // The first click on header 4 sorts counts ascending, 1, 2, 4. Times are written in ISO
        // form with a T, not in the list's own AM/PM form.
        QTest::newRow("visited sites, sorted by count") << std::function([](testing::ScriptedMessageBox& box) {
            CVisitedSitesDlg dlg(box);
            QTRY_VERIFY(!dlg.Loading());
            Choose(dlg.findChild<QComboBox*>("dateCombo"), 2);
            QTRY_VERIFY(!dlg.Loading());
            dlg.List().horizontalHeader()->sectionClicked(4);
            dlg.ExportList();
        }) << sites + "2026-03-05T13:02:00,192.168.0.7,10.1.1.1,한국.kr/가,1\r\n"
                      "2026-03-05T09:01:00,192.168.0.7,10.1.1.1,\"'=HYPERLINK(\"\"http://x\"\")/a,b\",2\r\n"
                      "2026-03-05T09:02:00,2001:db8::7,2606:2800:220:1::1,2606:2800:220:1::1/v6,4\r\n";
        // This dialog fills its list when it is built, so it needs no wait. It holds only the two
        // IPv4 visits of this path and run, newest first.
        QTest::newRow("visited links of a path") << std::function([](testing::ScriptedMessageBox& box) {
            CVisitLinkDlg dlg("192.168.0.7", "10.1.1.1", At(5, 9), box);
            dlg.ExportList();
        }) << kBom + "방문 Time,Link URL,Count\r\n2026-03-05T13:02:00,한국.kr/가,1\r\n"
                     "2026-03-05T09:01:00,\"'=HYPERLINK(\"\"http://x\"\")/a,b\",2\r\n";
        const QString hours = kBom + "ip,beginTime,stepTime,endTime,localDownloadSpeed (B/s),localUploadSpeed (B/s),"
                                     "internetDownloadSpeed (B/s),internetUploadSpeed (B/s),localDownloadBytes (bytes),"
                                     "localUploadBytes (bytes),internetDownloadBytes (bytes),internetUploadBytes (bytes),"
                                     "localDownloadMaxSpeed (B/s),localUploadMaxSpeed (B/s),"
                                     "internetDownloadMaxSpeed (B/s),internetUploadMaxSpeed (B/s)\r\n";
        // dayCombo index 2 is 5 March; hostIndex 1 takes all hosts, and any later index takes one
        // host.
        const auto statsOf = [](int hostIndex) {
            return std::function([hostIndex](testing::ScriptedMessageBox& box) {
                CTrafficStatsDlg dlg(box);
                Choose(dlg.findChild<QComboBox*>("dayCombo"), 2);  // 5 March
                Choose(dlg.findChild<QComboBox*>("hostCombo"), hostIndex);
                dlg.ExportHours();
            });
        };
        QTest::newRow("statistics of a day, all hosts")
            << statsOf(1)
            << hours + "192.168.0.7,2026-03-05T09:00:00,2026-03-05T09:30:00,2026-03-05T09:30:00,0,0,0,0,0,0,"
                       "1500000,250000,0,0,10500,2000\r\n"
                       "192.168.0.8,2026-03-05T09:00:00,2026-03-05T10:00:00,2026-03-05T10:00:00,0,0,0,0,0,0,"
                       "3000000,0,0,0,0,0\r\n";
        QTest::newRow("statistics of a day, one host")
            << statsOf(3)  // dashes, all, 192.168.0.8, 192.168.0.7 (descending)
            << hours + "192.168.0.7,2026-03-05T09:00:00,2026-03-05T09:30:00,2026-03-05T09:30:00,0,0,0,0,0,0,"
                       "1500000,250000,0,0,10500,2000\r\n";
    }
    void exportOfEachWindow() {
        QFETCH(std::function<void(testing::ScriptedMessageBox&)>, exportIt);
        QFETCH(QString, expected);
        // A new box for each row: an empty shown list means the export showed no message at all.
        testing::ScriptedMessageBox box;
        exportIt(box);
        QVERIFY(box.shown.empty());
        QCOMPARE(ReadExportedFile(path_), expected);
    }

    // How the lists' cells read: numbers moved to base units by their decimal digits (no
    // rounding through binary fractions), and the lists' two time forms, noon and midnight.
    void cellsOfTheLists() {
        // Each text is read by its decimal digits and shifted by the count given. "0.30 KByte/s"
        // shifted by 3 is 300, "1.2345 MByte" by 6 is 1234500, and "-1.50" by 0 is -1.5, with the
        // trailing zero dropped. "0.0 MByte" gives 0, and text that is not a number gives an empty
        // cell.
        const std::pair<QString, int> numbers[] = {{"0.30 KByte/s", 3}, {"1.2345 MByte", 6}, {"10.25", 3},
                                                   {"-1.50", 0},        {"0.0004", 3},       {"0.0 MByte", 6},
                                                   {"---", 0},          {"abc", 0}};
        const QStringList shifted = {"300", "1234500", "10250", "-1.5", "0.4", "0", "", ""};
        for (size_t i = 0; i < std::size(numbers); ++i) {
            QCOMPARE(listexport::ShiftedNumber(numbers[i].first, numbers[i].second), shifted[static_cast<int>(i)]);
        }
        // 12 AM is hour 0 and 12 PM is noon. The slash form takes unpadded parts, while 13 with
        // PM, or dashes, gives a null time.
        QCOMPARE(listexport::ReadListTime("2026-03-05 AM 12:05:00"), At(5, 0, 5));
        QCOMPARE(listexport::ReadListTime("2026-03-05 PM 12:05:00"), At(5, 12, 5));
        QCOMPARE(listexport::ReadListTime("2026/3/5 21:8:0"), At(5, 21, 8));
        QVERIFY(listexport::ReadListTime("2026-03-05 PM 13:05:00").IsNull());
        QVERIFY(listexport::ReadListTime("---").IsNull());
    }

    void aFailedWriteIsSaidAndTheOldFileKept() {
        // out.csv is made a plain file with "old" in it. The new path then puts inside.csv under
        // it, as if out.csv were a folder, so the write has to fail.
        std::ofstream(path_.toStdString()) << "old";
        path_ = QString::fromStdString(dir_->File("out.csv/inside.csv"));  // a file where a folder must be
        testing::ScriptedMessageBox box;
        CVisitLinkDlg dlg("192.168.0.7", "10.1.1.1", At(5, 9), box);
        dlg.ExportList();
        // Exactly one message appears, and it names the file that could not be written; the
        // earlier file keeps its content.
        QCOMPARE(box.shown.size(), size_t{1});
        QVERIFY2(QString::fromStdString(box.shown[0].text).contains("inside.csv"), box.shown[0].text.c_str());
        QCOMPARE(ReadExportedFile(QString::fromStdString(dir_->File("out.csv"))), QString("old"));
    }

    void ipv6VisitsOpenTheBrowser() {
        testing::ScriptedMessageBox box;
        CVisitedSitesDlg sites(box);
        QTRY_VERIFY(!sites.Loading());
        Choose(sites.findChild<QComboBox*>("dateCombo"), 2);
        QTRY_VERIFY(!sites.Loading());
        // The row is found by its source column, so the test does not depend on where the sort
        // puts the IPv6 visit.
        const int row = sites.List().Model().FindRow(1, "2001:db8::7");
        // An IPv6 address opens in brackets. The site cell opens the host, also in brackets
        // because it is an IPv6 address, followed by the page.
        emit sites.List().cellDoubleClicked(row, 1);
        emit sites.List().cellDoubleClicked(row, 3);
        CVisitLinkDlg links("2001:db8::7", "2606:2800:220:1::1", At(5, 9), box);
        emit links.List().cellDoubleClicked(0, CVisitLinkDlg::kLinkColumn);
        CExternalIpListDlg paths(box);
        paths.SetSelection("", At(5, 9));
        QTRY_VERIFY(!paths.Loading());
        Choose(paths.findChild<QComboBox*>("runCombo"), 2);
        QTRY_VERIFY(!paths.Loading());
        emit paths.List().cellDoubleClicked(1, CExternalIpListDlg::kSource);
        QCOMPARE(opened_, (QStringList{"http://[2001:db8::7]", "http://[2606:2800:220:1::1]/v6",
                                       "http://[2606:2800:220:1::1]/v6", "http://[2001:db8::7]"}));
        QVERIFY(box.shown.empty());
    }

    void requestGraphCountsIpv6Visits() {
        testing::ScriptedMessageBox box;
        CTrafficStatsDlg dlg(box);
        // An empty host means all hosts. The groups are destinations, and the IPv6 visit's 4
        // requests form group 1. value_or(-1) makes a missing value fail the comparison and not
        // read as 0.
        QVERIFY(dlg.BuildGraph(At(5), "", history::GraphKind::Requests));
        const ChartControl& chart = dlg.Panel().Chart();
        QCOMPARE(chart.GroupCount(), 2);
        QCOMPARE(chart.Group(1).Label(), QString("2606:2800:220:1::1"));
        QCOMPARE(chart.Group(1).Value(0).value_or(-1), 4);
        QCOMPARE(chart.Group(0).Value(0).value_or(-1), 3);  // 10.1.1.1: 2 + 1
        QVERIFY(dlg.BuildGraph(At(5), "192.168.0.7", history::GraphKind::Requests));
        QCOMPARE(chart.GroupCount(), 2);  // the IPv6 visit is the host's by HostIP
    }

private:
    // Owns the temp folder; resetting it in cleanup ends each test's folder.
    std::unique_ptr<ombrix::testing::TempDir> dir_;
    // The file the replaced chooser hands to every export.
    QString path_;
    // Every URL the http handler received, in order; it is cleared for each test.
    QStringList opened_;
};

QTEST_MAIN(HistoryExportTest)
#include "HistoryExportTest.moc"
