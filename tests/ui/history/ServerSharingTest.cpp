// One PostgreSQL server shared by a probe and a desktop program: a headless probe writes
// its LAN's history into a site while the history windows of another program read that
// site, without taking the site's lock, and the probe runs on undisturbed.

#include <QComboBox>
#include <QProcess>
#include <QtTest>

#include <cstdlib>
#include <string>
#include <vector>

#include "FrameBuilder.h"
#include "HistoryFixture.h"
#include "PcapFile.h"
#include "ScriptedMessageBox.h"
#include "StoreBackend.h"
#include "store/ServerStore.h"
#include "TempDir.h"
#include "store/Connection.h"
#include "store/Options.h"
#include "ui/history/CExternalIpListDlg.h"
#include "ui/history/CTrafficStatsDlg.h"
#include "widgets/XListCtrl.h"

using namespace ombrix;
using ombrix::testing::Items;

namespace {

constexpr const char* kSite = "shared_lan";

// Three hosts download from three outside servers, after asking each for a page.
std::vector<ombrix::testing::Bytes> OfficeTraffic() {
    std::vector<ombrix::testing::Bytes> frames;
    for (int i = 0; i < 3; ++i) {
        const std::string host = "192.168.0." + std::to_string(20 + i);
        const std::string server = "93.184.216." + std::to_string(30 + i);
        frames.push_back(ombrix::testing::frames::Tcp(
            host, 40000, server, 80,
            ombrix::testing::frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example" + std::to_string(i) + ".kr"})));
        for (int d = 0; d < 200; ++d) frames.push_back(ombrix::testing::frames::TcpOfLength(server, 80, host, 40000, 1400));
    }
    return frames;
}

}  // namespace

class ServerSharingTest : public QObject {
    Q_OBJECT
private slots:
    void aProbeWritesWhileAnotherProgramsWindowsRead() {
        const std::string server = ombrix::testing::TestServer();
        if (server.empty()) QSKIP("SKIPPED LOUDLY: no PostgreSQL server (OMBRIX_TEST_PG; scripts/test.sh starts one)");
        ombrix::testing::TempDir work(true);
        qputenv("OMBRIX_REGISTRY_DIR", QByteArray::fromStdString(work.path().string()));
        ombrix::testing::DropSite(kSite);
        ombrix::testing::frames::WritePcap("office.pcap", OfficeTraffic());

        // The probe: replays the capture into the site, then monitors on (and holds the
        // site's lock) until it is told to stop.
        QProcess probe;
        probe.setWorkingDirectory(QString::fromStdString(work.path().string()));
        probe.start(OMBRIX_PROGRAM, {"--headless", "--replay", "office.pcap", "--range", "192.168.0.1-192.168.0.254",
                                     "--database", QString::fromStdString(server), "--site", kSite});
        QVERIFY(probe.waitForStarted());
        QByteArray output;
        // Two step lines: the capture's rows are written.
        QTRY_VERIFY_WITH_TIMEOUT((output += probe.readAllStandardOutput()).count("\n[") >= 2 ||
                                     probe.state() == QProcess::NotRunning,
                                 20000);
        QCOMPARE(probe.state(), QProcess::Running);

        // The other program: its windows on the same site, while the probe holds it.
        SetDefaultStore(MakeStoreBackend(StoreLocation{server, kSite}));
        LoadOperationOptions();
        ombrix::testing::ScriptedMessageBox box;
        {
            CExternalIpListDlg paths(box);
            QTRY_VERIFY(!paths.Loading());
            auto* runs = paths.findChild<QComboBox*>("runCombo");
            QVERIFY2(runs->count() >= 3, qPrintable(Items(runs).join(" | ")));
            ombrix::testing::Choose(runs, 2);  // the probe's run
            QTRY_VERIFY(!paths.Loading());
            QStringList sources;
            for (int r = 0; r < paths.List().ItemCount(); ++r) {
                sources << paths.List().ItemText(r, CExternalIpListDlg::kSource);
            }
            sources.sort();
            sources.removeDuplicates();
            // Each host's path to its server and the server's path back.
            QCOMPARE(sources, (QStringList{"192.168.0.20", "192.168.0.21", "192.168.0.22", "93.184.216.30",
                                           "93.184.216.31", "93.184.216.32"}));

            CTrafficStatsDlg stats(box);
            auto* hosts = stats.findChild<QComboBox*>("hostCombo");
            ombrix::testing::Choose(stats.findChild<QComboBox*>("dayCombo"), 1);  // the probe's day
            QVERIFY2(Items(hosts).contains("192.168.0.21"), qPrintable(Items(hosts).join(" | ")));
        }
        QVERIFY2(box.shown.empty(), box.shown.empty() ? "" : box.shown.front().text.c_str());

        // The probe went on writing meanwhile, and ends cleanly.
        const int lines = output.count("\n[");
        QTRY_VERIFY_WITH_TIMEOUT((output += probe.readAllStandardOutput()).count("\n[") > lines, 10000);
        probe.terminate();
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(!probe.readAllStandardError().contains("store unreachable"), "the probe lost its store");
        SetDefaultStore(MakeFileBackend());
        ombrix::testing::DropSite(kSite);
        qunsetenv("OMBRIX_REGISTRY_DIR");
    }
};

QTEST_MAIN(ServerSharingTest)
#include "ServerSharingTest.moc"
