#include "ui/shell/CViewerApp.h"

#include <QApplication>

#include <cstdio>

#include "common/Strings.h"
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
    LoadInstalledLanguage();  // a missing language file is no error
    QApplication::setQuitOnLastWindowClosed(false);

    CMainFrame frame(std::move(options.frame));
    if (options.wire) options.wire(frame);
    const auto exitCode = [&frame] { return frame.SnapshotLost() ? kExitSnapshotNotSaved : 0; };
    QObject::connect(&frame, &CMainFrame::closed, qApp, [exitCode] { QApplication::exit(exitCode()); });
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &frame, [&frame] { frame.Exit(false); });
    QObject::connect(&instance, &SingleInstance::raiseRequested, &frame, &CMainFrame::BringForward);

    if (!frame.Create()) return 1;
    if (frame.IsClosing()) return exitCode();  // a stop signal came during the start-up
    return QApplication::exec();
}

}  // namespace ombrix
