/*
 * Keeps the closed bulk connections of OpenPgConnection in one process-wide deque under a mutex,
 * for reuse by the next connection to the same server and site. OpenPgConnection takes a kept
 * connection and renews it, or opens a new bulk session. The shared_ptr it returns carries a
 * deleter that hands the connection back to the pool instead of deleting it. GiveBack drops
 * connections that cannot serve again and evicts the longest-kept one past the limit.
 */
#include "store/pg/PgSessionPool.h"

#include "store/pg/PgConnection.h"

namespace ombrix {
namespace {

// The table objects of one window.
constexpr size_t kIdleSessions = 6;

}  // namespace

PgSessionPool& PgSessionPool::Process() {
    static PgSessionPool pool;
    return pool;
}

std::unique_ptr<PgConnection> PgSessionPool::Take(const StoreLocation& location) {
    const std::lock_guard<std::mutex> guard(mutex_);
    // Searched from the back, so the most recently returned session of the site wins: with idle
    // [A(x), B(y), C(x)], a request for site x takes C.
    for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        const StoreLocation& l = (*it)->Location();
        if (l.server != location.server || l.site != location.site) continue;
        std::unique_ptr<PgConnection> connection = std::move(*it);
        // std::next(it).base() is the forward iterator to the same element that the reverse
        // iterator `it` points at.
        idle_.erase(std::next(it).base());
        return connection;
    }
    return nullptr;
}

void PgSessionPool::GiveBack(std::unique_ptr<PgConnection> connection) {
    // Checked before locking, so an unusable connection closes here without holding the pool's
    // mutex.
    if (!connection->Reusable()) return;
    std::unique_ptr<PgConnection> oldest;  // closed after the mutex is released
    const std::lock_guard<std::mutex> guard(mutex_);
    idle_.push_back(std::move(connection));
    // With a limit of 6, the seventh connection pushes out the front one, the one kept longest.
    if (idle_.size() > kIdleSessions) {
        oldest = std::move(idle_.front());
        idle_.pop_front();
    }
}

std::shared_ptr<Connection> OpenPgConnection(const StoreLocation& location) {
    std::unique_ptr<PgConnection> connection = PgSessionPool::Process().Take(location);
    if (connection) {
        connection->Renew();
    } else {
        connection = std::make_unique<PgConnection>(location, PgSession::Use::Bulk);
        connection->Open();
    }
    // The deleter runs wherever the last owner lets go, on any thread; the cast holds because only
    // PgConnection objects are handed out here.
    return std::shared_ptr<Connection>(connection.release(), [](Connection* c) {
        PgSessionPool::Process().GiveBack(std::unique_ptr<PgConnection>(static_cast<PgConnection*>(c)));
    });
}

}  // namespace ombrix
