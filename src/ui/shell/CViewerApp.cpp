#include "ui/shell/CViewerApp.h"

#include <QApplication>

#include <cstdio>

#include "common/Language.h"
#include "common/MessageBox.h"
#include "common/Strings.h"
#include "ui/core/Translation.h"
#include "ui/notify/DesktopNotifier.h"
#include "ui/notify/MonitorNotifications.h"
#include "ui/shell/DisplayConnection.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/StopSignals.h"
#include "ui/shell/TrayMenu.h"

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
            if (options.frame.messages) {
                options.frame.messages->Notify(
                    QCoreApplication::translate("CViewerApp",
                                                "%1 폴더가 이 사용자만 쓸 수 있는 폴더가 아니므로 프로그램을 "
                                                "시작하지 않습니다. 폴더의 권한을 0700으로 하여 주십시요.")
                        .arg(instance.Folder())
                        .toStdString(),
                    LoadString(26));
            }
            return 1;
    }

    if (options.prepare && !options.prepare()) return 1;
    // The installation's string table stands in for the built-in Korean one; a chosen
    // translation replaces both. A missing language file is no error.
    if (CurrentLanguage() == kProgramLanguage) LoadInstalledLanguage();
    QApplication::setQuitOnLastWindowClosed(false);

    // Violations also go to the desktop's notifications; a click on one opens the log.
    DesktopNotifier notifier(QDBusConnection::sessionBus());
    options.frame.monitorCreated = [created = std::move(options.frame.monitorCreated), &notifier](CMonitorDlg& monitor) {
        if (created) created(monitor);
        NotifyViolationsOf(monitor, notifier);
    };
    CMainFrame frame(std::move(options.frame));
    QObject::connect(&notifier, &DesktopNotifier::ViolationLogRequested, &frame,
                     [&frame] { frame.OnCommand(command::kViolationList); });
    if (options.wire) options.wire(frame);
    const auto exitCode = [&frame] { return frame.SnapshotLost() ? kExitSnapshotNotSaved : 0; };
    QObject::connect(&frame, &CMainFrame::closed, qApp, [exitCode] { QApplication::exit(exitCode()); });
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &frame, [&frame] { frame.Exit(false); });
    QObject::connect(&instance, &SingleInstance::raiseRequested, &frame, &CMainFrame::BringForward);

    // A logout that closes the display without a stop signal first ends the run as one does.
    OnDisplayConnectionLost([&frame] { frame.EndRunWithoutDisplay(); });

    if (!frame.Create()) return 1;
    if (frame.IsClosing()) return exitCode();  // a stop signal came during the start-up
    const int code = QApplication::exec();
    // Outside every event handler now: the exit's windows and the icon can go.
    frame.Teardown();
    return code;
}

}  // namespace ombrix
