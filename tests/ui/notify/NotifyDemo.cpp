// ui_demo_notify FOLDER [LANGUAGE]: the violation alert of a policy check that found five
// hosts (CViolationAlertDlg-hosts.png).
#include <QApplication>
#include <QDir>

#include "DemoLanguage.h"
#include "common/DateTime.h"
#include "engine/PolicyMonitor.h"
#include "ui/monitor/CViolationAlertDlg.h"

using namespace ombrix;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::UseDemoLanguage(argc, argv);
    // The output folder is the first argument, or "ui-demo" under the current directory; mkpath
    // also creates any missing parent folders.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ui-demo");
    QDir().mkpath(folder);

    const DateTime when = DateTime::FromParts(2026, 3, 5, 13, 5, 9);
    QStringList messages;
    // Builds five alert texts, one per host. Only host 16 is given PolicyKind::Local and the rest
    // PolicyKind::Internet. The first number grows with the host (host 12 gives 200 + 7·12 = 284,
    // host 44 gives 508), while 300 and the timestamp are the same for all five.
    for (int host : {12, 16, 21, 30, 44}) {
        const auto kind = host == 16 ? PolicyKind::Local : PolicyKind::Internet;
        messages << QString::fromStdString(CPolicyMonitor::Message("192.168.0." + std::to_string(host),
                                                                   200 + 7 * host, 300, kind, when));
    }
    CViolationAlertDlg alert;
    // An empty callable takes the place of the beeper, so showing the alerts runs nothing where it
    // would beep.
    alert.SetBeeper([] {});
    alert.ShowAlerts(messages, 0, false);
    // Lets pending layout and paint events run, so the check and the grab see the finished window.
    QApplication::processEvents();
    testing::CheckDemoWindow(alert, QStringLiteral("CViolationAlertDlg-hosts"));
    // The result of saving the picture alone decides the exit code.
    const bool saved = alert.grab().save(folder + "/CViolationAlertDlg-hosts.png");
    return testing::DemoExitCode(saved);
}
