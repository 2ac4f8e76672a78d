/*
 * Supplies the file implementation of StoreBackend and the process-wide default store. FileBackend
 * hands its path to the SQLite connection, reader and lock helpers, and reports that writers must
 * wait for each other. One mutex guards the default slot, which holds the backend that
 * SetDefaultStore last set, or a file backend made on first demand.
 */
#include "store/StoreBackend.h"

#include <mutex>

#include "store/Connection.h"
#include "store/DatabaseLock.h"
#include "store/StoreError.h"

namespace ombrix {
namespace {

class FileBackend final : public StoreBackend {
public:
    explicit FileBackend(std::string file) : file_(std::move(file)) {}

    std::shared_ptr<Connection> Open() override { return OpenSqliteConnection(file_); }
    // The wait is unused here: the file reader is opened at once.
    std::shared_ptr<Connection> OpenReader(std::chrono::milliseconds) override { return OpenSqliteReader(file_); }
    std::unique_ptr<DatabaseLock> Lock(Problem& refusal) override { return DatabaseLock::Acquire(file_, refusal); }
    std::string Describe() const override { return "the database file " + file_; }
    std::string SnapshotAnchor() const override { return file_; }
    bool TakesConcurrentWriters() const override { return false; }

private:
    std::string file_;
};

struct DefaultSlot {
    std::mutex mutex;
    std::shared_ptr<StoreBackend> store;
};

DefaultSlot& Slot() {
    static DefaultSlot slot;
    return slot;
}

}  // namespace

// This base version refuses, so a backend that does not override it offers no read-only
// connection.
std::shared_ptr<Connection> StoreBackend::OpenReader(std::chrono::milliseconds) {
    throw StoreError(Describe() + " cannot be read without writing.");
}

std::shared_ptr<StoreBackend> MakeFileBackend(const std::string& file) { return std::make_shared<FileBackend>(file); }

void SetDefaultStore(std::shared_ptr<StoreBackend> store) {
    DefaultSlot& slot = Slot();
    const std::lock_guard<std::mutex> guard(slot.mutex);
    slot.store = std::move(store);
}

std::shared_ptr<StoreBackend> DefaultStoreShared() {
    DefaultSlot& slot = Slot();
    const std::lock_guard<std::mutex> guard(slot.mutex);
    // If nothing was set, the first caller installs the default file backend under the same lock,
    // so threads asking at once share one object.
    if (!slot.store) slot.store = MakeFileBackend();
    return slot.store;
}

// The reference lives only while some holder keeps the backend; a later SetDefaultStore drops the
// slot's share.
StoreBackend& DefaultStore() { return *DefaultStoreShared(); }

}  // namespace ombrix
