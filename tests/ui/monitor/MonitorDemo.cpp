// ui_demo_monitor FOLDER: pictures of the main monitor window and its small windows with
// realistic content: hosts of a generated office capture fed through the capture engine,
// Korean aliases, violations in the log.

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

#include <cstdlib>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FakeVmPFEi.h"
#include "FrameBuilder.h"
#include "MonitorRows.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "common/MonitoringActive.h"
#include "engine/MonitorEngine.h"
#include "engine/PolicyMonitor.h"
#include "store/Options.h"
#include "ui/core/UiText.h"
#include "ui/monitor/CAboutDlg.h"
#include "ui/monitor/CMonitorDlg.h"
#include "ui/monitor/CTimedNoticeDlg.h"
#include "ui/monitor/CViolationAlertDlg.h"
#include "ui/monitor/CViolationListDlg.h"
#include "widgets/CMeterBarCtrl.h"
#include "widgets/WindowMemory.h"
#include "DemoLanguage.h"

using namespace ombrix;
using namespace ombrix::testing;

namespace {

// Made absolute in main before any Save runs.
QString g_folder;

// The window is checked first, then its grab is written as "<name>.png" in the output folder.
void Save(QWidget& w, const char* name) {
    CheckDemoWindow(w, QLatin1String(name));
    w.grab().save(g_folder + "/" + name + ".png");
}

// One host's 3-second step of office traffic: web downloads, uploads, mail and file sharing.
std::vector<Bytes> OfficeTraffic(int round, int h) {
    std::vector<Bytes> list;
    const std::string host = "192.168.0." + std::to_string(h + 9);
    const std::string peer = "192.168.0." + std::to_string(h % 14 + 10);
    // Weight runs from 1 to 13 and changes with both host and round: h=1 gives 8 in round 0 and 11
    // in round 1.
    const int weight = 1 + (h * 7 + round * 3) % 13;
    // At weight 8 this makes 96 inbound frames of 1400, 24 outbound of 700, 8 of 1200 and 16
    // host-to-peer of 1000.
    for (int i = 0; i < 12 * weight; ++i) list.push_back(frames::TcpOfLength("93.184.216.34", 80, host, 3000, 1400));
    for (int i = 0; i < 3 * weight; ++i) list.push_back(frames::TcpOfLength(host, 3000, "93.184.216.34", 80, 700));
    for (int i = 0; i < weight; ++i) list.push_back(frames::TcpOfLength("142.250.1.27", 110, host, 4000, 1200));
    for (int i = 0; i < 2 * weight; ++i) list.push_back(frames::TcpOfLength(host, 5000, peer, 445, 1000));
    return list;
}

// All frames are packed into one receive buffer and queued as one block. WaitUntilConsumed blocks
// until the engine has read it, so the frames count in the current step before the clock moves. At
// weight 13 the frame lengths sum to 287,300 bytes.
void Feed(const std::vector<Bytes>& frameList) {
    ReceiveBuffer buffer;
    for (const Bytes& f : frameList) buffer.Add(f);
    FakeCaptureLibrary::Get().Queue(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()));
    FakeCaptureLibrary::Get().WaitUntilConsumed();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ombrix::testing::UseDemoLanguage(argc, argv);
    // The first argument names the output folder; it is created, then made absolute.
    g_folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ui-demo");
    QDir().mkpath(g_folder);
    g_folder = QDir(g_folder).absolutePath();

    TempDir dir(true);
    // The registry directory is pointed at the temporary folder, with overwrite on, so stored
    // settings go there.
    setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
    // The windows open as the program opens them: wide enough for their columns.
    RememberWindowPlacements();
    // One fake adapter on the same 192.168.0.x network as the monitored range below.
    FakeCaptureLibrary::Get().adapters = {{"eth0", "Intel PRO/1000", "192.168.0.2", "255.255.255.0", "192.168.0.1"}};
    // Defaults are restored first, then overridden; the first window is built with local
    // monitoring off.
    OperationOptions = DefaultOperationOptions();
    OperationOptions.IpRange_begin = "192.168.0.1";
    OperationOptions.IpRange_end = "192.168.0.254";
    OperationOptions.Internet_MaxDNStep = 6;
    OperationOptions.DB_DeleteType = 0;
    OperationOptions.bLocalMonitor = 0;
    const QString aliases[] = {DemoText("사장실", "CEO office"),  DemoText("경리부 PC", "Accounting PC"),
                               DemoText("영업1팀", "Sales 1"),     DemoText("영업2팀", "Sales 2"),
                               DemoText("디자인실", "Design"),     DemoText("개발 서버", "Dev server"),
                               DemoText("회의실 노트북", "Meeting room laptop")};
    // Aliases go on every other host address, .10, .12 up to .22.
    for (int i = 0; i < 7; ++i) AddAlias("192.168.0." + std::to_string(10 + 2 * i), aliases[i].toStdString());

    // A fixed clock keeps the times in the pictures the same on every run.
    FakeClock clock({2026, 3, 5, 14, 20, 0, 4});
    ScriptedMessageBox messages;
    AnalyzerSettings settings;
    settings.programDirectory = dir.path().string();
    settings.dataDirectory = (dir.path() / "data").string();
    {
        // Scoped so the window is destroyed before the next one is built on the same settings.
        CMonitorDlg monitor(settings, clock, messages);
        // A no-op runner keeps the start notice from opening a window.
        monitor.SetNoticeRunner([](const QString&, int) {});
        monitor.StartMonitoring();
        // Three rounds: all 14 hosts fed, the clock moved 3 s, then the step timer fired by hand.
        for (int round = 0; round < 3; ++round) {
            // One receive buffer per host: a read hands out at most 512 KiB.
            for (int h = 1; h <= 14; ++h) Feed(OfficeTraffic(round, h));
            clock.AdvanceSeconds(3);
            monitor.Engine().OnTimer(CMonitorEngine::kStepTimer);
        }
        clock.AdvanceSeconds(1);
        // One more second and the clock timer, so the clock text moves past the start time.
        monitor.Engine().OnTimer(CMonitorEngine::kClockTimer);
        monitor.ShowWindow();
        for (int i = 0; i < 40; ++i) {  // let the usage bar glide to its value
            monitor.UsageBar().Tick();
        }
        // Pending layout and paint events are processed before the grab.
        QApplication::processEvents();
        Save(monitor, "CMonitorDlg");

        const DateTime run = monitor.Engine().RunStart();
        // A violation message for .12, 610 s into the run, shown in the alert with a 5 countdown.
        const std::string message = CPolicyMonitor::Message("192.168.0.12", 350, 300, PolicyKind::Internet,
                                                            run.AddSeconds(610));
        monitor.Alert().ShowAlert(QString::fromStdString(message), 5, false);
        QApplication::processEvents();
        Save(monitor.Alert(), "CViolationAlertDlg");
        monitor.StopMonitoring();
        // The shared active flag is cleared as well as stopping the run.
        MonitoringActive.store(false);

        // Four violations are stored for the violation list dialog shown later; .12 appears twice.
        AddViolation("192.168.0.12", 1, 350, 300, run, run.AddSeconds(610));
        AddViolation("192.168.0.16", 2, 1200, 60, run, run.AddSeconds(1425));
        AddViolation("192.168.0.21", 1, 210, 300, run, run.AddSeconds(2930));
        AddViolation("192.168.0.12", 1, 402, 300, run, run.AddSeconds(3345));
    }

    {
        // With the local network monitored too: all sixteen columns at their designed
        // widths, in the window's own size; the status line tells of paths a step left out.
        OperationOptions.bLocalMonitor = 1;
        CMonitorDlg local(settings, clock, messages);
        // The caption shows the left-out note only once StepFinished has run.
        local.PathsLeftOut(12, 5000);
        local.StepFinished();
        local.ShowWindow();
        QApplication::processEvents();
        Save(local, "CMonitorDlg-local");
        local.HideWindow();
        // The option is restored so the dialogs below see the first window's setting.
        OperationOptions.bLocalMonitor = 0;
    }
    {
        CViolationListDlg list(messages);
        list.SetShowAll(true);
        // exec runs a modal loop, so the zero-delay timer fires inside it; it grabs the dialog,
        // then accept ends exec.
        QTimer::singleShot(0, &list, [&] {
            Save(list, "CViolationListDlg");
            list.accept();
        });
        list.exec();
    }
    {
        CTimedNoticeDlg notice(Str(92), 1500);
        notice.show();
        QApplication::processEvents();
        Save(notice, "CTimedNoticeDlg");
    }
    {
        CAboutDlg about;
        about.show();
        QApplication::processEvents();
        Save(about, "CAboutDlg");
    }
    // The global options are cleared before exit.
    OperationOptions = {};
    return DemoExitCode(true);
}
