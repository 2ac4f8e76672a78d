// ombrixview: the monitoring program. This build runs it headless (--headless); the
// windows come with the user interface library.

#include <QCoreApplication>

#include <iostream>
#include <string>
#include <vector>

#include "app/CaptureBinding.h"
#include "app/Headless.h"
#include "common/ProgramFiles.h"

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
    if (!options.headless) {
        // Until the windows are built, a start with a display monitors headless rather
        // than refusing, so the program always does its job.
        std::cerr << "This build of ombrixview has no windows yet: monitoring headless.\n";
        options.headless = true;
    }
    QCoreApplication app(argc, argv);
    const auto binding = ombrix::MakeSystemCaptureBinding();
    return ombrix::RunHeadless(options, *binding, std::cout, std::cerr);
}
