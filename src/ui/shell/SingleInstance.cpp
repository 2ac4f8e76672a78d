#include "ui/shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ombrix {
namespace {

constexpr char kRaise[] = "raise\n";
constexpr qint64 kMaxRequest = 64;

}  // namespace

QString SingleInstance::DefaultFolder() {
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (runtime.isEmpty() || !QDir(runtime).exists()) {
        return QDir::tempPath() + QStringLiteral("/ombrixview-%1").arg(getuid());
    }
    return runtime + QStringLiteral("/ombrixview");
}

SingleInstance::SingleInstance(const QString& folder)
    : folder_(folder.isEmpty() ? DefaultFolder() : folder), ownFolder_(folder.isEmpty()) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::OnConnection);
}

SingleInstance::~SingleInstance() {
    server_.close();
    if (lock_) lock_->unlock();
    lock_.reset();
    if (folderFd_ >= 0) close(folderFd_);
}

QString SingleInstance::InFolder(const char* name) const {
    // Through the descriptor of the folder that was checked: whatever is put under the
    // folder's name afterwards, the lock and the socket go where the check looked.
    if (folderFd_ >= 0) return QStringLiteral("/proc/self/fd/%1/%2").arg(folderFd_).arg(QLatin1String(name));
    return folder_ + QLatin1Char('/') + QLatin1String(name);
}

QString SingleInstance::LockPath() const { return InFolder("instance.lock"); }
QString SingleInstance::SocketPath() const { return InFolder("instance.socket"); }

bool SingleInstance::OpenFolder() {
    const QByteArray path = QFile::encodeName(folder_);
    // Created private; an existing name is never followed nor changed before it is known
    // to be this user's own folder.
    if (ownFolder_ && mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
    const int fd = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;  // a link, or not a folder
    struct stat st {};
    bool safe = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
    if (safe && (st.st_mode & 077) != 0) {
        // The user's own runtime folder is made private again; a folder given by name
        // must be so already.
        safe = ownFolder_ && fchmod(fd, 0700) == 0;
    }
    if (!safe) {
        close(fd);
        return false;
    }
    folderFd_ = fd;
    // Without /proc the descriptor cannot be named; the checked name is used instead.
    if (access(QFile::encodeName(InFolder(".")).constData(), X_OK) != 0) {
        close(fd);
        folderFd_ = -1;
        folderByName_ = true;
    }
    return true;
}

SingleInstance::Role SingleInstance::Acquire() {
    // A folder that is not ours alone (a link, another user's, or open to others) could
    // let someone else answer for us, hold our lock or have us change their folder.
    if (folderFd_ < 0 && !folderByName_ && !OpenFolder()) return Role::Unsafe;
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
        if (openConnections_ >= kMaxConnections) {
            // More at once than any number of starts would make: not heard.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++openConnections_;
        connect(socket, &QObject::destroyed, this, [this] { --openConnections_; });
        // A connection that has not said its line by then is closed.
        QTimer::singleShot(kRequestTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine() && socket->bytesAvailable() < kMaxRequest) return;
            if (socket->readLine(kMaxRequest) == kRaise) emit raiseRequested();
            socket->disconnectFromServer();
        });
    }
}

}  // namespace ombrix
