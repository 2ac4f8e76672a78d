// ombrixview-desktop: the desktop program in the system tray, with every window of its
// menu. `ombrixview` starts it in its own place when a display is there, so that a
// headless run never loads the window libraries; started by hand it takes the same
// arguments (without --headless).

#include <QApplication>
#include <QCoreApplication>
#include <QStandardPaths>
#include <QTimer>

#include <clocale>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/CaptureBinding.h"
#include "app/Headless.h"
#include "app/PrivilegedEnvironment.h"
#include "common/Clock.h"
#include "common/MonitoringActive.h"
#include "common/Strings.h"
#include "engine/MonitorEngine.h"
#include "store/DatabaseLock.h"
#include "store/SessionBudget.h"
#include "store/StoreBackend.h"
#include "store/Options.h"
#include "store/StoreError.h"
#include "store/Tables.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/Translation.h"
#include "ui/history/CExternalIpListDlg.h"
#include "ui/history/CTrafficStatsDlg.h"
#include "ui/history/CVisitedSitesDlg.h"
#include "ui/live/CDetailTrafficSheet.h"
#include "ui/live/CNetworkInfoDlg.h"
#include "ui/live/CNetworkToolsDlg.h"
#include "ui/live/CTrafficBarDlg.h"
#include "ui/live/RunTotals.h"
#include "ui/monitor/CMonitorDlg.h"
#include "ui/settings/AdapterSource.h"
#include "ui/settings/FirstRun.h"
#include "ui/settings/SettingsCommands.h"
#include "ui/shell/CMainFrame.h"
#include "ui/shell/CViewerApp.h"
#include "web/WebService.h"
#include "ui/shell/DisplayConnection.h"
#include "ui/shell/TrayMenu.h"
#include "widgets/QtMessageBox.h"
#include "widgets/WindowMemory.h"

namespace {

// The stored range, held to the range rule at every start; nullopt when it holds or when
// no options are stored yet (the first run stores them).
std::optional<ombrix::Problem> StoredRangeRefusal() {
    try {
        ombrix::CRecordset_OptionOperation rs;
        rs.Open();
        if (rs.GetRecordCount() == 0) return std::nullopt;
        return ombrix::StoredRangeRefusal(ombrix::OptionsFromRow(rs));
    } catch (const ombrix::StoreError& e) {
        return e.What();
    }
}

// Said on stderr and in a message box: why the program cannot start.
bool Refuse(ombrix::MessageBoxAsker& messages, const ombrix::Problem& problem) {
    std::cerr << ombrix::EnglishText(problem) << "\n";
    messages.NotifyProblem(problem, ombrix::LoadString(26));
    return false;
}

// Before the frame looks for options: the store's lock, the stored range, the capture
// library, a --range. False after saying why.
bool PrepareRun(const ombrix::HeadlessOptions& options, ombrix::CaptureBinding& binding,
                ombrix::MessageBoxAsker& messages, std::unique_ptr<ombrix::DatabaseLock>& databaseLock,
                std::string& replayAdapter) {
    ombrix::Problem problem;
    // More readers than a headless probe: the history windows read beside the web page.
    ombrix::SetServerSessionBudget(ombrix::kDesktopServerSessions);
    databaseLock = ombrix::DefaultStore().Lock(problem);
    if (!databaseLock) return Refuse(messages, problem);
    if (const auto refusal = StoredRangeRefusal()) return Refuse(messages, *refusal);
    if (!binding.Prepare(options, replayAdapter, problem)) return Refuse(messages, problem);
    // A --range is stored before the frame looks for options, as headless does.
    if (!options.rangeBegin.empty() || !options.rangeEnd.empty()) {
        std::ostringstream notes;
        if (!ombrix::PrepareOperationOptions(options, notes, problem)) {
            std::cerr << notes.str();
            return Refuse(messages, problem);
        }
    }
    return true;
}

// The live windows: the detail sheet, the status bar and the tools window are created on
// first demand and then toggled; the information window is modal. They read the run's
// totals of the monitor window's analyzer, which lives as long as the frame.
void WireLiveWindows(ombrix::CMainFrame& frame, ombrix::MessageBoxAsker& messages) {
    using namespace ombrix;
    const auto analyzer = [frame = &frame]() -> CTrafficAnalyzer* {
        return frame->Monitor() ? &frame->Monitor()->Engine().Analyzer() : nullptr;
    };
    const auto totals = [analyzer] {
        CTrafficAnalyzer* a = analyzer();
        return a ? RunTotals{&a->RunDown(), &a->RunUp()} : RunTotals{};
    };
    const Clock* clock = &SystemClock::Instance();
    MessageBoxAsker* asker = &messages;
    frame.SetToggleWindow(command::kDetailView, [totals, clock](QWidget* f) -> QWidget* {
        return new CDetailTrafficSheet(CDetailTrafficSheet::tr("Velmora Network Traffic Viewer"),
                                       totals(), *clock, f);
    });
    frame.SetToggleWindow(command::kStatusBar, [totals, clock](QWidget* f) -> QWidget* {
        return new CTrafficBarDlg(totals(), *clock, f);
    });
    frame.SetToggleWindow(command::kNetworkTools, [asker](QWidget* f) -> QWidget* {
        return new CNetworkToolsDlg(asker, {}, f);
    });
    CMainFrame* parent = &frame;
    frame.SetCommandHandler(command::kNetworkInfo, [analyzer, parent] {
        CNetworkInfoDlg info(MonitoredAdapterTexts(analyzer()), "/proc/net/snmp", parent);
        info.exec();
    });
}

// The settings submenu: each command runs its modal dialog over the frame.
void WireSettings(ombrix::CMainFrame& frame, ombrix::MessageBoxAsker& messages,
                  ombrix::AdapterSource& adapters) {
    for (const int id : {ombrix::kCommandOperationInfo, ombrix::kCommandMonitorPolicy,
                         ombrix::kCommandIpInfo, ombrix::kCommandDbPolicy}) {
        frame.SetCommandHandler(id, [id, &frame, &messages, &adapters] {
            ombrix::RunSettingsCommand(id, &frame, messages, adapters);
        });
    }
}

// The history windows: the external IP list and the visited sites run modally for their
// commands, the statistics view is created once and then shown and hidden. They report
// store errors themselves.
void WireHistoryWindows(ombrix::CMainFrame& frame, ombrix::MessageBoxAsker& messages) {
    using namespace ombrix;
    frame.SetCommandHandler(command::kExternalIpList, [&messages] {
        CExternalIpListDlg dialog(messages);
        dialog.exec();
    });
    frame.SetCommandHandler(command::kVisitedSites, [&messages] {
        CVisitedSitesDlg dialog(messages);
        dialog.exec();
    });
    frame.SetToggleWindow(command::kStatisticsView,
                          [&messages](QWidget* parent) { return new CTrafficStatsDlg(messages, parent); });
}

// A double click on a host's address in the monitor window: its paths in the current run.
void OpenExternalIpList(ombrix::MessageBoxAsker& messages, QWidget* parent, const QString& address,
                        ombrix::DateTime runStart) {
    ombrix::CExternalIpListDlg dialog(messages, parent);
    dialog.SetSelection(address, runStart);
    dialog.exec();
}

QStringList HelpFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    QStringList folders{program, program + "/../share/doc/ombrixview", program + "/../share/ombrixview"};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        folders << data + "/doc/ombrixview" << data + "/ombrixview";
    }
    return folders;
}

void WireMonitor(ombrix::CMonitorDlg& monitor, ombrix::MessageBoxAsker& messages) {
    monitor.SetExternalIpListOpener([&messages](QWidget* parent, const QString& address, ombrix::DateTime run) {
        OpenExternalIpList(messages, parent, address, run);
    });
}

// The run's frames that were not counted as they came, where a user sees them without
// opening anything; no line while there were none.
void AddFrameTooltipLines(ombrix::CMainFrame& frame, ombrix::CaptureBinding& binding) {
    // Lost before they could be counted.
    frame.AddTooltipLine([&frame, &binding]() -> QString {
        if (!frame.Monitor()) return {};
        const uint64_t dropped = binding.DroppedFrames(frame.Monitor()->Engine().Analyzer());
        if (dropped == 0) return {};
        return QObject::tr("놓친 프레임: %1개 (집계에 빠짐)").arg(dropped);
    });
    // Their headers claimed more bytes than they carried (a sender bending the counts).
    frame.AddTooltipLine([&frame]() -> QString {
        if (!frame.Monitor()) return {};
        const uint64_t suspect = frame.Monitor()->Engine().Analyzer().SuspectFrames();
        if (suspect == 0) return {};
        return QObject::tr("의심 프레임: %1개 (실제보다 긴 길이를 주장함; 실제 전송 길이로 집계)").arg(suspect);
    });
}

// A damaged capture file: said once, when the replay has read what it could.
void WatchReplayDamage(ombrix::CMainFrame& frame, ombrix::CaptureBinding& binding, ombrix::MessageBoxAsker& messages,
                       const std::string& file) {
    auto* watch = new QTimer(&frame);
    QObject::connect(watch, &QTimer::timeout, watch, [watch, &frame, &binding, &messages, file] {
        if (!frame.Monitor() || frame.IsClosing()) return;
        ombrix::CTrafficAnalyzer& analyzer = frame.Monitor()->Engine().Analyzer();
        if (!binding.ReplayDrained(analyzer)) return;
        watch->stop();
        const std::string damage = binding.ReplayError(analyzer);
        if (damage.empty()) return;
        const ombrix::Problem text(ombrix::ProblemCode::CaptureFileDamaged, {file}, ombrix::Cause::Other, damage);
        std::cerr << ombrix::EnglishText(text) << "\n";
        messages.NotifyProblem(text, ombrix::LoadString(26));
    });
    watch->start(1000);
}

// The web server of --web, when given; false after saying why it cannot listen.
bool StartWeb(const ombrix::HeadlessOptions& options, std::unique_ptr<ombrix::WebService>& web) {
    const std::string address = ombrix::WebService::ConfiguredAddress(options.web);
    if (address.empty()) return true;
    std::string error;
    web = ombrix::WebService::Start({address, options.webUsers, options.webCert, options.webKey, options.language,
                                  options.webMetricsHosts},
                                    error);
    if (!web) {
        std::cerr << error << "\n";
        return false;
    }
    std::cerr << "Serving the live view at " << web->Url() << "\n";
    return true;
}

// The web server's view of the monitor window's engine: a snapshot at the end of each step,
// with the step's figures the window hears as well (paths and visits left out, the usage).
class WebStepListener final : public ombrix::HostListSink {
public:
    WebStepListener(ombrix::WebService& web, ombrix::CaptureBinding& binding) : web_(web), binding_(binding) {}
    void Listen(ombrix::CMonitorEngine& engine) {
        engine_ = &engine;
        engine.SetStepListener(this);
    }

    void ColumnsRebuilt(const std::vector<ombrix::HostListColumn>&) override {}
    void RowAppended(int, const std::vector<std::string>&) override {}
    void RowChanged(int, const std::vector<std::string>&) override {}
    void ExtendedStyleSet() override {}
    void UsageChanged(int, const std::string& text) override { usage_ = text; }
    void StartTimeChanged(const std::string&) override {}
    void ClockChanged(const std::string&) override {}
    void PathsLeftOut(std::size_t leftOut, std::size_t) override { pathsLeftOut_ = leftOut; }
    // Visit steps run on a timer of their own: their counts wait for the next step.
    void VisitsLeftOut(std::size_t leftOut, std::size_t) override { visitsLeftOut_ += leftOut; }
    void StepFinished() override {
        if (!engine_) return;
        web_.Publish(*engine_, {binding_.DroppedFrames(engine_->Analyzer()), pathsLeftOut_, visitsLeftOut_, usage_});
        pathsLeftOut_ = 0;
        visitsLeftOut_ = 0;
    }

private:
    ombrix::WebService& web_;
    ombrix::CaptureBinding& binding_;
    ombrix::CMonitorEngine* engine_ = nullptr;
    std::size_t pathsLeftOut_ = 0;
    std::size_t visitsLeftOut_ = 0;
    std::string usage_;
};

int RunDesktop(int argc, char** argv, const ombrix::HeadlessOptions& options) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ombrixview");
    // Qt took the locale of the environment; numbers keep their one designed form (a
    // decimal point) whatever the desktop's language.
    std::setlocale(LC_NUMERIC, "C");
    // Before the first text: every window and message is in the chosen language.
    ombrix::SelectLanguage(options.language, ombrix::TranslationFolders(), std::cerr);
    // Every window opens where, and as large as, its user left it.
    ombrix::RememberWindowPlacements();
    ombrix::QtMessageBox boxes;
    // Every message box of the program: the lower layers' English texts in Korean.
    ombrix::DesktopMessages messages(boxes);

    const auto binding = ombrix::MakeSystemCaptureBinding();
    std::string replayAdapter;
    // Held until the program ends: no second process writes this folder's database.
    std::unique_ptr<ombrix::DatabaseLock> databaseLock;
    std::unique_ptr<ombrix::WebService> web;
    if (!StartWeb(options, web)) return ombrix::kExitBadOptions;
    // Outlives the monitor window and its engine, which tell it of every step.
    std::optional<WebStepListener> webSteps;
    if (web) webSteps.emplace(*web, *binding);
    ombrix::ViewerAppOptions viewer;
    viewer.prepare = [&] { return PrepareRun(options, *binding, messages, databaseLock, replayAdapter); };

    ombrix::FrameServices& frame = viewer.frame;
    frame.clock = &ombrix::SystemClock::Instance();
    frame.messages = &messages;
    frame.analyzer.programDirectory = options.programDirectory;
    frame.analyzer.dataDirectory = options.dataDirectory;
    frame.helpFolders = HelpFolders();
    ombrix::CaptureLibraryAdapters adapters;
    frame.firstRun = [&messages, &adapters](QWidget* parent) {
        try {
            return ombrix::RunFirstRunSequence(parent, messages, adapters);
        } catch (const ombrix::StoreError& e) {
            messages.NotifyProblem(e.What(), ombrix::LoadString(26));
            return false;
        }
    };
    ombrix::CMainFrame* framePtr = nullptr;
    frame.beforeStart = [&framePtr, &options, &replayAdapter, &messages] {
        const std::string wanted = !options.interfaceName.empty() ? options.interfaceName : replayAdapter;
        if (wanted.empty() || !framePtr || !framePtr->Monitor()) return;
        const int index = ombrix::FindAdapter(framePtr->Monitor()->Engine().Analyzer(), wanted);
        if (index < 0) {
            messages.Notify(QObject::tr("캡처 어댑터 %1을(를) 찾을 수 없습니다.")
                                .arg(QString::fromStdString(wanted))
                                .toStdString(),
                            ombrix::LoadString(26));
            return;
        }
        ombrix::OperationOptions.AdapterIdx = index;
    };
    // The capture layer's reason when the capture did not start (no capture privilege, a
    // file that cannot be replayed), after the designed message.
    frame.afterStart = [&framePtr, &binding, &messages] {
        if (!framePtr || !framePtr->Monitor()) return;
        if (ombrix::MonitoringActive.load() && framePtr->Monitor()->Engine().Analyzer().CaptureThreadExists()) return;
        if (const ombrix::Problem reason = binding->LastError(); !ombrix::EnglishText(reason).empty()) {
            std::cerr << ombrix::EnglishText(reason) << "\n";
            messages.NotifyProblem(reason, ombrix::LoadString(26));
        }
    };
    frame.monitorCreated = [&messages, &webSteps](ombrix::CMonitorDlg& monitor) {
        WireMonitor(monitor, messages);
        if (webSteps) webSteps->Listen(monitor.Engine());
    };
    viewer.wire = [&framePtr, &messages, &adapters, &binding, &options](ombrix::CMainFrame& f) {
        framePtr = &f;
        WireLiveWindows(f, messages);
        WireSettings(f, messages, adapters);
        WireHistoryWindows(f, messages);
        if (!options.replayFile.empty()) WatchReplayDamage(f, *binding, messages, options.replayFile);
        AddFrameTooltipLines(f, *binding);
    };
    return ombrix::CViewerApp::Run(std::move(viewer));
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt reads its plugin and platform variables.
    ombrix::ClearEnvironmentIfPrivileged();
    std::vector<std::string> args;
    ombrix::HeadlessOptions options;
    if (const auto exit = ombrix::ReadCommandLine(argc, argv, args, options, std::cout, std::cerr)) {
        return *exit;
    }
    if (options.headless || options.exitAtEnd) {
        std::cerr << "This is the desktop program; run ombrixview for a headless run.\n";
        return ombrix::kExitBadOptions;
    }
    // Before Qt tries: a display it cannot open would end the process with an abort.
    if (const std::string problem = ombrix::DisplayProblem(); !problem.empty()) {
        std::cerr << problem << "\n";
        return ombrix::kExitFailed;
    }
    return RunDesktop(argc, argv, options);
}
