#include "ui/shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>

#include <unistd.h>

namespace ombrix {
namespace {

constexpr char kRaise[] = "raise\n";
constexpr qint64 kMaxRequest = 64;

}  // namespace

QString SingleInstance::DefaultFolder() {
    QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty() || !QDir(runtime).exists()) {
        runtime = QDir::tempPath() + QStringLiteral("/ombrixview-%1").arg(getuid());
    } else {
        runtime += QStringLiteral("/ombrixview");
    }
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return runtime;
}

SingleInstance::SingleInstance(const QString& folder)
    : folder_(folder.isEmpty() ? DefaultFolder() : folder) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lock_) lock_->unlock();
}

QString SingleInstance::LockPath() const { return folder_ + QStringLiteral("/instance.lock"); }
QString SingleInstance::SocketPath() const { return folder_ + QStringLiteral("/instance.socket"); }

SingleInstance::Role SingleInstance::Acquire() {
    // A folder that is not ours alone (another user's, or open to others) could let
    // someone else answer for us or hold our lock.
    const QFileInfo info(folder_);
    if (!info.isDir() || info.ownerId() != getuid() ||
        (info.permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup))) {
        return Role::Unsafe;
    }
    lock_ = std::make_unique<QLockFile>(LockPath());
    lock_->setStaleLockTime(0);  // a lock of a dead process is taken over at once
    if (!lock_->tryLock(0)) {
        lock_.reset();
        return Role::Second;
    }
    QLocalServer::removeServer(SocketPath());  // left behind by a crashed first instance
    // Without the socket this instance still runs alone; a later start then only ends.
    if (!server_.listen(SocketPath())) qWarning("ombrixview: %s", qPrintable(server_.errorString()));
    return Role::First;
}

bool SingleInstance::AskFirstToRaise(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(SocketPath());
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(kRaise);
    const bool written = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return written;
}

void SingleInstance::OnConnection() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxRequest) return;
            if (socket->readLine(kMaxRequest) == kRaise) emit raiseRequested();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace ombrix
