#include "store/HistoryQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "store/Recordset.h"
#include "store/SkippedRows.h"
#include "store/StoreError.h"
#include "store/StoreReader.h"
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

CHistoryQueries::CHistoryQueries() = default;

CHistoryQueries::~CHistoryQueries() { Close(); }

void CHistoryQueries::Open() {
    if (conn_) throw StoreError(conn_->Name() + ": the history look-ups are already open.");
    std::shared_ptr<StoreBackend> store = DefaultStoreShared();
    auto conn = store->Open();
    // Creates the tables of a new store and checks the tables the look-ups read.
    PrepareTables(*conn, false);
    conn->EnsureIndexes();
    conn_ = std::move(conn);
    // On a server a look-up reads on a reader session lent for it; the file's look-ups
    // read on the connection above, whose page cache the next look-up finds warm.
    if (store->LendsReaderSessions()) lender_ = std::move(store);
}

void CHistoryQueries::Open(const StoreReader& reader) {
    if (conn_) throw StoreError(conn_->Name() + ": the history look-ups are already open.");
    PrepareTables(*reader.Shared(), true);
    conn_ = reader.Shared();
}

void CHistoryQueries::PrepareTables(Connection& db, bool readOnly) {
    CRecordset_TrafficPath path;
    CRecordset_VisitSite visit;
    CRecordset_TrafficStatistic statistic;
    db.PrepareTable(path.TableName(), path.Columns());
    db.PrepareTable(visit.TableName(), visit.Columns());
    db.PrepareTable(statistic.TableName(), statistic.Columns());
    CRecordset_TrafficPath6 path6;
    CRecordset_VisitSite6 visit6;
    hasPath6_ = !readOnly || db.HasTable(path6.TableName());
    hasVisit6_ = !readOnly || db.HasTable(visit6.TableName());
    if (hasPath6_) db.PrepareTable(path6.TableName(), path6.Columns());
    if (hasVisit6_) db.PrepareTable(visit6.TableName(), visit6.Columns());
}

void CHistoryQueries::Close() {
    conn_.reset();
    lender_.reset();
    hasPath6_ = hasVisit6_ = true;
}

class CHistoryQueries::Lent {
public:
    explicit Lent(CHistoryQueries& queries) : queries_(queries) {
        if (!queries.conn_) throw StoreError("The history look-ups are not open.");
        if (queries.lender_) queries.lent_ = OpenStoreReader(*queries.lender_);
    }
    ~Lent() { queries_.lent_.reset(); }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

private:
    CHistoryQueries& queries_;
};

void CHistoryQueries::Look(const std::string& sql, const std::vector<SqlParam>& params,
                           const std::function<void(const RowReader&)>& row) {
    (lent_ ? lent_->Db() : *conn_).Query(sql, params, row);
}

std::vector<double> CHistoryQueries::DistinctDown(const char* table, const char* whereEq, const std::string& value) {
    if (!conn_) throw StoreError("The history look-ups are not open.");
    // Each value is the largest below the one before: an index probe per value, all in
    // one query. Table and column names are the program's own constants; values are bound.
    const std::string eq = whereEq ? std::string(" AND \"") + whereEq + "\" = ?" : std::string();
    const std::string sql = std::string("WITH RECURSIVE d(v) AS (SELECT max(\"BeginTime\") FROM \"") + table +
                            "\" WHERE 1 = 1" + eq + " UNION ALL SELECT (SELECT max(\"BeginTime\") FROM \"" + table +
                            "\" WHERE \"BeginTime\" < d.v" + eq + ") FROM d WHERE d.v IS NOT NULL) " +
                            "SELECT v FROM d WHERE v IS NOT NULL";
    std::vector<SqlParam> params;
    if (whereEq) params = {SqlParam(value), SqlParam(value)};
    std::vector<double> out;
    Look(sql, params, [&](const RowReader& row) { out.push_back(row.Double(0)); });
    return out;
}

// The distinct BeginTime values (with an address: of rows from, to or counted for it),
// newest first, as entries: run starts, or their calendar days.
std::vector<DateTime> CHistoryQueries::Distinct(const char* table, const std::string& address,
                                                bool byDay) {
    std::vector<double> values;
    if (address.empty()) {
        values = DistinctDown(table, nullptr, {});
    } else {
        // The IPv6 tables also name the host (HostIP) that their rows were counted for.
        const bool hasHost = std::string_view(table).ends_with('6');
        for (const char* column : {"SourceIP", "DestinationIP", "HostIP"}) {
            if (!hasHost && std::string_view(column) == "HostIP") continue;
            const std::vector<double> more = DistinctDown(table, column, address);
            values.insert(values.end(), more.begin(), more.end());
        }
    }
    std::vector<DateTime> out;
    for (const double found : values) {
        if (!StoredDateInRange(found)) {
            // A damaged row's value: passed over. (NaN is never found on the file: SQLite
            // stores it as empty.)
            ReportSkippedRow(conn_->Name(), table, "BeginTime", StoredNumberText(found), 0);
            continue;
        }
        out.push_back(byDay ? DayOf(DateTime(found)) : DateTime(found));
    }
    return Merged(std::move(out), {});
}

std::vector<DateTime> CHistoryQueries::RunStarts(const std::string& address) {
    const Lent lent(*this);
    if (!hasPath6_) return Distinct("TrafficPath", address, false);
    return Merged(Distinct("TrafficPath", address, false), Distinct("TrafficPath6", address, false));
}

std::vector<DateTime> CHistoryQueries::VisitDays(const std::string& address) {
    const Lent lent(*this);
    if (!hasVisit6_) return Distinct("VisitSite", address, true);
    return Merged(Distinct("VisitSite", address, true), Distinct("VisitSite6", address, true));
}

std::vector<DateTime> CHistoryQueries::StatisticDays() {
    const Lent lent(*this);
    return Distinct("TrafficStatistic", {}, true);
}

std::vector<std::string> CHistoryQueries::StatisticHosts(DateTime from, DateTime to) {
    const Lent lent(*this);
    const char* sql =
        "SELECT DISTINCT \"IP\" FROM \"TrafficStatistic\" WHERE \"BeginTime\" >= ? AND "
        "\"BeginTime\" <= ? ORDER BY \"IP\" DESC";
    std::vector<std::string> out;
    Look(sql, {SqlParam(from.Days()), SqlParam(to.Days())},
         [&](const RowReader& row) { out.emplace_back(row.Text(0)); });
    return out;
}

}  // namespace ombrix
