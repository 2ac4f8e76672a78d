// A row holding a value that its column cannot hold (a long beyond 32 bits, a date outside
// the years 100-9999) is read as if it were not there, in every kind of walk, and reported
// once; the rows around it are read as usual.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"
#include "store/HistoryQueries.h"
#include "store/SkippedRows.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

// Exec writes with sqlite directly into the same file the recordsets open
// (CRecordset::kDatabaseFile), so a test can store values the recordsets themselves would never
// write.
class DamagedRowsTest : public ::testing::Test {
protected:
    testing::TempDir dir_{true};  // the database file lands in the working folder

    static void Exec(const std::string& sql) {
        sqlite3* db = nullptr;
        // Each call opens and closes its own connection. On failure sqlite's message is printed,
        // and sqlite3_free accepts the null left on success.
        ASSERT_EQ(sqlite3_open(CRecordset::kDatabaseFile, &db), SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }
};

const DateTime kDay = DateTime::FromParts(2026, 5, 4, 9, 30, 0);

void Add(CRecordset_ViolationLog& rs) {
    rs.AddNew();
    rs.m_IP = "192.168.0.7";
    rs.m_Type = 1;
    rs.m_Speed = 10;
    rs.m_Time = 60;
    rs.m_BeginTime = kDay;
    rs.m_AlramTime = kDay;
    rs.Update();
}
void Add(CRecordset_OptionIPAlias& rs) {
    rs.AddNew();
    rs.m_IP = 0x0A000001;
    rs.m_Alias = "printer";
    rs.Update();
}
void Add(CRecordset_VisitSite& rs, DateTime begin = kDay) {
    rs.AddNew();
    rs.m_SourceIP = "192.168.0.7";
    rs.m_DestinationIP = "10.0.0.1";
    rs.m_HostName = "example.com";
    rs.m_AccCount = 3;
    rs.m_VisitTime = begin;
    rs.m_BeginTime = begin;
    rs.Update();
}
void Add(CRecordset_TrafficStatistic& rs, DateTime begin = kDay) {
    rs.AddNew();
    rs.m_IP = "192.168.0.7";
    rs.m_BeginTime = begin;
    rs.m_StepTime = kDay;
    rs.m_EndTime = kDay;
    rs.Update();
}

// Three rows; the middle one gets `value` in `column`. Every walk reads the other two.
template <class RS>
void ExpectSkipped(const std::string& table, const std::string& column, const std::string& value,
                   const std::function<void(const std::string&)>& exec) {
    SCOPED_TRACE(table + "." + column + " = " + value);
    std::vector<int32_t> all;
    {
        RS rs;
        rs.Open();
        // Three good rows, then a Requery so the walk sees them; all holds their IDs in ID order,
        // and all[1] is the one damaged.
        for (int i = 0; i < 3; ++i) Add(rs);
        rs.Requery();
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) all.push_back(rs.m_ID);
    }
    ASSERT_EQ(all.size(), 3u);
    // The value goes in as a bare SQL literal, so the column holds that number itself: 4294967296
    // is 2^32, one past what 32 bits can hold.
    exec("UPDATE \"" + table + "\" SET \"" + column + "\" = " + value + " WHERE \"ID\" = " +
         std::to_string(all[1]));
    // Compared with the count before the walks, since earlier calls in this process have already
    // raised it.
    const uint64_t skippedBefore = SkippedRowCount();
    ::testing::internal::CaptureStderr();
    RS rs;
    rs.Open();  // the first row is read at once
    struct Walk {
        const char* what;
        std::string filter, sort;
        bool backward;
    };
    // The four walks: forward and backward in ID order, by a sort, and under a filter that every
    // row passes.
    const Walk walks[] = {
        {"in ID order", "", "", false},
        {"backward", "", "", true},
        {"sorted (a list of IDs)", "", "[ID] DESC", false},
        {"filtered", "[ID]<>0", "", false},
    };
    for (const Walk& w : walks) {
        SCOPED_TRACE(w.what);
        rs.m_strFilter = w.filter;
        rs.m_strSort = w.sort;
        rs.Requery();
        ASSERT_NE(rs.GetRecordCount(), 0);
        std::vector<int32_t> ids;
        if (w.backward) {
            // Inserting at the front turns the backward walk into ascending order.
            for (rs.MoveLast(); !rs.IsBOF(); rs.MovePrev()) ids.insert(ids.begin(), rs.m_ID);
        } else {
            for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids.push_back(rs.m_ID);
        }
        // The DESC sort is reversed so every walk is compared with the same ascending pair.
        if (!w.sort.empty()) std::reverse(ids.begin(), ids.end());
        EXPECT_EQ(ids, (std::vector<int32_t>{all[0], all[2]}));
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_GT(SkippedRowCount(), skippedBefore);
    // Once, however often the row is passed over, naming the table, column and value.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("[" + table + "]"), std::string::npos) << said;
    EXPECT_NE(said.find("[" + column + "]"), std::string::npos) << said;
    // Empties the table so the next call with the same table starts with three fresh rows.
    exec("DELETE FROM \"" + table + "\"");
}

TEST_F(DamagedRowsTest, ARowWithAValueItsColumnCannotHoldIsSkippedAndReportedOnce) {
    ExpectSkipped<CRecordset_ViolationLog>("ViolationLog", "Time", "4294967296", Exec);
    ExpectSkipped<CRecordset_OptionIPAlias>("Option_IPAlias", "IP", "-8589934592", Exec);
    ExpectSkipped<CRecordset_VisitSite>("VisitSite", "AccCount", "9223372036854775807", Exec);
    ExpectSkipped<CRecordset_TrafficStatistic>("TrafficStatistic", "BeginTime", "3e6", Exec);
    ExpectSkipped<CRecordset_VisitSite>("VisitSite", "VisitTime", "-1e308", Exec);
    ExpectSkipped<CRecordset_ViolationLog>("ViolationLog", "BeginTime", "1e308", Exec);
}

// The date lists pass over damaged values and list every good one.
TEST_F(DamagedRowsTest, DateListsPassOverValuesOutsideTheCalendar) {
    // A second day, two days before kDay.
    const DateTime other = DateTime::FromParts(2026, 5, 2, 8, 0, 0);
    {
        CRecordset_VisitSite visit;
        CRecordset_TrafficStatistic statistic;
        CRecordset_TrafficPath path;
        visit.Open();
        statistic.Open();
        path.Open();
        // The update by ID 3 below relies on these being each table's first rows. The third row, a
        // second kDay row, is the one damaged, and row 1 keeps kDay in every list.
        for (const DateTime begin : {kDay, other, kDay}) {
            Add(visit, begin);
            Add(statistic, begin);
            path.AddNew();
            path.m_SourceIP = "192.168.0.7";
            path.m_DestinationIP = "10.0.0.1";
            path.m_AccBytes = 5;
            path.m_BeginTime = begin;
            path.Update();
        }
    }
    // The same row is damaged again with each value in turn; the lists must not change.
    for (const char* value : {"3e6", "1e308", "-1e308"}) {
        SCOPED_TRACE(value);
        for (const char* table : {"VisitSite", "TrafficStatistic", "TrafficPath"}) {
            Exec(std::string("UPDATE \"") + table + "\" SET \"BeginTime\" = " + value +
                 " WHERE \"ID\" = 3");
        }
        CHistoryQueries queries;
        queries.Open();
        // Cuts a time to the start of its local day, the form the day lists return.
        const auto midnight = [](DateTime t) {
            const LocalTime l = t.ToLocal();
            return DateTime::FromParts(l.year, l.month, l.day);
        };
        const std::vector<DateTime> days{midnight(kDay), midnight(other)};
        // One entry per day, newest first, with the damaged row neither adding nor removing one.
        EXPECT_EQ(queries.StatisticDays(), days);
        EXPECT_EQ(queries.VisitDays(), days);
        EXPECT_EQ(queries.VisitDays("192.168.0.7"), days);
        // Run starts keep the full time of day, not midnight.
        EXPECT_EQ(queries.RunStarts(), (std::vector<DateTime>{kDay, other}));
        EXPECT_EQ(queries.RunStarts("10.0.0.1"), (std::vector<DateTime>{kDay, other}));
    }
}

}  // namespace
}  // namespace ombrix
