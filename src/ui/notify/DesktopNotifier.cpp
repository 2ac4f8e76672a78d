/*
 * Sends violation notifications over D-Bus and routes clicks back as a signal. The constructor
 * subscribes to the service's ActionInvoked and NotificationClosed signals and asks for its
 * capabilities asynchronously; the reply sets markup_. Notify builds the title and body, escapes
 * the body when markup_ is set, and sends an asynchronous Notify call whose returned id goes into
 * shown_. A default action on an id in shown_ emits ViolationLogRequested, and a close removes the
 * id. With no connected bus, the notifier does nothing.
 */
#include "ui/notify/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "engine/Sinks.h"
#include "ui/core/UiText.h"

namespace ombrix {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr int kCallTimeoutMs = 5000;
constexpr uchar kUrgencyNormal = 1;

QString HostText(const ViolationAlert& v) {
    const QString address = QString::fromStdString(v.address);
    // An address with no alias shows as the address alone; otherwise it shows as "address
    // (alias)".
    return v.alias.empty() ? address : QStringLiteral("%1 (%2)").arg(address, QString::fromStdString(v.alias));
}

// "192.168.0.10 (경리부): 외부 트래픽 정책, 평균 350 KByte/s로 300초, 2026-03-05 13:05:09"
QString HostLine(const ViolationAlert& v) {
    const QString policy = Str(v.type == 1 ? 68 : 67);  // external or internal traffic
    return DesktopNotifier::tr("%1: %2 정책, 평균 %3 KByte/s로 %4초, %5")
        .arg(HostText(v), policy)
        .arg(v.average)
        .arg(v.seconds)
        .arg(QString::fromStdString(v.when.Format("%Y-%m-%d %H:%M:%S")));
}

}  // namespace

DesktopNotifier::DesktopNotifier(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
    if (!bus_.isConnected()) return;
    // Only the signals of the service's owner: another client cannot fake a click.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(OnActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(OnNotificationClosed(uint, uint)));
    AskCapabilities();
}

void DesktopNotifier::AskCapabilities() {
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<QStringList> reply = *w;
        // Until this reply arrives, or if it is invalid, markup_ stays false and bodies are sent
        // unescaped.
        if (reply.isValid()) markup_ = reply.value().contains(QStringLiteral("body-markup"));
        w->deleteLater();
    });
}

QString DesktopNotifier::Title(const std::vector<ViolationAlert>& violations) {
    if (violations.size() == 1) return tr("모니터링 정책 위반 IP 발생");
    // With 3 violations the title carries the count 3; only a single violation gets the title
    // without a count.
    return tr("모니터링 정책 위반 IP %1개 발생").arg(violations.size());
}

QString DesktopNotifier::Body(const std::vector<ViolationAlert>& violations) {
    QStringList lines;
    // With 13 violations, the first 10 get a line each and one more line counts the remaining 3;
    // an empty vector gives an empty body.
    for (size_t i = 0; i < violations.size() && i < static_cast<size_t>(kListedHosts); ++i) {
        lines << HostLine(violations[i]);
    }
    if (violations.size() > static_cast<size_t>(kListedHosts)) {
        lines << tr("외 %1개").arg(violations.size() - static_cast<size_t>(kListedHosts));
    }
    return lines.join(QLatin1Char('\n'));
}

void DesktopNotifier::Notify(const std::vector<ViolationAlert>& violations) {
    if (violations.empty() || !bus_.isConnected()) return;
    // An alias is the user's own text: with a service that reads markup, "<" and "&" in it
    // must show as written.
    const QString body = markup_ ? Body(violations).toHtmlEscaped() : Body(violations);
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(kUrgencyNormal));
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("ombrixview"));
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The arguments follow the Notify signature: application name, replaces-id 0 for a new
    // notification, icon, summary, body, actions as key and label pairs, hints, and an expiry of
    // -1 for the server's default.
    call << tr("Ombrix Viewer") << uint{0} << QStringLiteral("ombrixview") << Title(violations)
         << body << QStringList{QString::fromLatin1(kDefaultAction), tr("위반 로그 보기")} << hints
         << int{-1};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid()) shown_.insert(reply.value());  // no service: nothing was shown
        w->deleteLater();
    });
}

void DesktopNotifier::OnActionInvoked(uint id, const QString& actionKey) {
    // Actions on other programs' notifications, on closed ones, or with a key other than the
    // default are ignored.
    if (!shown_.contains(id) || actionKey != QLatin1String(kDefaultAction)) return;
    emit ViolationLogRequested();
}

// Removing the id makes a later action on it ignored; the close reason is not used.
void DesktopNotifier::OnNotificationClosed(uint id, uint /*reason*/) { shown_.remove(id); }

}  // namespace ombrix
