// ombrixview: the monitoring program. With a display (X11 or Wayland) it is the desktop
// program in the system tray; with --headless, or without a display, it monitors without
// windows. --interface, --replay and --range mean the same in both.
//
// This program links Qt Core only: the desktop program is a program of its own
// (ombrixview-desktop) that takes this process's place when windows are wanted, so a
// headless run does not pay for loading the window libraries.

#include <QCoreApplication>

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "app/CaptureBinding.h"
#include "app/ExportMain.h"
#include "app/Headless.h"
#include "app/PrivilegedEnvironment.h"
#include "common/ProgramFiles.h"

namespace {

constexpr const char* kDesktopProgram = "ombrixview-desktop";

bool HasDisplay() {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

// The desktop program: beside this one (the build tree), or in ../libexec (installed).
// Only these two places: nothing from the environment decides which program runs.
std::string DesktopProgramPath() {
    const std::string dir = ombrix::ProgramDirectory();
    if (dir.empty()) return {};
    for (const std::string& candidate :
         {dir + "/" + kDesktopProgram, dir + "/../libexec/" + kDesktopProgram}) {
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return dir + "/../libexec/" + kDesktopProgram;
}

// Replaces this process by the desktop program with the same arguments (the user-data
// flag already taken: the working folder is set). Keeps the process id, so a service
// manager or a shell that waits for this process waits for the desktop program. Returns
// only on failure, with the exit code.
int ExecDesktop(const char* programName, const std::vector<std::string>& args) {
    const std::string path = DesktopProgramPath();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programName));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (!path.empty()) execv(path.c_str(), argv.data());
    std::cerr << "The desktop program " << (path.empty() ? kDesktopProgram : path)
              << " cannot be started: " << std::strerror(errno)
              << ". Run ombrixview --headless to monitor without windows.\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before Qt, and before the desktop program inherits the environment.
    ombrix::ClearEnvironmentIfPrivileged();
    std::vector<std::string> args;
    ombrix::HeadlessOptions options;
    if (const auto exit = ombrix::ReadCommandLine(argc, argv, args, options, std::cout, std::cerr)) {
        return *exit;
    }
    if (!options.exportTable.empty()) return ombrix::RunExport(options, std::cout, std::cerr);
    if (!options.headless && !HasDisplay()) {
        std::cerr << "No display (DISPLAY or WAYLAND_DISPLAY): monitoring headless.\n";
        options.headless = true;
    }
    if (options.headless) {
        QCoreApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C");  // numbers in their designed form under any locale
        const auto binding = ombrix::MakeSystemCaptureBinding();
        return ombrix::RunHeadless(options, *binding, std::cout, std::cerr);
    }
    if (options.exitAtEnd) {
        std::cerr << "--exit-at-end needs --headless.\n" << ombrix::kUsage;
        return 2;
    }
    return ExecDesktop(argv[0], args);
}
