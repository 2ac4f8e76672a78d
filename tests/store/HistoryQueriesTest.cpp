// The history look-ups give the entries of the walks they replace (first to last row, a new
// entry whenever the value or its day changes, newest first), and existing files get the
// indexes behind them.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include <optional>

#include "StoreBackend.h"
#include "TempDir.h"
#include "store/HistoryQueries.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

DateTime At(int month, int day, int hour, int minute = 0) {
    return DateTime::FromParts(2026, month, day, hour, minute, 0);
}

void AddPath(CRecordset_TrafficPath& rs, const std::string& src, const std::string& dst, DateTime begin) {
    rs.AddNew();
    rs.m_SourceIP = src;
    rs.m_DestinationIP = dst;
    rs.m_AccBytes = 100;
    rs.m_BeginTime = begin;
    rs.Update();
}

void AddVisit(CRecordset_VisitSite& rs, const std::string& src, DateTime begin) {
    rs.AddNew();
    rs.m_SourceIP = src;
    rs.m_DestinationIP = "10.0.0.1";
    rs.m_HostName = "example.com";
    rs.m_AccCount = 1;
    rs.m_VisitTime = begin;
    rs.m_BeginTime = begin;
    rs.Update();
}

// The designed walk: rows first to last, a new entry when the key differs from the
// previous row's, each entry inserted at the top.
template <class RS, class Key>
std::vector<DateTime> Walk(RS& rs, Key key) {
    std::vector<DateTime> out;
    rs.Requery();
    if (rs.GetRecordCount() == 0) return out;
    bool first = true;
    DateTime previous;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        const DateTime k = key(rs.m_BeginTime);
        if (first || k != previous) out.insert(out.begin(), k);
        previous = k;
        first = false;
    }
    return out;
}

DateTime Same(DateTime t) { return t; }
DateTime Day(DateTime t) {
    const LocalTime l = t.ToLocal();
    return DateTime::FromParts(l.year, l.month, l.day);
}

// The look-ups on the database file and on a site of the PostgreSQL test server.
class HistoryQueriesTest : public ::testing::TestWithParam<testing::Backend> {
protected:
    void SetUp() override {
        OMBRIX_SKIP_WITHOUT_SERVER(GetParam());
        backend_.emplace(GetParam());
    }
    void TearDown() override { backend_.reset(); }

    testing::TempDir dir_{true};
    std::optional<testing::UseBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Stores, HistoryQueriesTest, ::testing::ValuesIn(testing::kBothBackends),
                         testing::BackendName);

class HistoryQueriesFileTest : public ::testing::Test {
protected:
    testing::TempDir dir_{true};
};

TEST_P(HistoryQueriesTest, EmptyTablesGiveNoEntries) {
    CHistoryQueries q;
    q.Open();
    EXPECT_TRUE(q.RunStarts().empty());
    EXPECT_TRUE(q.RunStarts("192.168.0.5").empty());
    EXPECT_TRUE(q.VisitDays().empty());
    EXPECT_TRUE(q.StatisticDays().empty());
    EXPECT_TRUE(q.StatisticHosts(At(1, 1, 0), At(12, 31, 23)).empty());
}

TEST_P(HistoryQueriesTest, RunStartsMatchTheWalkNewestFirst) {
    CRecordset_TrafficPath rs;
    rs.Open();
    // Three runs written in time order, two on one day, several paths each.
    const std::vector<DateTime> runs = {At(1, 5, 9, 10), At(1, 5, 14, 0), At(2, 5, 8, 30)};
    for (const DateTime& run : runs) {
        for (int i = 1; i <= 4; ++i) AddPath(rs, "192.168.0." + std::to_string(i), "10.0.0." + std::to_string(i), run);
        // One run has the host as a source, another as a destination.
        if (run == runs[1]) AddPath(rs, "192.168.0.77", "10.9.9.9", run);
        if (run == runs[0]) AddPath(rs, "10.9.9.8", "192.168.0.77", run);
    }

    CHistoryQueries q;
    q.Open();
    const std::vector<DateTime> all = q.RunStarts();
    EXPECT_EQ(all, Walk(rs, Same));
    EXPECT_EQ(all, (std::vector<DateTime>{runs[2], runs[1], runs[0]}));

    rs.m_strFilter = "([SourceIP]='192.168.0.77' or [DestinationIP]='192.168.0.77')";
    EXPECT_EQ(q.RunStarts("192.168.0.77"), Walk(rs, Same));
    EXPECT_EQ(q.RunStarts("192.168.0.77"), (std::vector<DateTime>{runs[1], runs[0]}));
    EXPECT_TRUE(q.RunStarts("172.16.0.1").empty());
    // A quote in the address is a value, not SQL.
    EXPECT_TRUE(q.RunStarts("x' or '1'='1").empty());

    // A row of an older run written after a newer run's rows: the walk would list that run
    // twice; the look-up lists each run once.
    AddPath(rs, "192.168.0.1", "10.0.0.9", runs[0]);
    EXPECT_EQ(q.RunStarts(), (std::vector<DateTime>{runs[2], runs[1], runs[0]}));
}

TEST_P(HistoryQueriesTest, DaysMatchTheWalksOfVisitsAndStatistics) {
    CRecordset_VisitSite visits;
    visits.Open();
    // 5 January and 5 February with no visits between: two days; three runs on 5 February.
    for (const DateTime& t : {At(1, 5, 9), At(1, 5, 23, 59), At(2, 5, 0, 0), At(2, 5, 12), At(2, 5, 18)}) {
        AddVisit(visits, "192.168.0.2", t);
    }
    CRecordset_TrafficStatistic stats;
    stats.Open();
    for (const DateTime& t : {At(3, 1, 9), At(3, 1, 10), At(3, 2, 0), At(3, 9, 23)}) {
        for (const char* ip : {"192.168.0.9", "192.168.0.10", "1.2.3.4"}) {
            stats.AddNew();
            stats.m_IP = ip;
            stats.m_BeginTime = t;
            stats.m_StepTime = t;
            stats.Update();
        }
    }

    CHistoryQueries q;
    q.Open();
    EXPECT_EQ(q.VisitDays(), Walk(visits, Day));
    EXPECT_EQ(q.VisitDays(), (std::vector<DateTime>{At(2, 5, 0), At(1, 5, 0)}));
    EXPECT_EQ(q.VisitDays("192.168.0.2").size(), 2u);
    EXPECT_TRUE(q.VisitDays("192.168.0.3").empty());

    EXPECT_EQ(q.StatisticDays(), Walk(stats, Day));
    EXPECT_EQ(q.StatisticDays(), (std::vector<DateTime>{At(3, 9, 0), At(3, 2, 0), At(3, 1, 0)}));

    // The hosts of 1 March in descending text order, as the walk backwards over [IP] adds them.
    EXPECT_EQ(q.StatisticHosts(At(3, 1, 0), DateTime::FromParts(2026, 3, 1, 23, 59, 59)),
              (std::vector<std::string>{"192.168.0.9", "192.168.0.10", "1.2.3.4"}));
}

TEST_F(HistoryQueriesFileTest, AnOlderFileGetsTheNewIndexes) {
    // A file whose tables were made without the history indexes.
    { CRecordset_TrafficPath rs; rs.Open(); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CRecordset::kDatabaseFile, &db), SQLITE_OK);
    auto indexCount = [&] {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM sqlite_master WHERE type='index' AND name IN "
                           "('TrafficPath_SourceIP_BeginTime','TrafficPath_DestinationIP_BeginTime',"
                           "'VisitSite_SourceIP_DestinationIP_BeginTime')",
                           -1, &st, nullptr);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    EXPECT_EQ(indexCount(), 3);  // a new file has them
    sqlite3_exec(db,
                 "DROP INDEX TrafficPath_SourceIP_BeginTime; DROP INDEX TrafficPath_DestinationIP_BeginTime;"
                 "DROP INDEX VisitSite_SourceIP_DestinationIP_BeginTime;",
                 nullptr, nullptr, nullptr);
    EXPECT_EQ(indexCount(), 0);
    {
        CHistoryQueries q;
        q.Open();
    }
    EXPECT_EQ(indexCount(), 3);
    sqlite3_close(db);
}

}  // namespace
}  // namespace ombrix
