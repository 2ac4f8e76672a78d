// The rows that wait while the store cannot be reached, without a server: over a file store
// that fails, stalls or loses answers on command (FaultyStore), a run with an outage
// stores exactly what a run without one stores, a step that failed part-way writes only
// the tables not yet committed, and more than an hour of waiting steps drops the oldest,
// counted. The queue alone (with a scripted writer) keeps its bounds for every kind of
// row and drops only the work that met a fault of another kind. The end-to-end case on a
// real server is in StoreOutageTest.

#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "FaultyStore.h"
#include "FrameBuilder.h"
#include "engine/OutageQueue.h"
#include "engine/RowWriter.h"
#include "store/Filter.h"
#include "store/StoreError.h"

namespace ombrix::testing {
namespace {

using frames::TcpOfLength;

constexpr uint64_t kHostMac = 0x0200'0000'000A, kRouterMac = 0x0200'0000'00FE;
const Bytes kDownload = TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000);
const Bytes kRequest = frames::Tcp("192.168.0.11", 3000, "93.184.216.34", 80,
                                   frames::HttpRequest("GET /a.html HTTP/1.1", {"Host: www.example.com"}));

// Frames that tie 192.168.0.10 to its MAC address, so that its IPv6 traffic counts for it.
std::vector<Bytes> Ipv6HostLearnt() {
    return {frames::EthernetBetween(kHostMac, kRouterMac, 0x0800,
                                    frames::Ipv4("192.168.0.10", "8.8.8.8", frames::kIcmp, Bytes(8, 0))),
            frames::EthernetBetween(kRouterMac, kHostMac, 0x0800,
                                    frames::Ipv4("8.8.8.8", "192.168.0.10", frames::kIcmp, Bytes(8, 0)))};
}

// A round's traffic: an IPv4 download and web request, an IPv6 web request and download.
std::vector<Bytes> RoundTraffic() {
    std::vector<Bytes> frames = EngineRig::Repeat(kDownload, 10);
    frames.push_back(kRequest);
    const std::string request = frames::HttpRequest("GET /v6.html HTTP/1.1", {"Host: v6.example.com"});
    frames.push_back(frames::Ipv6Frame(
        kHostMac, kRouterMac,
        frames::Ipv6("2001:db8::a", "2606:2800:220:1::1", frames::kTcp, frames::TcpSegment(50000, 80, request))));
    frames.push_back(frames::Ipv6Frame(
        kRouterMac, kHostMac,
        frames::Ipv6("2606:2800:220:1::1", "2001:db8::a", frames::kTcp, frames::TcpSegment(80, 50000, "ok"))));
    return frames;
}

// Every row of the tables the engine writes, per table, as text in ID order, read from
// the working folder's database file.
std::map<std::string, std::vector<std::string>> StoredRows() {
    std::map<std::string, std::vector<std::string>> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(CRecordset::kDatabaseFile, &db), SQLITE_OK);
    for (const char* table : {"TrafficStatistic", "TrafficPath", "TrafficPath6", "VisitSite", "VisitSite6",
                              "ViolationLog"}) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = std::string("SELECT * FROM \"") + table + "\" ORDER BY \"ID\"";
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << table;
        std::vector<std::string>& rows = out[table];
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                row += (text ? reinterpret_cast<const char*>(text) : "NULL") + std::string("|");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// The sum of the TrafficPath rows' AccBytes in the working folder's database file.
int64_t StoredPathBytes() {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(CRecordset::kDatabaseFile, &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT SUM(AccBytes) FROM TrafficPath", -1, &st, nullptr), SQLITE_OK);
    const int64_t sum = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return sum;
}

// What a run leaves behind.
struct RunOutcome {
    std::map<std::string, std::vector<std::string>> rows;
    std::vector<std::vector<std::string>> list;  // the host list's cells
    int steps = 0;                               // StepFinished calls
    size_t alerts = 0;
    std::vector<std::string> errors;  // message boxes
    int64_t pathBytes = 0;            // TrafficPath's AccBytes, summed
};

using BeforeStep = std::function<void(FaultyStore& store, EngineRig& rig, int round)>;

// A run on a faulty file store (`concurrent`: it says it takes writers side by side):
// after a first quiet step, `rounds` rounds of RoundTraffic, each with a statistics step
// and a visit step, and the internet policy check in round 1 (the download has been above
// the limit for its 3 seconds by then); then the stop. `before` comes before each
// round's statistics step.
RunOutcome RunRounds(int rounds, bool concurrent, const BeforeStep& before = {}) {
    EngineRig rig;
    const auto store = std::make_shared<FaultyStore>(MakeFileBackend());
    store->SetTakesConcurrentWriters(concurrent);
    rig.store = store;
    OperationOptions.bExterPolicy = 1;
    OperationOptions.Internet_LimitedSpeed = 1;  // KByte/s
    OperationOptions.Internet_LimitedTime = 3;
    OperationOptions.Internet_LimitedTime_Unit = 2;  // seconds
    OperationOptions.AlramType = 0;
    rig.Start();
    rig.Feed(Ipv6HostLearnt());
    rig.Step();
    for (int round = 0; round < rounds; ++round) {
        rig.Feed(RoundTraffic());
        if (before) before(*store, rig, round);
        rig.Step();
        if (round == 1) rig.Engine().OnTimer(CMonitorEngine::kInternetPolicyTimer);
        rig.Engine().OnTimer(CMonitorEngine::kVisitTimer);
    }
    rig.clock.AdvanceSeconds(1);
    rig.Engine().StopMonitoring();
    return {StoredRows(), rig.hostList.rows, rig.hostList.steps, rig.alert.shown.size(), rig.StoreErrors(),
            StoredPathBytes()};
}

void ExpectSameRun(const RunOutcome& run, const RunOutcome& reference) {
    for (const auto& [table, rows] : reference.rows) EXPECT_EQ(run.rows.at(table), rows) << table;
    EXPECT_EQ(run.list, reference.list);
    EXPECT_EQ(run.steps, reference.steps);
    EXPECT_EQ(run.alerts, reference.alerts);
    EXPECT_EQ(run.errors, reference.errors);
}

TEST(OutageRoundsTest, StepsVisitsAndViolationsWaitWhileTheStoreIsAwayAndNothingIsLost) {
    const RunOutcome reference = RunRounds(4, false);
    for (const auto& [table, rows] : reference.rows) EXPECT_FALSE(rows.empty()) << table << " has no row to compare";
    EXPECT_TRUE(reference.errors.empty()) << reference.errors.front();

    const RunOutcome outage = RunRounds(4, false, [](FaultyStore& store, EngineRig& rig, int round) {
        if (round == 1) store.Fail();
        if (round != 3) return;
        const HostListSink::StoreState& state = rig.Engine().StoreState();
        EXPECT_FALSE(state.reachable);
        EXPECT_EQ(state.waitingSteps, 2u);
        EXPECT_NE(state.reason.find("cannot be reached"), std::string::npos) << state.reason;
        EXPECT_EQ(rig.alert.shown.size(), 1u) << "the violation is announced at once";
        EXPECT_TRUE(rig.StoreErrors().empty()) << "no message box at every step: " << rig.StoreErrors().front();
        store.Recover();
    });
    ExpectSameRun(outage, reference);
}

// Each table of a step, and each visit table, is committed on its own. Written again, a
// step or visit rows that met the store's failure part-way write only what was not
// committed, so no path's bytes are added twice and no visit row is stored twice.
TEST(OutageRoundsTest, WorkThatFailedPartWayWritesOnlyTheTablesNotYetCommitted) {
    const RunOutcome reference = RunRounds(4, false);
    const struct {
        const char* what;
        bool concurrent;
        const char* first;   // the table that fails in round 1 ("": all of them)
        const char* second;  // the one that fails in round 2 (null: none); all are back in round 3
        bool stall;          // in round 1, held up for a while before it fails
    } cases[] = {
        {"TrafficPath6 fails after TrafficPath was committed", false, "TrafficPath6", nullptr, false},
        {"TrafficPath fails after TrafficStatistic was committed", false, "TrafficPath", nullptr, false},
        {"TrafficStatistic fails beside the paths, which are committed", true, "TrafficStatistic", nullptr, true},
        {"TrafficPath fails beside the statistics, which are committed", true, "TrafficPath", nullptr, false},
        {"VisitSite6 fails after VisitSite was committed", false, "VisitSite6", nullptr, false},
        {"waiting visit rows: VisitSite6 fails after VisitSite was committed", false, "", "VisitSite6", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunOutcome run = RunRounds(4, c.concurrent, [&](FaultyStore& store, EngineRig& rig, int round) {
            if (round == 1 && c.stall) store.Stall(c.first, std::chrono::milliseconds(100), true);
            if (round == 1 && !c.stall) store.Fail(c.first);
            if (round == 2) {
                EXPECT_FALSE(rig.Engine().StoreState().reachable);
                store.Recover();
                if (c.second) store.Fail(c.second);
            }
            if (round == 3) store.Recover();
        });
        ExpectSameRun(run, reference);
    }
}

// A commit carried out whose answer never came back: the mark committed with the rows
// tells the writer that they are stored, so no step, visit row or violation row is
// written again and no path's bytes are added twice, whichever table's answer was lost.
TEST(OutageRoundsTest, WorkWhoseCommitAnswerWasLostIsWrittenOnce) {
    const RunOutcome reference = RunRounds(3, false);
    const struct {
        const char* table;
        bool concurrent;
    } cases[] = {
        {"TrafficPath", false},
        {"TrafficPath6", false},
        {"TrafficStatistic", false},
        {"TrafficPath", true},
        {"TrafficStatistic", true},
        {"VisitSite", false},
        {"VisitSite6", false},
        {"ViolationLog", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + (c.concurrent ? ", beside" : ", one after the other"));
        int lost = 0;
        const RunOutcome run = RunRounds(3, c.concurrent, [&](FaultyStore& store, EngineRig&, int round) {
            if (round == 1) store.LoseNextCommitAnswer(c.table);
            if (round == 2) lost = store.LostAnswers();
        });
        EXPECT_EQ(lost, 1);
        EXPECT_EQ(run.pathBytes, reference.pathBytes);
        ExpectSameRun(run, reference);
    }
}

TEST(OutageRoundsTest, WhatStillWaitsAtTheStopIsLostAndSaid) {
    const RunOutcome run = RunRounds(2, false, [](FaultyStore& store, EngineRig&, int round) {
        if (round == 1) store.Fail();
    });
    ASSERT_FALSE(run.errors.empty());
    const std::string said = "1 statistics steps, 2 visit rows and 1 violation rows waiting for the store are lost "
                             "at the end of the run: ";
    EXPECT_EQ(run.errors[0].substr(0, said.size()), said) << run.errors[0];
    EXPECT_NE(run.errors[0].find("cannot be reached"), std::string::npos) << run.errors[0];
    EXPECT_TRUE(run.rows.at("ViolationLog").empty());
}

class FaultyStoreOutageTest : public EngineTest {
protected:
    FaultyStoreOutageTest() { store = faulty; }
    const std::shared_ptr<FaultyStore> faulty = std::make_shared<FaultyStore>(MakeFileBackend());
};

TEST_F(FaultyStoreOutageTest, MoreThanAnHourOfWaitingStepsDropsTheOldestCounted) {
    Start();
    Step();
    faulty->Fail();
    const size_t limit = CMonitorEngine::kMaxWaitingSteps;
    for (size_t i = 0; i < limit + 5; ++i) {
        if (i == 0) Feed(Repeat(kDownload, 1));
        Step();
    }
    EXPECT_EQ(Engine().StoreState().waitingSteps, limit);
    EXPECT_EQ(Engine().StoreState().droppedSteps, 5u);
    faulty->Recover();
    Step();
    EXPECT_TRUE(Engine().StoreState().reachable) << Engine().StoreState().reason;
    EXPECT_EQ(Engine().StoreState().droppedSteps, 5u) << "the count stays for the run";
    // The newest step's row is there (the hour's rows of the waiting steps before it too).
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>("[EndTime]=" + FilterDate(clock.NowDateTime())), 1);
    EXPECT_TRUE(StoreErrors().empty()) << StoreErrors().front();
}

// On a store that takes writers side by side, a step writes its path rows while its
// statistic rows are held up, and finishes only once they are written.
TEST_F(FaultyStoreOutageTest, ThePathsAreWrittenWhileTheStatisticsAreHeldUp) {
    faulty->SetTakesConcurrentWriters(true);
    Start();
    Step();
    Feed(Repeat(kDownload, 10));
    faulty->Stall("TrafficStatistic", std::chrono::minutes(5), false);
    const int steps = hostList.steps;
    std::thread stepping([&] { Step(); });
    ASSERT_TRUE(faulty->WaitUntilStalled());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count<CRecordset_TrafficPath>() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(Count<CRecordset_TrafficPath>(), 1) << "the path rows, beside the held statistic rows";
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 0);
    EXPECT_EQ(hostList.steps, steps) << "the step waits for its statistic rows";
    faulty->Release();
    stepping.join();
    EXPECT_EQ(hostList.steps, steps + 1);
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 1);
    EXPECT_TRUE(Engine().StoreState().reachable);
    EXPECT_TRUE(StoreErrors().empty()) << StoreErrors().front();
}

// What the queue writes, by a name per row; while `away` every write throws as a store
// that cannot be reached, and `hardFault` names one kind of write that throws another
// fault once.
struct ScriptedWriter : RowWriter {
    bool away = false;
    std::string hardFault;  // "step", "visits" or "violations"
    std::vector<std::string> written;

    void Meet(const std::string& kind) {
        if (away) throw StoreError("the store cannot be reached: away", true);
        if (hardFault == kind) {
            hardFault.clear();
            throw StoreError("the store refused the " + kind);
        }
    }
    void WriteStep(StepRows& step) override {
        Meet("step");
        written.push_back(step.rows.at(0).ip);
    }
    void WriteVisits(std::vector<VisitRow>& rows) override {
        Meet("visits");
        for (const VisitRow& v : rows) written.push_back(v.host);
        rows.clear();
    }
    void WriteViolation(const ViolationRow& row) override {
        Meet("violations");
        written.push_back(row.ip);
    }
    void WriteViolations(const std::deque<ViolationRow>& rows) override {
        Meet("violations");
        for (const ViolationRow& row : rows) written.push_back(row.ip);
    }
};

StepRows StepNamed(const std::string& name) {
    StepRows step;
    step.rows.push_back(StepRow{name});
    return step;
}
VisitRow VisitNamed(const std::string& name) {
    VisitRow row;
    row.host = name;
    return row;
}
ViolationRow ViolationNamed(const std::string& name) { return ViolationRow{name}; }

TEST(OutageQueueTest, TheBoundsDropTheOldestOfEachKindAndCountThem) {
    FakeClock clock;
    FakeHostList list;
    ScriptedWriter writer;
    OutageQueue queue(writer, clock, list, {2, 3, 2});
    writer.away = true;
    const DateTime wentAway = clock.NowDateTime();
    for (const char* name : {"s0", "s1", "s2", "s3"}) {
        queue.AddStep(StepNamed(name));
        clock.AdvanceSeconds(3);
    }
    queue.AddVisits({VisitNamed("v0"), VisitNamed("v1")});
    queue.AddVisits({VisitNamed("v2"), VisitNamed("v3"), VisitNamed("v4")});
    for (const char* name : {"x0", "x1", "x2"}) queue.AddViolation(ViolationNamed(name));
    const HostListSink::StoreState& state = queue.State();
    EXPECT_FALSE(state.reachable);
    EXPECT_EQ(state.since, wentAway);
    EXPECT_EQ(state.waitingSteps, 2u);
    EXPECT_EQ(state.droppedSteps, 2u);
    EXPECT_EQ(state.droppedVisits, 2u);
    EXPECT_EQ(state.droppedViolations, 1u);

    writer.away = false;
    EXPECT_TRUE(queue.WriteWaiting());
    EXPECT_EQ(writer.written, (std::vector<std::string>{"s2", "s3", "v2", "v3", "v4", "x1", "x2"}));
    EXPECT_TRUE(state.reachable);
    EXPECT_EQ(state.waitingSteps, 0u);
    EXPECT_EQ(state.droppedSteps + state.droppedVisits + state.droppedViolations, 5u) << "the counts stay";
}

// A fault other than an unreachable store ends the work that met it, as a store error
// always has: its rows are dropped and the error is thrown; what came before it is
// written, and what comes after it still waits for the next attempt.
TEST(OutageQueueTest, AnotherFaultDropsOnlyTheWorkThatMetIt) {
    const struct {
        const char* fault;
        std::vector<std::string> written;  // by the two attempts
    } cases[] = {
        {"step", {"s1", "v0", "x0"}},
        {"visits", {"s0", "s1", "x0"}},
        {"violations", {"s0", "s1", "v0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        FakeClock clock;
        FakeHostList list;
        ScriptedWriter writer;
        OutageQueue queue(writer, clock, list, {10, 10, 10});
        writer.away = true;
        queue.AddStep(StepNamed("s0"));
        queue.AddStep(StepNamed("s1"));
        queue.AddVisits({VisitNamed("v0")});
        queue.AddViolation(ViolationNamed("x0"));
        writer.away = false;
        writer.hardFault = c.fault;
        EXPECT_THROW(queue.WriteWaiting(), StoreError);
        EXPECT_TRUE(queue.WriteWaiting());
        EXPECT_EQ(writer.written, c.written);
    }
}

}  // namespace
}  // namespace ombrix::testing
