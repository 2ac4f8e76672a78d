// ombrixview: the monitoring program. With a display (X11 or Wayland) it is the desktop
// program in the system tray; with --headless, or without a display, it monitors without
// windows. --interface, --replay and --range mean the same in both.

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/CaptureBinding.h"
#include "app/Headless.h"
#include "common/Clock.h"
#include "common/ProgramFiles.h"
#include "common/Strings.h"
#include "engine/MonitorEngine.h"
#include "store/Options.h"
#include "ui/monitor/CMonitorDlg.h"
#include "ui/shell/CViewerApp.h"
#include "widgets/QtMessageBox.h"

namespace {

bool HasDisplay() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The index of the adapter named `name` in the analyzer's list, or -1.
int FindAdapter(ombrix::CTrafficAnalyzer& analyzer, const std::string& name) {
    if (!analyzer.EnumerateAdapters()) return -1;
    const ombrix::AdapterTable& table = analyzer.Adapters();
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[static_cast<size_t>(i)].name == name) return i;
    }
    return -1;
}

// The windows that other folders build, wired into the frame's menu commands:
//   frame.SetToggleWindow(ombrix::command::kStatusBar, [](QWidget* f) { return new CTrafficBarDlg(f); });
//   frame.SetCommandHandler(ombrix::command::kOperationInfo, [] { COperationInfoDlg d; d.exec(); });
void WireWindows(ombrix::CMainFrame&) {}

QStringList HelpFolders() {
    const QString program = QCoreApplication::applicationDirPath();
    QStringList folders{program, program + "/../share/doc/ombrixview", program + "/../share/ombrixview"};
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        folders << data + "/doc/ombrixview" << data + "/ombrixview";
    }
    return folders;
}

int RunDesktop(int argc, char** argv, const ombrix::HeadlessOptions& options) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ombrixview");
    ombrix::QtMessageBox messages;

    const auto binding = ombrix::MakeSystemCaptureBinding();
    std::string replayAdapter;
    ombrix::ViewerAppOptions viewer;
    viewer.prepare = [&] {
        std::string error;
        if (!binding->Prepare(options, replayAdapter, error)) {
            std::cerr << error << "\n";
            messages.Notify(error, ombrix::LoadString(26));
            return false;
        }
        // A --range is stored before the frame looks for options, as headless does.
        if (!options.rangeBegin.empty() || !options.rangeEnd.empty()) {
            std::ostringstream err;
            if (!ombrix::PrepareOperationOptions(options, err)) {
                std::cerr << err.str();
                messages.Notify(err.str(), ombrix::LoadString(26));
                return false;
            }
        }
        return true;
    };

    ombrix::FrameServices& frame = viewer.frame;
    frame.clock = &ombrix::SystemClock::Instance();
    frame.messages = &messages;
    frame.analyzer.programDirectory = options.programDirectory;
    frame.analyzer.dataDirectory = options.dataDirectory;
    frame.helpFolders = HelpFolders();
    // Until the settings dialogs take over the first run, it stores the defaults as the
    // headless program does (the range of the first adapter).
    frame.firstRun = [&options, &messages](QWidget*) {
        std::ostringstream err;
        const bool stored = ombrix::PrepareOperationOptions(options, err);
        if (!stored) messages.Notify(err.str(), ombrix::LoadString(26));
        else std::cerr << err.str();
        return stored;
    };
    ombrix::CMainFrame* framePtr = nullptr;
    frame.beforeStart = [&framePtr, &options, &replayAdapter, &messages] {
        const std::string wanted = !options.interfaceName.empty() ? options.interfaceName : replayAdapter;
        if (wanted.empty() || !framePtr || !framePtr->Monitor()) return;
        const int index = FindAdapter(framePtr->Monitor()->Engine().Analyzer(), wanted);
        if (index < 0) {
            messages.Notify("No capture adapter named " + wanted + ".", ombrix::LoadString(26));
            return;
        }
        ombrix::OperationOptions.AdapterIdx = index;
    };
    viewer.wire = [&framePtr](ombrix::CMainFrame& f) {
        framePtr = &f;
        WireWindows(f);
    };
    return ombrix::CViewerApp::Run(std::move(viewer));
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::string error; !ombrix::EnterUserDataFolderIfAsked(args, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    ombrix::HeadlessOptions options;
    if (const auto error = ombrix::ParseArguments(args, options)) {
        std::cerr << *error << "\n" << ombrix::kUsage;
        return 2;
    }
    if (options.help) {
        std::cout << ombrix::kUsage;
        return 0;
    }
    if (!options.headless && !HasDisplay()) {
        std::cerr << "No display (DISPLAY or WAYLAND_DISPLAY): monitoring headless.\n";
        options.headless = true;
    }
    if (options.headless) {
        QCoreApplication app(argc, argv);
        const auto binding = ombrix::MakeSystemCaptureBinding();
        return ombrix::RunHeadless(options, *binding, std::cout, std::cerr);
    }
    if (options.exitAtEnd) {
        std::cerr << "--exit-at-end needs --headless.\n" << ombrix::kUsage;
        return 2;
    }
    return RunDesktop(argc, argv, options);
}
