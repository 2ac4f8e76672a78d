/*
 * Tests the database clean-up and log initialisation against the fixture's fresh database and fake
 * clock. Each test seeds tables with rows of chosen ages, sets the delete rule in
 * OperationOptions, then checks how many rows RunDbMaintenanceTables reports, which rows remain
 * and which notices appear. DB_DeleteType 16 selects the age rule, 1 the count rule and 17 both.
 * As the tests use it, the low half of DB_DeleteParam picks the age span (1 is one week) and the
 * high half picks the row limit (1 is 1000 rows).
 */
#include <functional>

#include "EngineFixture.h"
#include "engine/DbMaintenance.h"

namespace ombrix::testing {
namespace {

class MaintenanceTest : public EngineTest {
protected:
    // Appends n rows whose only set field is m_BeginTime, so each row's age is fixed by `begin`
    // alone.
    template <class RS>
    void Add(DateTime begin, int n = 1) {
        RS rs;
        rs.Open();
        for (int i = 0; i < n; ++i) {
            rs.AddNew();
            rs.m_BeginTime = begin;
            rs.Update();
        }
    }
    void AddToAllFour(DateTime begin, int n = 1) {
        Add<CRecordset_TrafficStatistic>(begin, n);
        Add<CRecordset_TrafficPath>(begin, n);
        Add<CRecordset_ViolationLog>(begin, n);
        Add<CRecordset_VisitSite>(begin, n);
    }
    // Reports the deleted row count and shows any notice through the fixture's recording notice.
    long Run() { return RunDbMaintenanceTables(clock, notice); }
    // Measured from the fake clock, so ages stay exact however long the test takes.
    DateTime Ago(int64_t seconds) { return clock.NowDateTime().AddSeconds(-seconds); }
};

TEST_F(MaintenanceTest, AgeRuleDeletesRunsOlderThanTheSpanInAllFourTables) {
    OperationOptions.DB_DeleteType = 16;
    OperationOptions.DB_DeleteParam = (15 << 16) | 1;  // 1 week; the count index is ignored
    // Two rows per table just past a week: 4 × 2 = 8 deletions. The rows at six days 23 hours are
    // kept.
    AddToAllFour(Ago(7 * 86400 + 1), 2);
    AddToAllFour(Ago(6 * 86400 + 23 * 3600));
    {
        // A row outside the four tables, which the clean-up must leave alone.
        CRecordset_PortStatistic ps;
        ps.Open();
        ps.AddNew();
        ps.m_Web_AccDNBytes = 1;
        ps.Update();
    }
    EXPECT_EQ(Run(), 8);
    EXPECT_EQ(notice.shown.size(), 1u);
    EXPECT_EQ(notice.shown[0].first, "관리정책에 따라 데이터베이스(DB)를 정리합니다.");
    EXPECT_EQ(notice.shown[0].second, 2000);
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 1);
    EXPECT_EQ(Count<CRecordset_TrafficPath>(), 1);
    EXPECT_EQ(Count<CRecordset_ViolationLog>(), 1);
    EXPECT_EQ(Count<CRecordset_VisitSite>(), 1);
    EXPECT_EQ(Count<CRecordset_PortStatistic>(), 1);
    // Nothing left to delete: no notice.
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(notice.shown.size(), 1u);
}

TEST_F(MaintenanceTest, CountRuleLeavesOneRowFewerThanTheLimit) {
    OperationOptions.DB_DeleteType = 1;
    OperationOptions.DB_DeleteParam = (1 << 16) | 1;  // 1000 rows; the age index is ignored
    // 1001 rows over a limit of 1000 are cut to 999, deleting 2.
    Add<CRecordset_TrafficStatistic>(Ago(30 * 86400), 1001);
    Add<CRecordset_TrafficPath>(Ago(30 * 86400), 1000);
    // Opening a fresh recordset lands on the first row; its ID and the next one are the two
    // expected to go.
    CRecordset_TrafficStatistic first;
    first.Open();
    const int32_t firstId = first.m_ID;
    first.Close();
    EXPECT_EQ(Run(), 2);
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 999);
    EXPECT_EQ(Count<CRecordset_TrafficPath>(), 1000);  // exactly at the limit: left alone
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>("[ID] <= " + std::to_string(firstId + 1)), 0);
    EXPECT_EQ(notice.shown.size(), 1u);
}

TEST_F(MaintenanceTest, BothRulesAgeFirstAndSwitchedOffIndices) {
    OperationOptions.DB_DeleteType = 17;
    OperationOptions.DB_DeleteParam = (1 << 16) | 1;
    AddToAllFour(Ago(8 * 86400), 5);
    Add<CRecordset_ViolationLog>(Ago(60), 1001);
    // The age rule takes 5 rows from each table (20). The count rule then trims the 1001 recent
    // violation rows to 999 (2 more).
    EXPECT_EQ(Run(), 4 * 5 + 2);
    EXPECT_EQ(Count<CRecordset_ViolationLog>(), 999);
    EXPECT_EQ(notice.shown.size(), 1u);

    notice.shown.clear();
    // Both indices fall outside the tables, so neither rule applies and no notice is shown.
    OperationOptions.DB_DeleteParam = static_cast<int32_t>((16u << 16) | 12u);  // both indices out of the tables
    AddToAllFour(Ago(8 * 86400), 1);
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(notice.shown.empty());
}

// While the notice shows, the window's timers are served: a statistics step and a visit
// write land between the clean-up's query and its first deletion.
TEST_F(MaintenanceTest, StepAndVisitWriteDuringTheNoticeDoNotDisturbTheCleanUp) {
    BusyNotice busy;
    busy.during = [this] { DownloadStepAndVisits(); };
    OperationOptions.DB_DeleteType = 16;
    OperationOptions.DB_DeleteParam = 1;
    Start();
    AddToAllFour(Ago(8 * 86400), 20);
    // The 80 seeded rows go. The step writes one statistics row and one path row during the
    // notice, and both survive.
    EXPECT_EQ(RunDbMaintenanceTables(clock, busy), 80);
    EXPECT_TRUE(StoreErrors().empty());
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 1);  // the step's row stays
    EXPECT_EQ(Count<CRecordset_TrafficPath>(), 1);
    EXPECT_EQ(Count<CRecordset_VisitSite>(), 0);
}

TEST_F(MaintenanceTest, InitialisationEmptiesThreeLogTablesAfterYes) {
    AddToAllFour(Ago(60), 3);
    EXPECT_FALSE(InitializeLogData(messages));  // the scripted answer is No
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 3);
    messages.SetNextAnswer(true);
    EXPECT_TRUE(InitializeLogData(messages));
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 0);
    EXPECT_EQ(Count<CRecordset_TrafficPath>(), 0);
    EXPECT_EQ(Count<CRecordset_VisitSite>(), 0);
    EXPECT_EQ(Count<CRecordset_ViolationLog>(), 3);
    // The first message is the question from the refused call; the second call adds a question and
    // a completion message.
    ASSERT_EQ(messages.shown.size(), 3u);
    EXPECT_EQ(messages.shown[1].text, "데이터베이스(DB)의 모든 로그 데이터를 초기화 하시겠습니까?");
    EXPECT_EQ(messages.shown[1].caption, "질문");
    EXPECT_EQ(messages.shown[2].text, "로그 데이터 초기화를 완료하였습니다.");
    EXPECT_EQ(messages.shown[2].caption, "정보");
}

}  // namespace
}  // namespace ombrix::testing
