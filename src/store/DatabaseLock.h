#pragma once
// DatabaseLock: an exclusive lock on the database file of the working folder, held for the
// life of a run, so that no two processes write one file (their rows would mix and the
// option row could be stored twice). The headless run and the desktop program take it
// before they touch the database.
//
// The lock is an flock on the database file itself: the kernel releases it when the
// process ends in any way, so a crash never leaves a stale lock behind. SQLite's own
// locks (fcntl ranges) are separate and unaffected. The file is created (empty, which the
// store then fills with its tables) when it is missing.
//
// On a PostgreSQL server (store/ServerStore.h) the lock is the site's
// advisory lock, held by a server connection of its own for the run; the server releases
// it when that session ends, however the process ends. When a server restart ended that
// session, the lock is taken again before the next write (HoldSiteLockForWrites).
//
// Thread: any; the object is not shared. Copying is disabled; the lock goes with the object.

#include <memory>
#include <string>

#include "common/Problem.h"
#include "store/Connection.h"
#include "store/StoreBackend.h"

namespace ombrix {

class DatabaseLock {
public:
    // Takes the lock on `file` (relative paths resolve against the working folder). Null
    // with a complete sentence in `error` when the file cannot be created or opened for
    // writing (no permission, disk full, ...), when its folder cannot be written (the
    // store's journal goes there) or when another process holds the lock; the
    // sentence names the folder and, when it can be found, the other process.
    static std::unique_ptr<DatabaseLock> Acquire(const std::string& file, Problem& refusal);
    // The same, the refusal in English words (for callers that only print it).
    static std::unique_ptr<DatabaseLock> Acquire(const std::string& file, std::string& error);
    // The same for the default store (StoreBackend::Lock): the database file in the
    // working folder, or the site on its server.
    static std::unique_ptr<DatabaseLock> Acquire(std::string& error);
    // The lock that a connection of LockSite holds.
    static std::unique_ptr<DatabaseLock> Holding(std::shared_ptr<Connection> site) {
        return std::unique_ptr<DatabaseLock>(new DatabaseLock(std::move(site)));
    }

    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

private:
    explicit DatabaseLock(int fd) : fd_(fd) {}
    explicit DatabaseLock(std::shared_ptr<Connection> site) : fd_(-1), site_(std::move(site)) {}
    int fd_;
    std::shared_ptr<Connection> site_;
};

}  // namespace ombrix
