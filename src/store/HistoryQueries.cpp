#include "store/HistoryQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "store/Recordset.h"
#include "store/SkippedRows.h"
#include "store/StoreError.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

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
    if (conn_) throw StoreError(conn_->Name() + ": the history look-ups are already open.");
    auto conn = OpenConnection(CRecordset::kDatabaseFile);
    // Creates the tables of a new store and checks the tables the look-ups read.
    CRecordset_TrafficPath path;
    CRecordset_VisitSite visit;
    CRecordset_TrafficStatistic statistic;
    conn->PrepareTable(path.TableName(), path.Columns());
    conn->PrepareTable(visit.TableName(), visit.Columns());
    conn->PrepareTable(statistic.TableName(), statistic.Columns());
    CRecordset_TrafficPath6 path6;
    CRecordset_VisitSite6 visit6;
    conn->PrepareTable(path6.TableName(), path6.Columns());
    conn->PrepareTable(visit6.TableName(), visit6.Columns());
    conn->EnsureIndexes();
    conn_ = std::move(conn);
}

void CHistoryQueries::Close() { conn_.reset(); }

bool CHistoryQueries::MaxBelow(const char* table, const char* column, const char* whereEq,
                               const std::string& value, double below, double* out) {
    if (!conn_) throw StoreError("The history look-ups are not open.");
    // Table and column names are the program's own constants; values are bound.
    std::string sql = std::string("SELECT max(\"") + column + "\") FROM \"" + table + "\" WHERE \"" +
                      column + "\" < ?";
    std::vector<SqlParam> params{SqlParam(below)};
    if (whereEq) {
        sql += std::string(" AND \"") + whereEq + "\" = ?";
        params.emplace_back(value);
    }
    const double none = std::numeric_limits<double>::quiet_NaN();
    *out = conn_->QueryNumber(sql, params, none);
    return !std::isnan(*out);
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
            ReportSkippedRow(conn_->Name(), table, "BeginTime", StoredNumberText(found), 0);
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
    if (!conn_) throw StoreError("The history look-ups are not open.");
    const char* sql =
        "SELECT DISTINCT \"IP\" FROM \"TrafficStatistic\" WHERE \"BeginTime\" >= ? AND "
        "\"BeginTime\" <= ? ORDER BY \"IP\" DESC";
    std::vector<std::string> out;
    conn_->Query(sql, {SqlParam(from.Days()), SqlParam(to.Days())},
                 [&](const RowReader& row) { out.emplace_back(row.Text(0)); });
    return out;
}

}  // namespace ombrix
