#pragma once
// DesktopNotifier: hands the policy violations of one check to the desktop's notification
// service (the freedesktop Notifications interface on a D-Bus session bus) as one
// notification: a title, each host with its alias, its policy and the time, urgency
// normal, and a default action. A click on one of its notifications (the default action)
// asks for the violation log.
//
// Every call is asynchronous: the window never waits for the service. Where no service
// answers, or no session bus exists, a notification is simply not shown.
//
// Thread: UI thread. The connection must stay open as long as the notifier lives.

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

#include <vector>

namespace ombrix {

struct ViolationAlert;

class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kListedHosts = 10;  // more are counted in one line
    static constexpr const char* kDefaultAction = "default";

    explicit DesktopNotifier(const QDBusConnection& bus, QObject* parent = nullptr);

    // One notification for the violations of one check (nothing for none).
    void Notify(const std::vector<ViolationAlert>& violations);

    // The notification's title and plain-text body.
    static QString Title(const std::vector<ViolationAlert>& violations);
    static QString Body(const std::vector<ViolationAlert>& violations);

signals:
    // The user clicked one of this notifier's notifications.
    void ViolationLogRequested();

private slots:
    void OnActionInvoked(uint id, const QString& actionKey);
    void OnNotificationClosed(uint id, uint reason);

private:
    void AskCapabilities();

    QDBusConnection bus_;
    QSet<uint> shown_;          // ids of this notifier's notifications still open
    bool markup_ = false;       // the service reads markup in bodies
};

}  // namespace ombrix
