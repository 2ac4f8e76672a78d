/*
 * Installs a callback on the monitor that hands each announced batch of violations to the notifier
 * while the notify setting is on.
 */
#include "ui/notify/MonitorNotifications.h"

#include <QPointer>

#include "store/Options.h"
#include "ui/monitor/CMonitorDlg.h"
#include "ui/notify/DesktopNotifier.h"

namespace ombrix {

void NotifyViolationsOf(CMonitorDlg& monitor, DesktopNotifier& notifier) {
    // The QPointer turns null when the notifier is destroyed, so the callback then does nothing.
    monitor.SetViolationNotifier([to = QPointer<DesktopNotifier>(&notifier)](const std::vector<ViolationAlert>& v) {
        if (to && settings::NotifyViolations()) to->Notify(v);
    });
}

}  // namespace ombrix
