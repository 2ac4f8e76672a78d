#pragma once
// SingleInstance: one desktop instance per user login. The first instance holds a lock
// file and listens on a local socket, both in the user's private runtime folder
// ($XDG_RUNTIME_DIR, or a folder of mode 0700 under the temporary folder); a later start
// finds the lock taken, asks the first instance over the socket to bring its window
// forward, and ends.
//
// The socket accepts connections of this user only (the folder and the socket are the
// user's alone), and the only request it understands is the one line "raise"; anything
// else is dropped unread beyond its first 64 bytes.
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
    // `folder`: where the lock and the socket go; empty for the user's runtime folder.
    explicit SingleInstance(const QString& folder = QString());
    ~SingleInstance() override;

    enum class Role {
        First,   // this process holds the lock and listens
        Second,  // another process of this user holds the lock
        Unsafe,  // the folder is not this user's alone: nothing was taken
    };
    Role Acquire();
    // From a later process: asks the first one to come forward. False when it does not
    // answer within `timeoutMs`.
    bool AskFirstToRaise(int timeoutMs = 2000);

    QString Folder() const { return folder_; }
    QString LockPath() const;
    QString SocketPath() const;

    // The user's private folder for the lock and the socket, created (0700) when missing.
    static QString DefaultFolder();

signals:
    void raiseRequested();

private:
    void OnConnection();

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
};

}  // namespace ombrix
