#pragma once
// Look-ups of the history windows that would otherwise walk whole log tables: the distinct
// run starts of TrafficPath, the distinct days of VisitSite and TrafficStatistic, and the
// hosts of one day. Each yields its entries directly, newest (or highest) first, from an
// index probe per distinct value, all probes of a list in one query, so the windows open
// quickly on a year of history (on a server too).
//
// Entries are distinct: a run or day whose rows are not one block in row order still
// gives one entry. Days are calendar days of the local date-time values.
//
// Connection: Open prepares the store of CRecordset::kDatabaseFile (resolved at Open) on a
// connection that the object holds, like a table object, and the look-ups read on it; on
// a server each look-up reads on a reader session borrowed for it (store/StoreReader.h),
// so that a long look-up over a year of rows waits as long as a reader does.
// Open(reader) reads on that reader instead. Thread: one thread at a time (the UI thread).
// Errors throw StoreError.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "store/Connection.h"

namespace ombrix {

class StoreBackend;
class StoreReader;

class CHistoryQueries {
public:
    CHistoryQueries();
    ~CHistoryQueries();
    CHistoryQueries(const CHistoryQueries&) = delete;
    CHistoryQueries& operator=(const CHistoryQueries&) = delete;

    // Connects and prepares the file as a table object does (tables created when missing,
    // the indexes of the look-ups below created when an older file lacks them).
    void Open();
    // The same on a reader (store/StoreReader.h): nothing is created; a store of an older
    // version without TrafficPath6 or VisitSite6 gives the entries of the other tables.
    // Use it on the reader's thread.
    void Open(const StoreReader& reader);
    bool IsOpen() const { return conn_ != nullptr; }
    void Close();

    // Distinct TrafficPath and TrafficPath6 BeginTime values, newest first; with a non-empty address only
    // those of paths whose source or destination is that address.
    std::vector<DateTime> RunStarts(const std::string& address = {});
    // Distinct calendar days (as midnight) of VisitSite and VisitSite6 BeginTime, newest first; with a
    // non-empty address only those of visits from or to that address.
    std::vector<DateTime> VisitDays(const std::string& address = {});
    // Distinct calendar days (as midnight) of TrafficStatistic.BeginTime, newest first.
    std::vector<DateTime> StatisticDays();
    // Distinct TrafficStatistic.IP values of the rows whose BeginTime lies from `from` to
    // `to` inclusive, in descending text order.
    std::vector<std::string> StatisticHosts(DateTime from, DateTime to);

private:
    // Prepares the tables the look-ups read on `db`. `readOnly`: nothing is created, and
    // the IPv6 tables an older store lacks are left out (hasPath6_, hasVisit6_).
    void PrepareTables(Connection& db, bool readOnly);
    // A reader borrowed for one look-up (its queries), when the object borrows them.
    class Lent;
    // Runs a look-up's query on the reader: the one given to Open, or the one lent for it.
    void Look(const std::string& sql, const std::vector<SqlParam>& params,
              const std::function<void(const RowReader&)>& row);
    // The distinct BeginTime values of `table` (with `whereEq` = `value` when given),
    // largest first.
    std::vector<double> DistinctDown(const char* table, const char* whereEq, const std::string& value);
    std::vector<DateTime> Distinct(const char* table, const std::string& address, bool byDay);

    std::shared_ptr<Connection> conn_;
    // The store that lends a reader per look-up; null when opened on a reader.
    std::shared_ptr<StoreBackend> lender_;
    std::unique_ptr<StoreReader> lent_;
    // The IPv6 tables are read (a read-only look at an older store may lack them).
    bool hasPath6_ = true, hasVisit6_ = true;
};

}  // namespace ombrix
