#pragma once
// PgWriterSession: the one session on which a program's table objects read and write a
// site (store/SessionBudget.h), instead of a session per object. Each table object gets
// a handle of its own (a Connection); the handles share the session without mixing their
// transactions:
//  - a handle's write batch (Begin to Commit) is its own: InTransaction answers true only
//    to the handle that began it, and another handle's Begin or write meanwhile on the
//    same thread is refused (StoreError; two objects' batches on one thread never nest);
//  - a handle on another thread waits until the session is free and no other thread's
//    batch is open, at most kWriterWait, then throws StoreError;
//  - reads of another handle of the same thread run meanwhile (they see the open batch's
//    rows, as one thread's work should).
//
// Ownership: the site's backend (store/ServerStore.cpp) keeps it; handles share it, so it
// lives as long as the last of them. Thread: any, as above.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "store/ServerStore.h"

namespace ombrix {

class Connection;
class PgConnection;

class PgWriterSession : public std::enable_shared_from_this<PgWriterSession> {
public:
    // How long a handle of another thread waits for the session.
    static constexpr std::chrono::seconds kWriterWait{30};

    explicit PgWriterSession(StoreLocation location);
    ~PgWriterSession();
    PgWriterSession(const PgWriterSession&) = delete;
    PgWriterSession& operator=(const PgWriterSession&) = delete;

    // A handle for one table object; connects first when the session is not yet open.
    // Throws StoreError (unreachable) when the server cannot be reached.
    std::shared_ptr<Connection> Handle();

private:
    friend class PgWriterHandle;
    enum class Kind { Read, Write };
    // One call of `handle` on the session: waits until this thread may use it (see
    // above); `kind` Write is refused while another handle's batch of this thread is open.
    class Use {
    public:
        Use(PgWriterSession& session, const void* handle, Kind kind);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        PgWriterSession& session_;
    };
    // The handle whose batch is open, after a call of `handle` that may have begun or
    // ended one. REQUIRES: inside a Use.
    void NoteTransaction(const void* handle);
    bool Owns(const void* handle) const;

    StoreLocation location_;
    std::unique_ptr<PgConnection> connection_;  // null until connected
    std::mutex mutex_;
    std::condition_variable freed_;
    std::thread::id user_;          // the thread inside a call
    int depth_ = 0;                 // its calls, nested
    const void* batchOwner_ = nullptr;
    std::thread::id batchThread_;
};

}  // namespace ombrix
