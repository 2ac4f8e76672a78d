#include "ui/shell/CViewerApp.h"

#include <QApplication>

#include <cstdio>

#include "common/Language.h"
#include "common/Strings.h"
#include "ui/core/Translation.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/StopSignals.h"

namespace ombrix {

int CViewerApp::Run(ViewerAppOptions options) {
    SingleInstance instance(options.instanceFolder);
    switch (instance.Acquire()) {
        case SingleInstance::Role::First:
            break;
        case SingleInstance::Role::Second:
            if (!instance.AskFirstToRaise()) {
                std::fprintf(stderr, "ombrixview: another instance runs but did not answer.\n");
            }
            return 0;
        case SingleInstance::Role::Unsafe:
            std::fprintf(stderr, "ombrixview: %s is not private to this user; not starting.\n",
                         qPrintable(instance.Folder()));
            return 1;
    }

    if (options.prepare && !options.prepare()) return 1;
    // The installation's string table stands in for the built-in Korean one; a chosen
    // translation replaces both. A missing language file is no error.
    if (CurrentLanguage() == kProgramLanguage) LoadInstalledLanguage();
    QApplication::setQuitOnLastWindowClosed(false);

    CMainFrame frame(std::move(options.frame));
    if (options.wire) options.wire(frame);
    QObject::connect(&frame, &CMainFrame::closed, qApp, [] { QApplication::exit(0); });
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &frame, [&frame] { frame.Exit(false); });
    QObject::connect(&instance, &SingleInstance::raiseRequested, &frame, &CMainFrame::BringForward);

    if (!frame.Create()) return 1;
    if (frame.IsClosing()) return 0;  // a stop signal came during the start-up
    return QApplication::exec();
}

}  // namespace ombrix
