#pragma once
// StoreReader: a read-only look at the store, for work that reads history off the step's
// thread: the web page's threads, `ombrixview --export`, the history windows. It never
// takes the writer's lock, never creates or upgrades a table, and never writes; a store
// of an older version reads as what it holds (ask HasTable before reading an added table).
//
//     std::unique_ptr<StoreReader> reader = OpenStoreReader(DefaultStore());
//     CRecordset_VisitSite visits;              // any table object (store/Tables.h)
//     visits.m_strFilter = "[SourceIP]='192.168.0.7'";
//     visits.Open(*reader);                     // checks the table, runs the query
//     for (; !visits.IsEOF(); visits.MoveNext()) ...;
//     CHistoryQueries queries;                  // store/HistoryQueries.h
//     queries.Open(*reader);
//     std::vector<DateTime> days = queries.VisitDays();
//     if (reader->HasTable("VisitSite6")) ...;  // an older store lacks the added tables
//
// The database file: a connection of the reader's own, opened with SQLITE_OPEN_READONLY
// (a missing file is an error, not a new file); the writer's commits do not block it.
// A site on a PostgreSQL server: a session borrowed from the program's few reader
// sessions (store/SessionBudget.h), read-only on the server, waiting up to 30 s for a
// long query's answer (the step's writes wait 2 s). When all are lent, OpenStoreReader
// waits up to kReaderWait (10 s) for one, then throws StoreError; it never opens more.
//
// Thread: a reader and the objects opened on it are used by one thread at a time, never
// by two at once; open one reader per thread. Readers of different threads never share a
// session. The session goes back when the reader and every object opened on it have
// closed: keep a reader for one page, one export or one window's life, not longer.
// Errors: StoreError (its text names the store).

#include <memory>
#include <string>

#include "store/Connection.h"
#include "store/SessionBudget.h"
#include "store/StoreBackend.h"

namespace ombrix {

class StoreReader {
public:
    explicit StoreReader(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    // What messages name: the file, or the site and its server.
    const std::string& Name() const { return connection_->Name(); }
    // Whether the store holds `table` (e.g. "TrafficPath6", which older stores lack).
    bool HasTable(const std::string& table) { return connection_->HasTable(table); }
    // The read-only connection, for a query of one's own in the store's common SQL
    // (store/Connection.h: double-quoted names, '?' for every value). Writes throw.
    Connection& Db() { return *connection_; }
    // The same, for objects that keep it (CRecordset::Open, CHistoryQueries::Open).
    const std::shared_ptr<Connection>& Shared() const { return connection_; }

private:
    std::shared_ptr<Connection> connection_;
};

// A reader of `store` (DefaultStore() for the program's store). Throws StoreError when
// the store cannot be opened (a missing file, a server that cannot be reached) or every
// reader session stayed lent for `wait`.
std::unique_ptr<StoreReader> OpenStoreReader(StoreBackend& store, std::chrono::milliseconds wait = kReaderWait);

}  // namespace ombrix
