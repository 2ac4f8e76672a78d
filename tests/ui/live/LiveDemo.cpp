// ui_demo_live <folder>: pictures of the live windows while a generated capture is
// replayed through the whole capture chain at its own pace, as a user would see them:
//   CTFHistogramPage.png, CDetailedProtosPage.png  the detail sheet on each of its pages
//   CTrafficBarDlg.png                             the status bar
//   CTrafficBarDlg-large-font.png                  the status bar with a 16 point font
//   CNetworkToolsDlg.png                           after a ping of 127.0.0.1
//   CNetworkInfoDlg.png                            the adapter of the default route
#include <pcap/pcap.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "common/Clock.h"
#include "capture/TrafficAnalyzer.h"
#include "store/Options.h"
#include "ui/live/CDetailTrafficSheet.h"
#include "ui/live/CNetworkInfoDlg.h"
#include "ui/live/CNetworkToolsDlg.h"
#include "ui/live/CTrafficBarDlg.h"
#include "vmpfei/VmPFEi.h"
#include "DemoLanguage.h"

using namespace ombrix;
using namespace ombrix::testing;

namespace {

// Length of the generated capture in seconds; the demo also waits (14 - 2) * 1000 = 12000 ms of
// replay before the first pictures.
constexpr int kSeconds = 14;

// Office traffic for `kSeconds` seconds: web downloads that swell and ebb, mail, news,
// a file-sharing peer, DNS and other TCP, each direction at its own rate.
bool GenerateCapture(const std::string& path) {
    // A dead handle supplies only the Ethernet link type and snap length the dumper needs; if the
    // file cannot be opened the handle is closed and false is returned.
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (!dumper) {
        pcap_close(dead);
        return false;
    }
    // A fixed seed makes every run write the same frames at the same offsets.
    std::mt19937 rng(14);
    struct Flow {
        uint16_t port;
        bool udp;
        double down, up, swing;  // bytes per second and the share that swings
    };
    // Flow f runs between 192.168.0.(10 + f) and 203.0.113.(20 + f); the port 53 flow is the only
    // UDP one.
    const Flow flows[] = {
        {80, false, 62000, 6000, 0.6},  {25, false, 4000, 14000, 0.8}, {119, false, 9000, 800, 0.3},
        {6346, false, 21000, 17000, 0.5}, {53, true, 5000, 3000, 0.4}, {3000, false, 7000, 2500, 0.7},
    };
    pcap_pkthdr header{};
    for (int s = 0; s < kSeconds; ++s) {
        std::vector<std::pair<double, Bytes>> second;
        for (size_t f = 0; f < std::size(flows); ++f) {
            const Flow& flow = flows[f];
            // Scales a flow's rate between 1 - swing and 1 + swing; the phase shifts with the
            // flow's index so flows peak in different seconds. The port 80 flow at s = 0 gets
            // sin(0) = 0, so exactly 62000 bytes down.
            const double wave = 1.0 + flow.swing * std::sin(0.9 * s + 1.7 * static_cast<double>(f));
            for (int direction = 0; direction < 2; ++direction) {
                double bytes = (direction == 0 ? flow.down : flow.up) * wave;
                const std::string inside = "192.168.0." + std::to_string(10 + f);
                const std::string outside = "203.0.113." + std::to_string(20 + f);
                while (bytes > 0) {
                    // rng() % 1441 is 0 to 1440, so lengths run 60 to 1500. Frames are added until
                    // the direction's byte budget drops to zero or below, so the last frame may
                    // overshoot it.
                    const size_t length = std::min<size_t>(1500, 60 + rng() % 1441);
                    Bytes frame;
                    if (flow.udp) {
                        // The UDP builder takes a payload length, so 28 bytes (the 20 byte IPv4
                        // and 8 byte UDP headers) are taken off.
                        frame = direction == 0 ? frames::Udp(outside, flow.port, inside, 40000, length - 28)
                                               : frames::Udp(inside, 40000, outside, flow.port, length - 28);
                    } else {
                        frame = direction == 0
                                    ? frames::TcpOfLength(outside, flow.port, inside, 40000, length)
                                    : frames::TcpOfLength(inside, 40000, outside, flow.port, length);
                    }
                    // Each frame draws a random point in its second; sorting on it below mixes the
                    // flows and keeps timestamps rising within the second.
                    second.emplace_back(std::uniform_real_distribution<double>(0, 1)(rng), frame);
                    bytes -= static_cast<double>(length);
                }
            }
        }
        std::sort(second.begin(), second.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [at, frame] : second) {
            header.ts.tv_sec = 1765000000 + s;
            // The 0 to 1 offset becomes 0 to 999999 microseconds.
            header.ts.tv_usec = static_cast<int>(at * 999999);
            // Length and captured length are equal, so whole frames are stored.
            header.caplen = header.len = static_cast<uint32_t>(frame.size());
            pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
        }
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return true;
}

// Runs a nested event loop for the pause, so timers, replay updates and painting go on meanwhile.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// CheckDemoWindow looks at the window first; the grab is then saved as <name>.png in the folder
// and the outcome printed either way.
bool Save(QWidget* window, const QString& folder, const char* name) {
    ombrix::testing::CheckDemoWindow(*window, QLatin1String(name));
    const QString path = QDir(folder).filePath(QLatin1String(name) + QStringLiteral(".png"));
    const bool ok = window->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED to write", qPrintable(path));
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ombrix::testing::UseDemoLanguage(argc, argv);
    // Exit 2 for a missing folder argument, 1 when the capture or replay cannot be prepared.
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_demo_live <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    TempDir dir;
    setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
    const std::string capture = dir.File("office.pcap");
    // The capture file has to be written before it is handed to the replay.
    if (!GenerateCapture(capture) || !vmpfei::PacketSetReplayFile(capture.c_str(), true)) {
        std::fprintf(stderr, "cannot prepare the replay\n");
        return 1;
    }

    OperationOptions.Internet_MaxDNStep = 4;  // 1 MBit/s: 128 KByte/s
    OperationOptions.Internet_MaxUPStep = 2;  // 256 KBit/s: 64 KByte/s

    const Clock& clock = SystemClock::Instance();
    ScriptedMessageBox messages;
    AnalyzerSettings settings;
    settings.rangeBegin = "192.168.0.1";
    settings.rangeEnd = "192.168.0.254";
    settings.programDirectory = dir.path().string();
    settings.dataDirectory = (dir.path() / "data").string();
    settings.requestLogPath = dir.File("httpreq.log");
    settings.databaseFile = dir.File("Ombrix_DB.mdb");  // the snapshot goes beside it
    CTrafficAnalyzer analyzer(settings, clock, messages);
    if (!analyzer.StartCapture(-1)) {
        std::fprintf(stderr, "cannot start the replay: %s\n", vmpfei::PacketGetLastError());
        return 1;
    }
    // Both sheets and both bars read the analyzer's same running download and upload totals.
    const RunTotals totals{&analyzer.RunDown(), &analyzer.RunUp()};

    const QString caption = QStringLiteral("Velmora Network Traffic Viewer");
    CDetailTrafficSheet histogramSheet(caption, totals, clock);
    histogramSheet.show();
    CDetailTrafficSheet detailSheet(caption, totals, clock);
    detailSheet.show();
    // The second sheet is turned to page 1, so each page is pictured in its own window.
    detailSheet.Tabs()->setCurrentIndex(1);
    CTrafficBarDlg bar(totals, clock);
    bar.show();
    // The same bar on a desktop with a large font: the speed texts shrink to stay inside.
    const QFont desktopFont = QApplication::font();
    QFont largeFont = desktopFont;
    largeFont.setPointSize(16);
    // The 16 point font is the application font only while largeBar is built, then the desktop
    // font is put back, so the other windows keep it.
    QApplication::setFont(largeFont);
    CTrafficBarDlg largeBar(totals, clock);
    QApplication::setFont(desktopFont);
    largeBar.show();

    CNetworkToolsDlg tools(&messages);
    tools.show();
    tools.findChild<QLineEdit*>(QStringLiteral("hostEdit"))->setText(QStringLiteral("127.0.0.1"));
    // The ping starts before the wait, so it runs alongside the replay.
    tools.findChild<QPushButton*>(QStringLiteral("pingButton"))->click();

    Wait((kSeconds - 2) * 1000);
    bool ok = Save(&histogramSheet, folder, "CTFHistogramPage");
    // Save comes first in each &&, so every picture is still attempted after one fails.
    ok = Save(&detailSheet, folder, "CDetailedProtosPage") && ok;
    ok = Save(&bar, folder, "CTrafficBarDlg") && ok;
    ok = Save(&largeBar, folder, "CTrafficBarDlg-large-font") && ok;
    // Polls every 100 ms, up to 100 times (10 s), for the tool to return to ToolRunMode::None.
    for (int i = 0; i < 100 && tools.ActiveMode() != ToolRunMode::None; ++i) Wait(100);
    ok = Save(&tools, folder, "CNetworkToolsDlg") && ok;

    CNetworkInfoDlg info(MonitoredAdapterTexts(nullptr));
    info.show();
    Wait(200);
    ok = Save(&info, folder, "CNetworkInfoDlg") && ok;

    // Capture stops before the collected notices are printed, one line each.
    analyzer.StopCapture();
    for (const auto& shown : messages.shown) std::printf("notice: %s\n", shown.text.c_str());
    return ombrix::testing::DemoExitCode(ok);
}
