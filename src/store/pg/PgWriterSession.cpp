/*
 * Lets several table objects share one PgConnection through handles of their own while keeping
 * their write batches apart. Each handle call opens a Use, which takes the session for the calling
 * thread: it waits for other threads and nests on the same one. On leaving, the Use records
 * whether a transaction is now open and which handle opened it. Commit, Rollback and InTransaction
 * act only for the handle recorded as the batch's owner. The session connects on the first Handle
 * and renews the connection for each later one.
 */
#include "store/pg/PgWriterSession.h"

#include "store/StoreError.h"
#include "store/pg/PgConnection.h"

namespace ombrix {

// A table object's connection: every call goes to the shared session inside a Use.
class PgWriterHandle final : public Connection {
public:
    PgWriterHandle(std::shared_ptr<PgWriterSession> session, PgConnection& db)
        : session_(std::move(session)), db_(db) {}
    // Destroying a handle rolls back only a batch that handle owns; a batch begun by another
    // handle stays open.
    ~PgWriterHandle() override { Rollback(); }

    const std::string& Name() const override { return db_.Name(); }
    void Query(const std::string& sql, const std::vector<SqlParam>& params,
               const std::function<void(const RowReader&)>& row) override {
        // Uses the Read kind, which passes while another handle of the same thread has a batch
        // open, so this read sees that batch's rows.
        Use use(*this, Kind::Read);
        db_.Query(sql, params, row);
    }
    int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params) override {
        Use use(*this, Kind::Write);
        return db_.Execute(sql, params);
    }
    int64_t Insert(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<SqlParam>& values) override {
        Use use(*this, Kind::Write);
        return db_.Insert(table, columns, values);
    }
    std::vector<int64_t> WriteAll(const std::vector<Write>& writes) override {
        Use use(*this, Kind::Write);
        return db_.WriteAll(writes);
    }
    std::vector<int64_t> WriteAllAndQuery(const std::vector<Write>& writes, const std::string& sql,
                                          const std::vector<SqlParam>& params,
                                          const std::function<void(const RowReader&)>& row) override {
        Use use(*this, Kind::Write);
        return db_.WriteAllAndQuery(writes, sql, params, row);
    }
    std::vector<int64_t> WriteAllAndCommit(const std::vector<Write>& writes) override {
        Use use(*this, Kind::Write);
        return db_.WriteAllAndCommit(writes);
    }
    void Begin() override {
        Use use(*this, Kind::Write);
        db_.Begin();
    }
    void Commit() override {
        Use use(*this, Kind::Write);
        // A handle without an open batch of its own commits nothing, so it cannot end another
        // handle's batch.
        if (session_->Owns(this)) db_.Commit();
    }
    void Rollback() noexcept override {
        try {
            // Uses the Read kind so that rolling back never trips the refusal of writes during
            // another handle's batch.
            Use use(*this, Kind::Read);
            if (session_->Owns(this)) db_.Rollback();
        } catch (const StoreError&) {
            // Another thread kept the session: this handle began nothing that is open.
        }
    }
    bool InTransaction() const override {
        // Use takes a non-const handle, but the call changes only the session's state.
        Use use(const_cast<PgWriterHandle&>(*this), Kind::Read);
        return session_->Owns(this) && db_.InTransaction();
    }
    void PrepareTable(const std::string& table, const std::vector<ColumnInfo>& columns) override {
        Use use(*this, Kind::Write);
        db_.PrepareTable(table, columns);
    }
    void EnsureIndexes() override {
        Use use(*this, Kind::Write);
        db_.EnsureIndexes();
    }
    void AfterCopy(const std::string& table) override {
        Use use(*this, Kind::Write);
        db_.AfterCopy(table);
    }
    bool HasTable(const std::string& table) override {
        Use use(*this, Kind::Read);
        return db_.HasTable(table);
    }

private:
    using Kind = PgWriterSession::Kind;
    // A call, with the batch's owner noted when it ends.
    class Use {
    public:
        // The session is taken in the member initializer. Members are destroyed after the
        // destructor body, so NoteTransaction in ~Use runs while use_ still holds the session.
        Use(PgWriterHandle& handle, Kind kind) : handle_(handle), use_(*handle.session_, &handle, kind) {}
        ~Use() { handle_.session_->NoteTransaction(&handle_); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        PgWriterHandle& handle_;
        PgWriterSession::Use use_;
    };

    std::shared_ptr<PgWriterSession> session_;
    PgConnection& db_;
};

PgWriterSession::PgWriterSession(StoreLocation location) : location_(std::move(location)) {}

PgWriterSession::~PgWriterSession() = default;

// Runs a Use with no handle: while a batch is open, only that batch's thread passes the wait. Open
// runs before connection_ is set, so a failed connect leaves the session unconnected for the next
// try.
std::shared_ptr<Connection> PgWriterSession::Handle() {
    Use use(*this, nullptr, Kind::Read);
    if (!connection_) {
        auto connection = std::make_unique<PgConnection>(location_);
        connection->Open();
        connection_ = std::move(connection);
    } else {
        // A new table object checks the site's layout afresh, as on a session of its own.
        connection_->Renew();
    }
    // Each handle holds a shared_ptr to the session, so the session lives as long as the last
    // handle; shared_from_this requires the session itself to be owned by a shared_ptr.
    return std::make_shared<PgWriterHandle>(shared_from_this(), *connection_);
}

PgWriterSession::Use::Use(PgWriterSession& session, const void* handle, Kind kind) : session_(session) {
    const std::thread::id me = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(session.mutex_);
    // The wait ends when no other thread is inside and one of these holds: no batch is open, the
    // batch is this handle's, or the batch was begun on this thread. A recorded owner whose
    // connection is no longer in a transaction is cleared first, so an ended batch blocks nobody.
    const auto free = [&] {
        if (session.depth_ > 0 && session.user_ != me) return false;
        // No other thread is inside: the batch's state may be read.
        if (session.batchOwner_ && session.connection_ && !session.connection_->InTransaction()) {
            session.batchOwner_ = nullptr;
        }
        return session.batchOwner_ == nullptr || session.batchOwner_ == handle || session.batchThread_ == me;
    };
    // wait_for re-runs free on every wake and returns its last result, so false means kWriterWait
    // (30 s) passed with the session still taken.
    if (!session.freed_.wait_for(lock, kWriterWait, free)) {
        throw StoreError(DescribeSite(session.location_) + ": the writer session stayed busy with another thread's "
                         "work for " + std::to_string(kWriterWait.count()) + " s.");
    }
    // The same thread with another handle's batch open: reads pass, but a write is refused rather
    // than mixed into that batch.
    if (kind == Kind::Write && session.batchOwner_ && session.batchOwner_ != handle) {
        throw StoreError(DescribeSite(session.location_) +
                         ": a table object wrote while another's write batch was open on the same thread.");
    }
    // depth_ counts this thread's nested Uses, and only the outermost exit frees the session.
    session.user_ = me;
    ++session.depth_;
}

PgWriterSession::Use::~Use() {
    const std::lock_guard<std::mutex> guard(session_.mutex_);
    // The last nested exit clears the user and wakes the waiting threads so they re-run their
    // check.
    if (--session_.depth_ == 0) {
        session_.user_ = {};
        session_.freed_.notify_all();
    }
}

// Runs while the calling Use still holds the session. The first handle seen after a transaction
// opens becomes its owner, with its thread; the owner is kept while the transaction stays open and
// cleared once none is open.
void PgWriterSession::NoteTransaction(const void* handle) {
    const std::lock_guard<std::mutex> guard(mutex_);
    const bool open = connection_ && connection_->InTransaction();
    if (open && batchOwner_ == nullptr) {
        batchOwner_ = handle;
        batchThread_ = std::this_thread::get_id();
    } else if (!open) {
        batchOwner_ = nullptr;
    }
}

// Reads batchOwner_ without the mutex; callers are inside a Use, which keeps other threads out.
bool PgWriterSession::Owns(const void* handle) const { return batchOwner_ == handle; }

}  // namespace ombrix
