#pragma once
// PgSessionPool: the sessions of OpenPgConnection's connections (--copy-database's) that
// were closed, kept for the next ones to the same site. A new session costs the server a process and cold caches (tens of ms
// each, several per window). At most a window's worth of table objects' sessions is kept,
// the oldest given up first, so that a desktop program keeps few sessions on the server.
// OpenPgConnection (store/ServerStore.h) is defined in PgSessionPool.cpp: its connections
// come from the pool and go back to it when their last owner lets go.
//
// Thread: any; the pool is the process's, under its own mutex.

#include <deque>
#include <memory>
#include <mutex>

#include "store/ServerStore.h"

namespace ombrix {

class PgConnection;

class PgSessionPool {
public:
    // The process's pool.
    static PgSessionPool& Process();

    // The session kept last for `location`; null when none is kept.
    std::unique_ptr<PgConnection> Take(const StoreLocation& location);
    // Keeps `connection` when its session may serve another object (connected and idle);
    // otherwise it is closed.
    void GiveBack(std::unique_ptr<PgConnection> connection);

private:
    std::mutex mutex_;
    std::deque<std::unique_ptr<PgConnection>> idle_;
};

}  // namespace ombrix
