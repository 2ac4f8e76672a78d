#pragma once
// StoreBackend: where the program keeps its history, as one object that the programs'
// start-up builds (src/app) and hands to whoever needs the store. The layers above ask it
// what they need (a connection, the run's writer lock, a name for messages, where the
// statistics snapshot lies, whether writers may work side by side) and never which
// database engine answers. A table of operations in libpcap's way: the file and a site on
// a server are two implementations; tests add one that fails, stalls or loses answers.
//
// Thread: Open and Lock may be called from any thread; the other calls are constant.

#include <chrono>
#include <memory>
#include <string>

#include "common/Problem.h"

namespace ombrix {

class Connection;
class DatabaseLock;

class StoreBackend {
public:
    virtual ~StoreBackend() = default;

    // A new connection to the program's database. Throws StoreError.
    virtual std::shared_ptr<Connection> Open() = 0;
    // A read-only connection that creates and upgrades nothing, for a reader
    // (store/StoreReader.h: use OpenStoreReader); a server's may wait up to `wait` for a
    // free reader session. Throws StoreError; this default refuses.
    virtual std::shared_ptr<Connection> OpenReader(std::chrono::milliseconds wait);
    // True when readers are sessions of a small set (a server's, store/SessionBudget.h):
    // borrow one for a piece of work and give it back, never keep it idle. The file's
    // readers cost nothing to keep.
    virtual bool LendsReaderSessions() const { return false; }
    // The run's writer lock, held until the object goes: no second program writes this
    // store meanwhile. Null with the reason in `refusal` when it is refused.
    virtual std::unique_ptr<DatabaseLock> Lock(Problem& refusal) = 0;
    // What messages name: "the database file F" or "the site S on the PostgreSQL server
    // HOST:PORT (database D)".
    virtual std::string Describe() const = 0;
    // A file whose folder holds the run's statistics snapshot (the snapshot's two files
    // lie beside it): every store has its own, so two runs never write one.
    virtual std::string SnapshotAnchor() const = 0;
    // True when a second connection may write while another writes (a server takes them
    // side by side); false when every writer waits for the others (the file).
    virtual bool TakesConcurrentWriters() const = 0;
};

// The database file `file` (relative paths resolve against the working folder at Open).
std::shared_ptr<StoreBackend> MakeFileBackend(const std::string& file = "Ombrix_DB.mdb");

// The store that table objects open when they are given none: set once at start by the
// program, before any table object opens; the working folder's database file until then.
void SetDefaultStore(std::shared_ptr<StoreBackend> store);
StoreBackend& DefaultStore();
std::shared_ptr<StoreBackend> DefaultStoreShared();

}  // namespace ombrix
