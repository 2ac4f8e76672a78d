/*
 * Keeps one session-level advisory lock per site, so that only one program writes into a site at a
 * time. The lock's key joins the program's class in the high 32 bits with the oid of the site's
 * schema in the low 32 bits. TryTake asks the server for the lock and, when refused, looks up the
 * application name of the session that holds it. Retake, at most once per pause, renews a lost
 * session and tries again, and repeats its last error in between. A per-process record names the
 * connection that carries the run's lock. CheckRunSiteLock consults that record before another
 * connection writes to the same site.
 */
#include "store/pg/PgSiteLock.h"

#include <memory>
#include <mutex>

#include "store/StoreError.h"
#include "store/pg/PgConnection.h"
#include "store/pg/PgLayout.h"
#include "store/pg/PgSession.h"

namespace ombrix {
namespace {

// Within this pause Retake does not reach the server; it throws the previous error again.
constexpr std::chrono::seconds kRetakePause{2};

// The site lock this process holds for its run (HoldSiteLockForWrites).
struct HeldSiteLock {
    std::mutex mutex;
    // A weak_ptr, so the record never keeps the connection alive: once the last owner lets go,
    // lock() yields null and the check does nothing.
    std::weak_ptr<PgConnection> holder;
};

HeldSiteLock& Held() {
    static HeldSiteLock held;
    return held;
}

}  // namespace

int64_t PgSiteLock::Key() {
    // The schema must exist first, since its oid makes the key.
    layout_.Ensure();  // the schema exists
    // Stays -1 when no row matches, which is how a missing schema is detected.
    double oid = -1;
    session_.Query("SELECT oid::bigint FROM pg_namespace WHERE nspname = ?", {SqlParam(session_.Location().site)},
                   [&](const RowReader& row) { oid = row.Double(0); });
    if (oid < 0) throw StoreError(session_.Name() + ": the site's schema is missing.");
    // A schema oid is an unsigned 32-bit value, so it fills the low half: an oid of 16400 gives
    // (class << 32) | 16400.
    return (kAdvisoryLockClass << 32) | static_cast<int64_t>(oid);
}

bool PgSiteLock::TryTake(std::string& holder) {
    const int64_t key = Key();
    bool locked = false;
    session_.Query("SELECT pg_try_advisory_lock(?)", {SqlParam(key)},
                   [&](const RowReader& row) { locked = row.Int(0) != 0; });
    // held_ reflects only the latest attempt.
    held_ = locked;
    if (locked) return true;
    // PostgreSQL shows a single bigint advisory lock in pg_locks as classid (high half), objid
    // (low half) and objsubid 1. When no row matches, `holder` stays as the caller passed it.
    session_.Query("SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
                   "WHERE l.locktype = 'advisory' AND l.granted AND l.classid = ? AND l.objid = ? AND "
                   "l.objsubid = 1",
                   {SqlParam(key >> 32), SqlParam(key & 0xFFFFFFFF)},
                   [&](const RowReader& row) { holder = std::string(row.Text(0)); });
    return false;
}

// A lock taken by a session the server ended went away with that session, so a dead socket means
// the lock is lost.
bool PgSiteLock::StillHeld() { return held_ && session_.Alive(); }

void PgSiteLock::Retake() {
    const auto now = std::chrono::steady_clock::now();
    if (now - lastAttempt_ < kRetakePause) throw StoreError(lastError_, lastErrorUnreachable_);
    lastAttempt_ = now;
    const bool reset = !session_.Alive();
    if (reset) session_.Reset();
    if (!session_.Connected()) {
        lastErrorUnreachable_ = true;
        lastError_ = session_.Name() + " cannot be reached: " + session_.LastMessage() + ".";
        throw StoreError(lastError_, true);
    }
    std::string holder;
    bool locked = false;
    try {
        if (reset) session_.SetSearchPath();
        locked = TryTake(holder);
    } catch (const StoreError& e) {
        // The error is remembered, so that retries inside the pause repeat it with the same
        // unreachable flag.
        lastErrorUnreachable_ = e.Unreachable();
        lastError_ = e.what();
        throw;
    }
    if (!locked) {
        // Said as a store that cannot be reached: the rows wait, nothing is dropped.
        lastErrorUnreachable_ = true;
        lastError_ = RetakeRefusal(holder, session_.Name());
        throw StoreError(lastError_, true);
    }
    // A success clears the pause, so the next loss retries at once.
    lastAttempt_ = {};
}

// For "ombrixview 4242@box" the pid is "4242" and the host is "box". Without '@' the whole rest is
// the pid and the host is empty. Any other name counts as another program.
Problem LockRefusal(const std::string& holder, const std::string& site) {
    // Our sessions name themselves "ombrixview PID@HOST".
    const std::string prefix = "ombrixview ";
    if (holder.rfind(prefix, 0) != 0) return Problem(ProblemCode::LockHeldByOtherProgram, {site, ""});
    const std::string rest = holder.substr(prefix.size());
    const size_t at = rest.find('@');
    const std::string pid = rest.substr(0, at);
    const std::string host = at == std::string::npos ? std::string() : rest.substr(at + 1);
    return Problem(ProblemCode::LockHeldByOtherCopy, {pid, host, site, ""});
}

std::string RetakeRefusal(const std::string& holder, const std::string& site) {
    const Problem refusal = LockRefusal(holder, site);
    const std::string other =
        refusal.code == ProblemCode::LockHeldByOtherProgram
            ? "another program"
            : "another copy of ombrixview (process " + refusal.Field(0) +
                  (refusal.Field(1).empty() ? "" : " on " + refusal.Field(1)) + ")";
    return other + " took " + site +
           " while the server was away; this program does not write into it beside another, and its rows "
           "wait in memory until the site is free again.";
}

void CheckRunSiteLock(const PgConnection& writer) {
    HeldSiteLock& held = Held();
    const std::lock_guard<std::mutex> guard(held.mutex);
    const std::shared_ptr<PgConnection> holder = held.holder.lock();
    // Nothing to check when no lock is recorded, or when the writer itself carries it.
    if (!holder || holder.get() == &writer) return;
    const StoreLocation& a = holder->Location();
    const StoreLocation& b = writer.Location();
    if (a.server != b.server || a.site != b.site) return;
    // The mutex stays held through Retake, so concurrent checks on other threads wait for one
    // retake rather than racing.
    if (!holder->SiteLock().StillHeld()) holder->SiteLock().Retake();
}

void HoldSiteLockForWrites(const std::shared_ptr<Connection>& site) {
    HeldSiteLock& held = Held();
    const std::lock_guard<std::mutex> guard(held.mutex);
    // For a connection that is not a PgConnection the cast yields null, which clears the record.
    held.holder = std::dynamic_pointer_cast<PgConnection>(site);
}

std::shared_ptr<Connection> LockSite(const StoreLocation& location, Problem& refusal) {
    try {
        // A fresh writer connection, not one from the pool; it holds the lock for as long as it
        // lives.
        auto connection = std::make_shared<PgConnection>(location);
        connection->Open();
        std::string holder;
        if (connection->SiteLock().TryTake(holder)) return connection;
        refusal = LockRefusal(holder, connection->Name());
        return nullptr;
    } catch (const StoreError& e) {
        refusal = e.What();
        return nullptr;
    }
}

}  // namespace ombrix
