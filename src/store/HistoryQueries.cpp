#include "store/HistoryQueries.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string_view>

#include "store/Recordset.h"
#include "store/Schema.h"
#include "store/SkippedRows.h"
#include "store/StoreError.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

constexpr int kBusyTimeoutMs = 1000;

using StatementPtr = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// The values of both lists, newest first, each once.
std::vector<DateTime> Merged(std::vector<DateTime> a, const std::vector<DateTime>& b) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end(), [](DateTime x, DateTime y) { return x.Days() > y.Days(); });
    a.erase(std::unique(a.begin(), a.end(),
                        [](DateTime x, DateTime y) { return x.Days() == y.Days(); }),
            a.end());
    return a;
}

// Midnight of the calendar day of `t`.
DateTime DayOf(DateTime t) {
    const LocalTime l = t.ToLocal();
    return DateTime::FromParts(l.year, l.month, l.day);
}

}  // namespace

CHistoryQueries::~CHistoryQueries() { Close(); }

void CHistoryQueries::Open() {
    if (db_) throw StoreError(path_ + ": the history look-ups are already open.");
    path_ = CRecordset::kDatabaseFile;
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                   nullptr);
    if (rc != SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw StoreError(path_ + ": the database file cannot be opened: " + why + ".");
    }
    db_ = db;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    try {
        // Creates the tables of a new file and checks the tables the look-ups read.
        CRecordset_TrafficPath path;
        CRecordset_VisitSite visit;
        CRecordset_TrafficStatistic statistic;
        PrepareDatabase(db_, path_, path.TableName(), path.Columns());
        PrepareDatabase(db_, path_, visit.TableName(), visit.Columns());
        PrepareDatabase(db_, path_, statistic.TableName(), statistic.Columns());
        CRecordset_TrafficPath6 path6;
        CRecordset_VisitSite6 visit6;
        PrepareDatabase(db_, path_, path6.TableName(), path6.Columns());
        PrepareDatabase(db_, path_, visit6.TableName(), visit6.Columns());
        EnsureIndexes(db_, path_);
    } catch (...) {
        Close();
        throw;
    }
}

void CHistoryQueries::Close() {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool CHistoryQueries::MaxBelow(const char* table, const char* column, const char* whereEq,
                               const std::string& value, double below, double* out) {
    if (!db_) throw StoreError("The history look-ups are not open.");
    // Table and column names are the program's own constants; values are bound.
    std::string sql = std::string("SELECT max(\"") + column + "\") FROM \"" + table + "\" WHERE \"" +
                      column + "\" < ?1";
    if (whereEq) sql += std::string(" AND \"") + whereEq + "\" = ?2";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        throw StoreError(path_ + ": query failed: " + sqlite3_errmsg(db_));
    }
    StatementPtr stmt(raw, sqlite3_finalize);
    sqlite3_bind_double(raw, 1, below);
    if (whereEq) sqlite3_bind_text(raw, 2, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) throw StoreError(path_ + ": query failed: " + sqlite3_errmsg(db_));
    if (sqlite3_column_type(raw, 0) == SQLITE_NULL) return false;
    *out = sqlite3_column_double(raw, 0);
    return true;
}

bool CHistoryQueries::MaxBelowEither(const char* table, const std::string& address, double below,
                                     double* out) {
    if (address.empty()) return MaxBelow(table, "BeginTime", nullptr, {}, below, out);
    // The IPv6 tables also name the host (HostIP) that their rows were counted for.
    const bool hasHost = std::string_view(table).ends_with('6');
    bool any = false;
    for (const char* column : {"SourceIP", "DestinationIP", "HostIP"}) {
        if (!hasHost && std::string_view(column) == "HostIP") continue;
        double found = 0;
        if (!MaxBelow(table, "BeginTime", column, address, below, &found)) continue;
        *out = any ? std::max(*out, found) : found;
        any = true;
    }
    return any;
}

// Each entry is one probe (one per address column with an address) down the BeginTime order: the largest value
// below the previous entry, or below the previous entry's day.
std::vector<DateTime> CHistoryQueries::Distinct(const char* table, const std::string& address,
                                                bool byDay) {
    std::vector<DateTime> out;
    double below = std::numeric_limits<double>::infinity();
    double found = 0;
    while (MaxBelowEither(table, address, below, &found)) {
        if (!StoredDateInRange(found)) {
            // A damaged row's value: passed over, the probe goes on below it. (NaN is
            // never found: SQLite stores it as empty.)
            ReportSkippedRow(path_, table, "BeginTime", StoredNumberText(found), 0);
            below = found;
            continue;
        }
        const DateTime entry = byDay ? DayOf(DateTime(found)) : DateTime(found);
        out.push_back(entry);
        // A value that rounds into a later day than its own still moves the probe down.
        below = byDay ? std::min(entry.Days(), found) : found;
    }
    return out;
}

std::vector<DateTime> CHistoryQueries::RunStarts(const std::string& address) {
    return Merged(Distinct("TrafficPath", address, false), Distinct("TrafficPath6", address, false));
}

std::vector<DateTime> CHistoryQueries::VisitDays(const std::string& address) {
    return Merged(Distinct("VisitSite", address, true), Distinct("VisitSite6", address, true));
}

std::vector<DateTime> CHistoryQueries::StatisticDays() {
    return Distinct("TrafficStatistic", {}, true);
}

std::vector<std::string> CHistoryQueries::StatisticHosts(DateTime from, DateTime to) {
    if (!db_) throw StoreError("The history look-ups are not open.");
    const char* sql =
        "SELECT DISTINCT \"IP\" FROM \"TrafficStatistic\" WHERE \"BeginTime\" >= ?1 AND "
        "\"BeginTime\" <= ?2 ORDER BY \"IP\" DESC";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) {
        throw StoreError(path_ + ": query failed: " + sqlite3_errmsg(db_));
    }
    StatementPtr stmt(raw, sqlite3_finalize);
    sqlite3_bind_double(raw, 1, from.Days());
    sqlite3_bind_double(raw, 2, to.Days());
    std::vector<std::string> out;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        out.emplace_back(p ? p : "");
    }
    if (rc != SQLITE_DONE) throw StoreError(path_ + ": query failed: " + sqlite3_errmsg(db_));
    return out;
}

}  // namespace ombrix
