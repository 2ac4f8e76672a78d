// notification_test_server: a small notification service for the tests. It takes the name
// org.freedesktop.Notifications on the session bus of DBUS_SESSION_BUS_ADDRESS, answers
// GetCapabilities (actions, body, body-markup), GetServerInformation, Notify and
// CloseNotification, and writes each Notify it receives to stdout as one JSON line:
//   {"id", "app", "replaces", "icon", "summary", "body", "actions", "expire",
//    "hints": {name: {"type": D-Bus signature, "value": ...}}}
// It prints "ready" once it owns the name. Lines on stdin act as the user would:
//   click ID KEY   emits ActionInvoked(ID, KEY)
//   close ID       emits NotificationClosed(ID, 2)
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QVariantMap>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

// The D-Bus signature of a hint's value as QtDBus hands it over.
QString Signature(const QVariant& value) {
    switch (value.metaType().id()) {
        case QMetaType::UChar: return QStringLiteral("y");
        case QMetaType::Bool: return QStringLiteral("b");
        case QMetaType::Int: return QStringLiteral("i");
        case QMetaType::UInt: return QStringLiteral("u");
        case QMetaType::QString: return QStringLiteral("s");
        default: return QString::fromLatin1(value.typeName());
    }
}

}  // namespace

class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    using QObject::QObject;

public slots:
    Q_SCRIPTABLE QStringList GetCapabilities() {
        return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    }
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("ombrix tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("notification_test_server");
    }
    Q_SCRIPTABLE uint Notify(const QString& app, uint replaces, const QString& icon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints,
                             int expire) {
        const uint id = replaces ? replaces : ++lastId_;
        QJsonObject hintsJson;
        for (auto it = hints.begin(); it != hints.end(); ++it) {
            const bool byte = it.value().metaType().id() == QMetaType::UChar;  // JSON has no bytes
            hintsJson.insert(it.key(), QJsonObject{{"type", Signature(it.value())},
                                                   {"value", byte ? QJsonValue(it.value().toInt())
                                                                  : QJsonValue::fromVariant(it.value())}});
        }
        const QJsonObject line{{"id", static_cast<qint64>(id)}, {"app", app}, {"replaces", static_cast<qint64>(replaces)},
                               {"icon", icon}, {"summary", summary}, {"body", body},
                               {"actions", QJsonArray::fromStringList(actions)}, {"hints", hintsJson},
                               {"expire", expire}};
        std::printf("%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        return id;
    }
    Q_SCRIPTABLE void CloseNotification(uint id) { emit NotificationClosed(id, 3); }

signals:
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString& actionKey);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);

public:
    void Command(const std::string& text) {
        const QStringList words = QString::fromStdString(text).split(u' ', Qt::SkipEmptyParts);
        if (words.size() == 3 && words[0] == QLatin1String("click")) emit ActionInvoked(words[1].toUInt(), words[2]);
        if (words.size() == 2 && words[0] == QLatin1String("close")) emit NotificationClosed(words[1].toUInt(), 2);
    }

private:
    uint lastId_ = 0;
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    NotificationServer server;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fprintf(stderr, "cannot serve on the session bus: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        do {
            if (!std::getline(std::cin, line)) return QCoreApplication::quit();
            server.Command(line);
        } while (std::cin.rdbuf()->in_avail() > 0);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "NotificationServer.moc"
