#include "store/HistoryQueries.h"

#include <cmath>
#include <limits>

#include "store/Recordset.h"
#include "store/SkippedRows.h"
#include "store/StoreError.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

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
    double bySource = 0, byDestination = 0;
    const bool source = MaxBelow(table, "BeginTime", "SourceIP", address, below, &bySource);
    const bool destination = MaxBelow(table, "BeginTime", "DestinationIP", address, below, &byDestination);
    if (!source && !destination) return false;
    *out = !source ? byDestination : !destination ? bySource : std::max(bySource, byDestination);
    return true;
}

// Each entry is one probe (two with an address) down the BeginTime order: the largest value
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
    return Distinct("TrafficPath", address, false);
}

std::vector<DateTime> CHistoryQueries::VisitDays(const std::string& address) {
    return Distinct("VisitSite", address, true);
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
