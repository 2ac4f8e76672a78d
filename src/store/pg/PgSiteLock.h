#pragma once
// The site's lock: one program at a time writes into a site. It is a session-level
// advisory lock of the server (key: this program's class, then the oid of the site's
// schema), held by one connection of the writing program for its run (LockSite and
// HoldSiteLockForWrites, store/ServerStore.h, are defined in PgSiteLock.cpp). When the
// server restarts the lock goes with the session; the program's other connections to the
// site check it before each write and take it again on a new session, or, when another
// program took the site meanwhile, refuse to write (the rows wait) until it is free.
//
// Ownership: a PgSiteLock is a member of its connection (store/pg/PgConnection.h), over
// that connection's session and layout; the session's thread. The run's lock holder is
// kept per process under a mutex: CheckRunSiteLock may be called from any thread.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/Problem.h"

namespace ombrix {

class PgConnection;
class PgLayout;
class PgSession;

// The first half of the keys of this program's advisory locks ("ombr").
inline constexpr int64_t kAdvisoryLockClass = 0x6F6D6272;
// The transaction lock under which a site's layout is created or completed.
inline constexpr int64_t kLayoutLockKey = (kAdvisoryLockClass << 32) | 0xFFFFFFFFLL;

class PgSiteLock {
public:
    PgSiteLock(PgSession& session, PgLayout& layout) : session_(session), layout_(layout) {}

    // Takes the lock for the life of the session; false when another session holds it,
    // with `holder` naming that session's program when it can. Throws StoreError.
    bool TryTake(std::string& holder);
    // True while the session that took the lock still holds it. A session the server
    // ended shows on its socket, without a round trip.
    bool StillHeld();
    // Takes the lock again on a new session. Throws StoreError that counts as an
    // unreachable store when the server cannot be reached (attempts a few seconds apart)
    // or another program holds the lock now.
    void Retake();

private:
    int64_t Key();

    PgSession& session_;
    PgLayout& layout_;
    bool held_ = false;
    std::chrono::steady_clock::time_point lastAttempt_{};
    std::string lastError_;
    bool lastErrorUnreachable_ = true;
};

// The refusal when another session holds a site's lock; `holder` is that session's
// application name ("ombrixview PID@HOST" when it is this program), `site` the site's
// name for messages.
Problem LockRefusal(const std::string& holder, const std::string& site);
// The sentence when another session took the site while the server was away (the lock was
// this program's before): the run's writes wait as for an unreachable server.
std::string RetakeRefusal(const std::string& holder, const std::string& site);

// Before a write of `writer`: when this process holds the run's lock on the writer's site
// through another connection and that connection's session lost it, takes it again or
// throws (PgSiteLock::Retake). Nothing when the process holds no lock on that site.
void CheckRunSiteLock(const PgConnection& writer);

}  // namespace ombrix
