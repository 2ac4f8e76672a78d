#pragma once
// The monitor window's violations on the desktop: each check's announced violations go to
// the notifier while the user's "notify" setting is on (read at every announcement, so a
// change in the policy dialog counts at once).
//
// Thread: UI thread.

namespace ombrix {

class CMonitorDlg;
class DesktopNotifier;

// `notifier` may go before `monitor`: nothing is sent after it is gone.
void NotifyViolationsOf(CMonitorDlg& monitor, DesktopNotifier& notifier);

}  // namespace ombrix
