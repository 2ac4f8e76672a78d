#pragma once
// FaultyStore: a StoreBackend for tests that wraps a real one (the SQLite file of the test's
// folder, say) and whose connections wrap the real ones. On command it behaves as a store
// whose server misbehaves:
//  - Fail: every statement (BEGIN and COMMIT included) throws StoreError(..., unreachable
//    = true), as when the server is gone; nothing of it is stored, and a transaction that
//    was open on the connection is lost with it;
//  - Stall: statements wait at their start until Release() or until `limit` has passed,
//    then go on, or fail as above when told so;
//  - LoseNextCommitAnswer: the next Commit or WriteAllAndCommit is carried out for real,
//    then throws an unreachable StoreError, as when the connection closes after COMMIT.
// A command may name a table: it then concerns only the connections of that table's table
// objects (a connection learns its table from PrepareTable, which CRecordset::Open calls);
// an empty name concerns every connection.
//
// Thread: commands and reads from any thread; each connection is used like any other
// (one thread at a time). A stalled statement waits on the store's condition, holding no
// lock of its own.
// Ownership: the connections share the store's state; they may outlive the store.

#include <chrono>
#include <memory>
#include <string>

#include "store/StoreBackend.h"

namespace ombrix::testing {

class FaultyStore final : public StoreBackend {
public:
    explicit FaultyStore(std::shared_ptr<StoreBackend> real);
    ~FaultyStore() override;
    FaultyStore(const FaultyStore&) = delete;
    FaultyStore& operator=(const FaultyStore&) = delete;

    // From now on every statement fails (of `table`'s connections only, when named).
    void Fail(const std::string& table = {});
    // Statements run again; a stall ends as Release() ends it.
    void Recover();
    // Statements that start from now on (of `table`'s connections only, when named) wait
    // until Release() or until `limit` has passed; then they go on, or fail when `thenFail`.
    void Stall(const std::string& table, std::chrono::milliseconds limit, bool thenFail);
    void Release();
    // Waits until a statement waits in the stall; false when none did within `limit`.
    bool WaitUntilStalled(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // The next commit (of `table`'s connections only, when named) is carried out and then
    // throws an unreachable StoreError.
    void LoseNextCommitAnswer(const std::string& table = {});
    // The commits whose answer was lost so far.
    int LostAnswers() const;
    // TakesConcurrentWriters answers `concurrent` from now on instead of the wrapped store.
    void SetTakesConcurrentWriters(bool concurrent);

    std::shared_ptr<Connection> Open() override;
    std::shared_ptr<Connection> OpenReader(std::chrono::milliseconds wait) override;
    bool LendsReaderSessions() const override;
    std::unique_ptr<DatabaseLock> Lock(Problem& refusal) override;
    std::string Describe() const override;
    std::string SnapshotAnchor() const override;
    bool TakesConcurrentWriters() const override;

    struct Faults;  // shared with the connections (FaultyStore.cpp)

private:
    std::shared_ptr<StoreBackend> real_;
    std::shared_ptr<Faults> faults_;
};

}  // namespace ombrix::testing
