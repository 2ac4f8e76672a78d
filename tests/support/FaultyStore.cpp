/*
 * Every connection the wrapped backend opens is handed back inside a FaultyConnection, and all of
 * them share one Faults object with the store. The store's commands only set fields of Faults
 * under its mutex. Each connection asks Faults before a statement, through MustFail, whether to
 * wait or fail, and asks after a commit, through TakeCommitLoss, whether to throw. Stalls are
 * ended by bumping a generation number (stallNumber) and notifying `changed`. The same condition
 * also wakes WaitUntilStalled when a statement enters a stall.
 */
#include "FaultyStore.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "store/Connection.h"
#include "store/DatabaseLock.h"
#include "store/StoreError.h"

namespace ombrix::testing {

// Every field is read and written only under `mutex`. `changed` carries both kinds of news: a
// statement entering a stall, and a stall being ended.
struct FaultyStore::Faults {
    std::mutex mutex;
    std::condition_variable changed;
    bool failing = false;
    std::string failTable;
    bool stalling = false;
    std::string stallTable;
    std::chrono::milliseconds stallLimit{0};
    bool stallThenFail = false;
    unsigned stallNumber = 0;  // a new one for every Stall and Release
    int stalled = 0;           // statements waiting in the stall now
    bool loseCommit = false;
    std::string loseTable;
    int lostAnswers = 0;
    // While empty, TakesConcurrentWriters defers to the wrapped store.
    std::optional<bool> concurrent;

    // An empty target matches any table, even "" of a connection that has not yet had
    // PrepareTable. A named target never matches that "", for example target "TrafficPath" against
    // table "".
    static bool Concerns(const std::string& target, const std::string& table) {
        return target.empty() || target == table;
    }

    // Before a statement of a connection of `table`: waits out a stall; true when the
    // statement must fail.
    bool MustFail(const std::string& table) {
        std::unique_lock<std::mutex> lock(mutex);
        if (stalling && Concerns(stallTable, table)) {
            // Both values are copied on entry because Stall or Release may change them during the
            // wait. The wait ends once stallNumber differs from this copy, which happens on any
            // Release or on a new Stall.
            const unsigned number = stallNumber;
            const bool thenFail = stallThenFail;
            ++stalled;
            // Wakes WaitUntilStalled, which waits for `stalled` to become positive.
            changed.notify_all();
            // A timeout and a release are not told apart; either way the statement goes on to the
            // checks below.
            changed.wait_for(lock, stallLimit, [&] { return stallNumber != number; });
            --stalled;
            if (thenFail) return true;
        }
        // This is checked even after a stall that did not fail, so a statement released while Fail
        // is active still fails.
        return failing && Concerns(failTable, table);
    }

    // After a commit of a connection of `table`: true when its answer is to be lost.
    bool TakeCommitLoss(const std::string& table) {
        const std::lock_guard<std::mutex> lock(mutex);
        // The loss is one-shot. A commit of another table's connection leaves it armed, and only a
        // matching commit clears it.
        if (!loseCommit || !Concerns(loseTable, table)) return false;
        loseCommit = false;
        ++lostAnswers;
        return true;
    }
};

namespace {

// A real connection behind the store's faults.
class FaultyConnection final : public Connection {
public:
    FaultyConnection(std::shared_ptr<Connection> real, std::shared_ptr<FaultyStore::Faults> faults)
        : real_(std::move(real)), faults_(std::move(faults)) {}

    const std::string& Name() const override { return real_->Name(); }
    void Query(const std::string& sql, const std::vector<SqlParam>& params,
               const std::function<void(const RowReader&)>& row) override {
        Check();
        real_->Query(sql, params, row);
    }
    int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params) override {
        Check();
        return real_->Execute(sql, params);
    }
    int64_t Insert(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<SqlParam>& values) override {
        Check();
        return real_->Insert(table, columns, values);
    }
    std::vector<int64_t> WriteAll(const std::vector<Write>& writes) override {
        Check();
        return real_->WriteAll(writes);
    }
    std::vector<int64_t> WriteAllAndQuery(const std::vector<Write>& writes, const std::string& sql,
                                          const std::vector<SqlParam>& params,
                                          const std::function<void(const RowReader&)>& row) override {
        Check();
        return real_->WriteAllAndQuery(writes, sql, params, row);
    }
    std::vector<int64_t> WriteAllAndCommit(const std::vector<Write>& writes) override {
        Check();
        // The real commit completes before AfterCommit runs, so the rows are stored even when the
        // caller then sees an unreachable error.
        std::vector<int64_t> out = real_->WriteAllAndCommit(writes);
        AfterCommit();
        return out;
    }
    void Begin() override {
        Check();
        real_->Begin();
    }
    void Commit() override {
        Check();
        real_->Commit();
        AfterCommit();
    }
    // There is no Check here, so a caller can still roll back while faults are active.
    void Rollback() noexcept override { real_->Rollback(); }
    bool InTransaction() const override { return real_->InTransaction(); }
    void PrepareTable(const std::string& table, const std::vector<ColumnInfo>& columns) override {
        // The table is recorded before Check, so a named fault already applies to this
        // PrepareTable call.
        table_ = table;
        Check();
        real_->PrepareTable(table, columns);
    }
    // Table lookups bypass every fault.
    bool HasTable(const std::string& table) override { return real_->HasTable(table); }
    void EnsureIndexes() override {
        Check();
        real_->EnsureIndexes();
    }
    void AfterCopy(const std::string& table) override {
        Check();
        real_->AfterCopy(table);
    }

private:
    // Every statement method except Rollback, InTransaction, HasTable and Name passes through here
    // before touching the real connection.
    void Check() {
        if (!faults_->MustFail(table_)) return;
        // A gone server's session takes its open transaction with it.
        real_->Rollback();
        throw StoreError(Name() + " cannot be reached: the test took its server away.", true);
    }
    void AfterCommit() {
        if (faults_->TakeCommitLoss(table_)) {
            throw StoreError(Name() + " cannot be reached: the connection closed after COMMIT, before its answer.",
                             true);
        }
    }

    std::shared_ptr<Connection> real_;
    std::shared_ptr<FaultyStore::Faults> faults_;
    std::string table_;  // from PrepareTable
};

}  // namespace

FaultyStore::FaultyStore(std::shared_ptr<StoreBackend> real)
    : real_(std::move(real)), faults_(std::make_shared<Faults>()) {}

// Ends any stall, so statements of connections that outlive the store do not wait out their full
// limit.
FaultyStore::~FaultyStore() { Release(); }

void FaultyStore::Fail(const std::string& table) {
    const std::lock_guard<std::mutex> lock(faults_->mutex);
    faults_->failing = true;
    faults_->failTable = table;
}

void FaultyStore::Recover() {
    {
        const std::lock_guard<std::mutex> lock(faults_->mutex);
        faults_->failing = false;
    }
    // Called after the lock above is released, because Release takes the same mutex.
    Release();
}

void FaultyStore::Stall(const std::string& table, std::chrono::milliseconds limit, bool thenFail) {
    const std::lock_guard<std::mutex> lock(faults_->mutex);
    faults_->stalling = true;
    faults_->stallTable = table;
    faults_->stallLimit = limit;
    faults_->stallThenFail = thenFail;
    // Bumping the number also ends waits left from an earlier Stall, which then go on under their
    // own captured thenFail.
    ++faults_->stallNumber;
}

void FaultyStore::Release() {
    {
        const std::lock_guard<std::mutex> lock(faults_->mutex);
        faults_->stalling = false;
        ++faults_->stallNumber;
    }
    // Notifies after unlocking, so woken waiters can take the mutex at once.
    faults_->changed.notify_all();
}

bool FaultyStore::WaitUntilStalled(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(faults_->mutex);
    // Returns true at once if a statement is already waiting in the stall.
    return faults_->changed.wait_for(lock, limit, [&] { return faults_->stalled > 0; });
}

void FaultyStore::LoseNextCommitAnswer(const std::string& table) {
    const std::lock_guard<std::mutex> lock(faults_->mutex);
    faults_->loseCommit = true;
    faults_->loseTable = table;
}

int FaultyStore::LostAnswers() const {
    const std::lock_guard<std::mutex> lock(faults_->mutex);
    return faults_->lostAnswers;
}

void FaultyStore::SetTakesConcurrentWriters(bool concurrent) {
    const std::lock_guard<std::mutex> lock(faults_->mutex);
    faults_->concurrent = concurrent;
}

std::shared_ptr<Connection> FaultyStore::Open() {
    // Each connection gets the same shared Faults, so a command reaches every connection opened so
    // far.
    return std::make_shared<FaultyConnection>(real_->Open(), faults_);
}

bool FaultyStore::LendsReaderSessions() const { return real_->LendsReaderSessions(); }

std::shared_ptr<Connection> FaultyStore::OpenReader(std::chrono::milliseconds wait) {
    return std::make_shared<FaultyConnection>(real_->OpenReader(wait), faults_);
}

std::unique_ptr<DatabaseLock> FaultyStore::Lock(Problem& refusal) { return real_->Lock(refusal); }

std::string FaultyStore::Describe() const { return real_->Describe(); }

std::string FaultyStore::SnapshotAnchor() const { return real_->SnapshotAnchor(); }

bool FaultyStore::TakesConcurrentWriters() const {
    {
        const std::lock_guard<std::mutex> lock(faults_->mutex);
        // Once SetTakesConcurrentWriters has been called, its value always wins over the wrapped
        // store.
        if (faults_->concurrent) return *faults_->concurrent;
    }
    return real_->TakesConcurrentWriters();
}

}  // namespace ombrix::testing
