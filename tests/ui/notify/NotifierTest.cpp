// The desktop notifications against a real notification service: the test starts a private
// session bus (dbus-daemon --session) and notification_test_server on it, reads what the
// server received and clicks as a user would.
#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include "MonitorFixture.h"
#include "MonitorRows.h"
#include "engine/Sinks.h"
#include "store/Options.h"
#include "ui/notify/DesktopNotifier.h"
#include "ui/notify/MonitorNotifications.h"
#include "ui/core/Translation.h"

using namespace ombrix;
using namespace ombrix::testing;

namespace {

// Upper bound for starting the processes, for each wait for a server line, and for each process to
// finish.
constexpr int kWaitMs = 5000;

// Builds an alert with a fixed average of 350, a duration of 300 and a fixed time, which is why
// these numbers recur in the expected bodies. Type 1, the default, is worded as the external
// traffic policy; type 2 as internal.
ViolationAlert Violation(const std::string& address, const std::string& alias, int32_t type = 1) {
    ViolationAlert v;
    v.address = address;
    v.alias = alias;
    v.type = type;
    v.average = 350;
    v.seconds = 300;
    v.when = DateTime::FromParts(2026, 3, 5, 13, 5, 9);
    v.message = "[IP]: " + address;
    return v;
}

}  // namespace

// initTestCase runs once, so every test shares one private bus and one server.
// withoutAServiceNothingHappens stops the server, and only wordedInEnglish, which needs no
// service, is declared after it.
class NotifierTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void notificationCarriesHostPolicyTimeUrgencyAndAction();
    void clickOpensTheViolationLogOnlyForOwnNotifications();
    void manyHostsMakeOneNotification();
    void monitorWindowNotifiesWhileTheSettingIsOn();
    void withoutAServiceNothingHappens();
    void wordedInEnglish();

private:
    QJsonObject NextNotification();
    bool NoNotificationWithin(int milliseconds);
    // The server reads its stdin line by line and acts on "click ID KEY" and "close ID" as a user
    // would.
    void Tell(const QByteArray& command) { server_.write(command + '\n'); }

    QProcess bus_;
    QProcess server_;
    QString address_;
    // Starts as an unconnected connection with an empty name; initTestCase replaces it with the
    // private bus.
    QDBusConnection connection_{QString()};
};

void NotifierTest::initTestCase() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed (scripts/setup.sh installs it)");
    // --print-address=1 writes the bus address to stdout, which readLine picks up. --nofork keeps
    // the daemon as this child, so terminate reaches it.
    bus_.start(daemon, {"--session", "--nofork", "--print-address=1"});
    QVERIFY(bus_.waitForReadyRead(kWaitMs));
    address_ = QString::fromUtf8(bus_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The server gets the private address through its environment, so it takes the notification
    // name on this bus and not on the desktop's own bus.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    server_.setProcessEnvironment(env);
    // The server's stderr goes straight to the test output, while its stdout stays free for the
    // JSON lines.
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.start(QStringLiteral(NOTIFICATION_SERVER), {});
    QVERIFY(server_.waitForReadyRead(kWaitMs));
    // The server prints ready only once it owns the name, so no notification is sent before the
    // service exists.
    QCOMPARE(server_.readLine().trimmed(), QByteArray("ready"));
    // The connection name is reused by disconnectFromBus in cleanupTestCase.
    connection_ = QDBusConnection::connectToBus(address_, QStringLiteral("ombrix-test-bus"));
    QVERIFY(connection_.isConnected());
}

void NotifierTest::cleanupTestCase() {
    // The server goes first, then the bus. A process that is no longer running, such as the server
    // stopped by withoutAServiceNothingHappens, is skipped. kill follows only if terminate has not
    // ended it in time.
    for (QProcess* p : {&server_, &bus_}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(kWaitMs)) p->kill();
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("ombrix-test-bus"));
}

// Polls in 20 ms steps up to kWaitMs. qWait keeps the event loop turning so the notifier's D-Bus
// calls proceed, and waitForReadyRead(0) pulls pending output without blocking. A timeout gives an
// empty object.
QJsonObject NotifierTest::NextNotification() {
    // The notifier's calls are asynchronous: the event loop runs while the server answers.
    for (int waited = 0; !server_.canReadLine() && waited < kWaitMs; waited += 20) {
        QTest::qWait(20);
        server_.waitForReadyRead(0);
    }
    if (!server_.canReadLine()) return {};
    return QJsonDocument::fromJson(server_.readLine()).object();
}

// The reverse check: true only if no complete line arrives within the given time, tested every 20
// ms.
bool NotifierTest::NoNotificationWithin(int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 20) {
        QTest::qWait(20);
        server_.waitForReadyRead(0);
        if (server_.canReadLine()) return false;
    }
    return true;
}

void NotifierTest::notificationCarriesHostPolicyTimeUrgencyAndAction() {
    DesktopNotifier notifier(connection_);
    QTest::qWait(200);  // the service's capabilities (markup) have come back
    // The alias holds & and <, which must reach the body escaped as &amp; and &lt; because the
    // service advertises body-markup.
    notifier.Notify({Violation("192.168.0.10", "R&D <lab>")});
    const QJsonObject n = NextNotification();
    QVERIFY(!n.isEmpty());
    QCOMPARE(n["summary"].toString(), QStringLiteral("모니터링 정책 위반 IP 발생"));
    // Host with alias (escaped: the service reads markup), policy, average, duration, time.
    QCOMPARE(n["body"].toString(),
             QStringLiteral("192.168.0.10 (R&amp;D &lt;lab&gt;): 외부 트래픽 정책, 평균 350 KByte/s로 300초, "
                            "2026-03-05 13:05:09"));
    const QJsonObject urgency = n["hints"].toObject()["urgency"].toObject();
    // The server reports a byte hint with signature y and its value as an integer; 1 is normal
    // urgency.
    QCOMPARE(urgency["type"].toString(), QStringLiteral("y"));
    QCOMPARE(urgency["value"].toInt(), 1);  // normal
    const QJsonArray actions = n["actions"].toArray();
    // Actions travel as key and label pairs, so one action gives two entries with the key first.
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0].toString(), QStringLiteral("default"));
    QCOMPARE(n["app"].toString(), QStringLiteral("Ombrix Viewer"));
    QCOMPARE(n["replaces"].toInt(), 0);
    // replaces 0 asks for a new notification, and expire -1 leaves the timeout to the service.
    QCOMPARE(n["expire"].toInt(), -1);
}

void NotifierTest::clickOpensTheViolationLogOnlyForOwnNotifications() {
    DesktopNotifier notifier(connection_);
    QSignalSpy opened(&notifier, &DesktopNotifier::ViolationLogRequested);
    notifier.Notify({Violation("192.168.0.11", "", 2)});
    const QJsonObject n = NextNotification();
    QVERIFY(n["body"].toString().contains(QStringLiteral("내부 트래픽 정책")));
    const QByteArray id = QByteArray::number(n["id"].toInt());
    QTest::qWait(100);  // the reply with the id has reached the notifier

    // An id 100 above the real one was not issued by this notifier; together with the wrong action
    // key below, neither may open the log within 500 ms.
    Tell("click " + QByteArray::number(n["id"].toInt() + 100) + " default");  // not ours
    Tell("click " + id + " other");                                        // not the default action
    QVERIFY(!opened.wait(500));
    Tell("click " + id + " default");
    QVERIFY(opened.wait(kWaitMs));
    QCOMPARE(opened.size(), 1);
    // Closed by the service: a late click on it counts no more.
    Tell("close " + id);
    QTest::qWait(200);
    // After the close signal for this id, a click on it must no longer open the log.
    Tell("click " + id + " default");
    QVERIFY(!opened.wait(500));
}

void NotifierTest::manyHostsMakeOneNotification() {
    DesktopNotifier notifier(connection_);
    std::vector<ViolationAlert> storm;
    for (int host = 1; host <= 12; ++host) storm.push_back(Violation("10.0.0." + std::to_string(host), ""));
    notifier.Notify(storm);
    const QJsonObject n = NextNotification();
    QCOMPARE(n["summary"].toString(), QStringLiteral("모니터링 정책 위반 IP 12개 발생"));
    const QStringList lines = n["body"].toString().split(u'\n');
    // Twelve hosts give kListedHosts host lines plus one remainder line. The tenth host sits on
    // the last host line and two are left over, so the remainder reads 외 2개.
    QCOMPARE(lines.size(), DesktopNotifier::kListedHosts + 1);
    QVERIFY(lines.first().startsWith(QStringLiteral("10.0.0.1: ")));
    QVERIFY(lines[DesktopNotifier::kListedHosts - 1].startsWith(QStringLiteral("10.0.0.10: ")));
    QCOMPARE(lines.last(), QStringLiteral("외 2개"));
    // The whole batch gives exactly one notification.
    QVERIFY(NoNotificationWithin(300));
}

// The monitor window's policy check through to the service, and the "notify" setting.
void NotifierTest::monitorWindowNotifiesWhileTheSettingIsOn() {
    MonitorFixture f;
    OperationOptions.bExterPolicy = 1;
    OperationOptions.Internet_LimitedSpeed = 10;
    OperationOptions.Internet_LimitedTime = 5;
    OperationOptions.Internet_LimitedTime_Unit = 2;  // seconds
    OperationOptions.AlramType = 4;                  // the violation list: notified as well
    AddAlias("10.0.0.7", "경리부");
    DesktopNotifier notifier(connection_);
    // Joins the window's violation alerts to the notifier. It is called before Start, so the first
    // check already notifies.
    NotifyViolationsOf(f.Window(), notifier);
    f.Start();
    f.Step();
    // Each run feeds 300 frames of 1000 bytes per host, steps, then waits 6 seconds, past the
    // 5-second limit, before the policy check. A failing QVERIFY here returns only from the
    // lambda, so the test goes on to its own checks.
    const auto overLimit = [&] {
        for (const char* host : {"10.0.0.5", "10.0.0.7"}) QVERIFY(f.Feed(MonitorFixture::Download(host, 300)));
        f.Step();
        f.clock.AdvanceSeconds(6);
        f.Window().Engine().OnTimer(CMonitorEngine::kInternetPolicyTimer);
    };
    overLimit();
    const QJsonObject n = NextNotification();
    QCOMPARE(n["summary"].toString(), QStringLiteral("모니터링 정책 위반 IP 2개 발생"));
    const QString body = n["body"].toString();
    QVERIFY2(body.contains(QStringLiteral("10.0.0.7 (경리부): 외부 트래픽 정책")), qPrintable(body));
    QVERIFY2(body.contains(QStringLiteral("10.0.0.5: 외부 트래픽 정책")), qPrintable(body));

    // With the setting off, the same over-limit sequence must produce no notification within 500
    // ms.
    QVERIFY(settings::SetNotifyViolations(false));
    overLimit();
    QVERIFY(NoNotificationWithin(500));
}

void NotifierTest::withoutAServiceNothingHappens() {
    // Stops the shared server for good; tests declared after this one must not need it.
    server_.terminate();
    QVERIFY(server_.waitForFinished(kWaitMs));
    DesktopNotifier notifier(connection_);
    QSignalSpy opened(&notifier, &DesktopNotifier::ViolationLogRequested);
    notifier.Notify({Violation("192.168.0.10", "")});
    QTest::qWait(300);  // the bus's "no such service" answer comes and goes
    QCOMPARE(opened.size(), 0);
    // No session bus at all.
    DesktopNotifier unconnected(QDBusConnection(QStringLiteral("no bus")));
    unconnected.Notify({Violation("192.168.0.10", "")});
}

void NotifierTest::wordedInEnglish() {
    // Switches the translations to English, so the title and body built statically come out in
    // English, including the plural.
    QVERIFY(UseLanguage("en", {QStringLiteral(OMBRIX_TRANSLATIONS_DIR)}));
    const std::vector<ViolationAlert> two = {Violation("10.0.0.1", "Front desk"), Violation("10.0.0.2", "", 2)};
    QCOMPARE(DesktopNotifier::Title(two), QStringLiteral("Monitoring Policy Violation: 2 hosts"));
    QCOMPARE(DesktopNotifier::Body(two),
             QStringLiteral("10.0.0.1 (Front desk): External Traffic policy, average 350 KByte/s for 300 s, "
                            "2026-03-05 13:05:09\n"
                            "10.0.0.2: Internal Traffic policy, average 350 KByte/s for 300 s, 2026-03-05 13:05:09"));
    // Restores Korean with no translation directories, so later output matches the Korean strings.
    QVERIFY(UseLanguage("ko", {}));
}

QTEST_MAIN(NotifierTest)
#include "NotifierTest.moc"
