#pragma once
// SingleInstance: one desktop instance per user login. The first instance holds a lock
// file and listens on a local socket, both in the user's private runtime folder
// ($XDG_RUNTIME_DIR, or a folder of mode 0700 under the temporary folder); a later start
// finds the lock taken, asks the first instance over the socket to bring its window
// forward, and ends.
//
// The folder is checked before anything is made in it or changed: a symbolic link, a
// folder of another user, or (when given by name) one open to others, is refused. The
// lock and the socket are then made through the descriptor of the folder that was
// checked, never through its name again.
//
// The socket accepts connections of this user only (the folder and the socket are the
// user's alone), and the only request it understands is the one line "raise"; anything
// else is dropped unread beyond its first 64 bytes. A connection that has not sent its
// line within kRequestTimeoutMs is closed, and no more than kMaxConnections are open at
// once (the ones beyond are closed at once).
//
// Thread: UI thread only (the server's signals arrive on the event loop).

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace ombrix {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kRequestTimeoutMs = 1500;
    static constexpr int kMaxConnections = 8;

    // `folder`: where the lock and the socket go (an existing folder of this user, mode
    // 0700); empty for the user's runtime folder (DefaultFolder), made when missing.
    explicit SingleInstance(const QString& folder = QString());
    ~SingleInstance() override;

    enum class Role {
        First,   // this process holds the lock and listens
        Second,  // another process of this user holds the lock
        Unsafe,  // the folder is not this user's alone: nothing was made or changed
    };
    Role Acquire();
    // From a later process: asks the first one to come forward. False when it does not
    // answer within `timeoutMs`.
    bool AskFirstToRaise(int timeoutMs = 2000);

    // The folder's name, for messages.
    QString Folder() const { return folder_; }
    // Once Acquire has checked the folder: paths through its descriptor.
    QString LockPath() const;
    QString SocketPath() const;

    // The user's folder for the lock and the socket: $XDG_RUNTIME_DIR/ombrixview, or
    // ombrixview-UID in the temporary folder when XDG_RUNTIME_DIR is not set.
    static QString DefaultFolder();

signals:
    void raiseRequested();

private:
    // Opens and checks the folder (making the user's own one when missing); false when it
    // is not this user's alone.
    bool OpenFolder();
    QString InFolder(const char* name) const;
    void OnConnection();

    QString folder_;
    bool ownFolder_;           // the user's runtime folder, not one given by name
    int folderFd_ = -1;        // the checked folder, once opened
    bool folderByName_ = false;  // checked, but without /proc to name its descriptor
    int openConnections_ = 0;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace ombrix
