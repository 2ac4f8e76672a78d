// The store's server stopped and started again during a run: the steps' and the policy
// checks' rows wait in memory and are all written once it is back, the host list, capture
// and the announcements go on, and the run takes its site's lock again (or waits while
// another program holds it). The queue's other cases (its bounds, work that failed
// part-way) run without a server on a faulty store: OutageQueueTest.
//
// The test starts a PostgreSQL server of its own (scripts/pg-test-server.sh, named by
// OMBRIX_TEST_PG_CONTROL), since stopping the shared one would fail the tests beside it.

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "EngineFixture.h"
#include "FrameBuilder.h"
#include "StallingProxy.h"
#include "StoreBackend.h"
#include "store/ServerStore.h"
#include "store/Connection.h"
#include "store/DatabaseLock.h"

namespace ombrix::testing {
namespace {

using frames::TcpOfLength;

// Runs the control script; its "export NAME='value'" lines as a map.
std::map<std::string, std::string> Control(const std::string& args) {
    const char* script = std::getenv("OMBRIX_TEST_PG_CONTROL");
    std::map<std::string, std::string> out;
    FILE* p = popen(("bash '" + std::string(script) + "' " + args).c_str(), "r");
    if (!p) return out;
    char line[1024];
    while (std::fgets(line, sizeof line, p)) {
        std::string l(line);
        const size_t eq = l.find('='), q1 = l.find('\''), q2 = l.rfind('\'');
        if (l.rfind("export ", 0) == 0 && eq != std::string::npos && q2 > q1) {
            out[l.substr(7, eq - 7)] = l.substr(q1 + 1, q2 - q1 - 1);
        }
    }
    out["status"] = std::to_string(pclose(p));
    return out;
}

class StoreOutageTest : public EngineTest {
protected:
    void SetUp() override {
        if (!std::getenv("OMBRIX_TEST_PG_CONTROL")) {
            GTEST_SKIP() << "SKIPPED LOUDLY: no PostgreSQL control script (OMBRIX_TEST_PG_CONTROL; scripts/test.sh "
                            "sets it): the store's outage is untested";
        }
        server_ = Control("start");
        ASSERT_EQ(server_["status"], "0");
        location_ = StoreLocation{server_["OMBRIX_TEST_PG"], "outage"};
        SetDefaultStore(MakeStoreBackend(location_));
    }
    void TearDown() override {
        if (engine && MonitoringActive.load()) engine->StopMonitoring();
        engine.reset();
        SetDefaultStore(MakeFileBackend());
        if (!server_["OMBRIX_TEST_PG_DATA"].empty()) Control("stop '" + server_["OMBRIX_TEST_PG_DATA"] + "'");
    }
    StoreLocation location_;
    void Pause() { ASSERT_EQ(Control("pause '" + server_["OMBRIX_TEST_PG_DATA"] + "'")["status"], "0"); }
    // Back, and past the pause the store keeps between attempts to reach it.
    void Resume() {
        ASSERT_EQ(Control("resume '" + server_["OMBRIX_TEST_PG_DATA"] + "'")["status"], "0");
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }

    // Starts the run and steps twice, the second time with ten downloads: that step's path
    // bytes and download volume (MByte), as stored.
    std::pair<int64_t, double> StartWithADownloadStep();

    // A proxy before the server, and the store (the engine's and the default) through it.
    std::unique_ptr<StallingProxy> ThroughProxy() {
        auto proxy = std::make_unique<StallingProxy>(server_["OMBRIX_TEST_PG_DATA"] + "/.s.PGSQL.5432");
        store = MakeStoreBackend(StoreLocation{
            "postgresql://ombrix@/ombrix?host=127.0.0.1&port=" + std::to_string(proxy->Port()), location_.site});
        SetDefaultStore(store);
        return proxy;
    }

    std::map<std::string, std::string> server_;
};

// How long `work` took.
std::chrono::steady_clock::duration Timed(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}

const Bytes kDownload = TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000);

std::pair<int64_t, double> StoreOutageTest::StartWithADownloadStep() {
    Start();
    Step();
    Feed(Repeat(kDownload, 10));
    Step();
    CRecordset_TrafficPath tp;
    tp.Open();
    EXPECT_EQ(tp.GetRecordCount(), 1);
    CRecordset_TrafficStatistic ts;
    ts.Open();
    return {tp.m_AccBytes, ts.m_Internet_AccDNBytes};
}

TEST_F(StoreOutageTest, StepsWaitWhileTheServerIsAwayAndNothingIsLost) {
    // A download above the internet speed limit for longer than its time limit.
    OperationOptions.bExterPolicy = 1;
    OperationOptions.Internet_LimitedSpeed = 1;  // KByte/s
    OperationOptions.Internet_LimitedTime = 3;
    OperationOptions.Internet_LimitedTime_Unit = 2;  // seconds
    OperationOptions.AlramType = 0;
    const auto [perStep, accPerStep] = StartWithADownloadStep();
    ASSERT_GT(perStep, 0);

    Pause();
    const int stepsBefore = hostList.steps;
    for (int i = 0; i < 3; ++i) {
        Feed(Repeat(kDownload, 10));  // capture goes on
        Step();
        if (i == 0) Engine().OnTimer(CMonitorEngine::kInternetPolicyTimer);
    }
    EXPECT_EQ(alert.shown.size(), 1u) << "the violation is announced at once";
    EXPECT_EQ(hostList.steps, stepsBefore + 3) << "every step finishes, written or not";
    EXPECT_FALSE(Engine().StoreState().reachable);
    EXPECT_EQ(Engine().StoreState().waitingSteps, 3u);
    EXPECT_NE(Engine().StoreState().reason.find("cannot be reached"), std::string::npos)
        << Engine().StoreState().reason;
    EXPECT_TRUE(StoreErrors().empty()) << "no message box at every step: " << StoreErrors().front();
    EXPECT_EQ(hostList.rows.size(), 1u);

    Resume();
    Feed(Repeat(kDownload, 10));
    Step();
    EXPECT_TRUE(Engine().StoreState().reachable) << Engine().StoreState().reason;
    EXPECT_EQ(Engine().StoreState().droppedSteps, 0u);
    CRecordset_TrafficPath tp;
    tp.Open();
    ASSERT_EQ(tp.GetRecordCount(), 1);
    EXPECT_EQ(tp.m_AccBytes, perStep * 5) << "every step's bytes, the waiting ones included";
    CRecordset_TrafficStatistic ts;
    ts.Open();
    ASSERT_EQ(ts.GetRecordCount(), 1);
    EXPECT_EQ(ts.m_EndTime, clock.NowDateTime());
    EXPECT_NEAR(ts.m_Internet_AccDNBytes, 5 * accPerStep, 1e-9);
    CRecordset_ViolationLog log;
    log.Open();
    ASSERT_EQ(log.GetRecordCount(), 1) << "the violation that waited";
    EXPECT_EQ(log.m_IP, "192.168.0.10");
    EXPECT_EQ(log.m_Time, 3);
    EXPECT_EQ(Count<CRecordset_ViolationLog>(), 1);
}

// The run's site lock goes with the server's sessions. Back from a restart, the run takes
// it again before it writes; when another probe took the site first, the run says so and
// keeps its rows waiting, and writes them once the site is free.
TEST_F(StoreOutageTest, TheSiteLockIsTakenAgainAfterARestart) {
    std::string error;
    const std::unique_ptr<DatabaseLock> lock = DatabaseLock::Acquire(error);
    ASSERT_TRUE(lock) << error;
    const int64_t perStep = StartWithADownloadStep().first;
    ASSERT_GT(perStep, 0);

    Pause();
    Feed(Repeat(kDownload, 10));
    Step();
    Resume();
    Problem refusal;
    std::shared_ptr<Connection> other = LockSite(location_, refusal);
    ASSERT_TRUE(other) << "the restart ended the run's lock: " << EnglishText(refusal);
    Feed(Repeat(kDownload, 10));
    Step();
    EXPECT_FALSE(Engine().StoreState().reachable);
    EXPECT_EQ(Engine().StoreState().waitingSteps, 2u);
    EXPECT_NE(Engine().StoreState().reason.find("took the site outage"), std::string::npos)
        << Engine().StoreState().reason;
    EXPECT_TRUE(StoreErrors().empty()) << StoreErrors().front();

    other.reset();  // the other probe ends
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    Step();
    EXPECT_TRUE(Engine().StoreState().reachable) << Engine().StoreState().reason;
    EXPECT_FALSE(LockSite(location_, refusal)) << "the run holds its site again";
    EXPECT_NE(EnglishText(refusal).find("is already using the site outage"), std::string::npos) << EnglishText(refusal);
    CRecordset_TrafficPath tp;
    tp.Open();
    ASSERT_EQ(tp.GetRecordCount(), 1);
    EXPECT_EQ(tp.m_AccBytes, perStep * 3) << "every step's bytes, once";
}

// A server that keeps its connections open and answers nothing (another session holds a
// lock on a table the step writes, or the route stops forwarding) is treated like a gone
// one: the steps and the policy checks go on, their rows wait, every one is written once
// the server answers again, and a stop during a stall ends within its bound.
TEST_F(StoreOutageTest, AStalledServerHoldsUpNeitherTheStepsNorTheStop) {
    OperationOptions.bExterPolicy = 1;
    OperationOptions.Internet_LimitedSpeed = 1;  // KByte/s
    OperationOptions.Internet_LimitedTime = 3;
    OperationOptions.Internet_LimitedTime_Unit = 2;  // seconds
    OperationOptions.AlramType = 0;
    const std::unique_ptr<StallingProxy> proxy = ThroughProxy();
    std::string error;
    const std::unique_ptr<DatabaseLock> lock = DatabaseLock::Acquire(error);  // as a run holds it
    ASSERT_TRUE(lock) << error;
    const int64_t perStep = StartWithADownloadStep().first;
    ASSERT_GT(perStep, 0);
    PGconn* other = PQconnectdb(server_["OMBRIX_TEST_PG"].c_str());

    const struct {
        const char* name;
        std::function<void()> stall, end;
    } cases[] = {
        {"a lock held by another session",
         [&] { PQclear(PQexec(other, "BEGIN; LOCK TABLE outage.\"TrafficPath\" IN ACCESS EXCLUSIVE MODE")); },
         [&] { PQclear(PQexec(other, "ROLLBACK")); }},
        {"a route that stops forwarding", [&] { proxy->Stall(); }, [&] { proxy->Resume(); }},
    };
    // A generous margin over one step's bound: the point is that it ends.
    const auto kBound = std::chrono::seconds(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.stall();
        const int stepsBefore = hostList.steps;
        for (int i = 0; i < 2; ++i) {
            Feed(Repeat(kDownload, 10));
            EXPECT_LT(Timed([&] { Step(); }), kBound);
            EXPECT_LT(Timed([&] { Engine().OnTimer(CMonitorEngine::kInternetPolicyTimer); }), kBound);
        }
        EXPECT_EQ(hostList.steps, stepsBefore + 2);
        EXPECT_FALSE(Engine().StoreState().reachable);
        EXPECT_GE(Engine().StoreState().waitingSteps, 1u);
        EXPECT_TRUE(StoreErrors().empty()) << StoreErrors().front();
        c.end();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        Feed(Repeat(kDownload, 10));
        Step();
        EXPECT_TRUE(Engine().StoreState().reachable) << Engine().StoreState().reason;
    }
    PQfinish(other);
    EXPECT_EQ(alert.shown.size(), 2u) << "each stall's violation is announced during it";
    CRecordset_TrafficPath tp;
    tp.Open();
    ASSERT_EQ(tp.GetRecordCount(), 1);
    EXPECT_EQ(tp.m_AccBytes, perStep * 7) << "every step's bytes, once";
    EXPECT_EQ(Count<CRecordset_ViolationLog>(), 2) << "and stored once";

    proxy->Stall();
    Feed(Repeat(kDownload, 10));
    Step();
    EXPECT_LT(Timed([&] { Engine().StopMonitoring(); }), kBound);
    ASSERT_FALSE(StoreErrors().empty());
    EXPECT_NE(StoreErrors().front().find("lost at the end of the run"), std::string::npos) << StoreErrors().front();
}

// The server commits a step's rows and the connection closes before the answer reaches
// the program: once the server answers again, the step is found stored by its mark and
// not written a second time.
TEST_F(StoreOutageTest, AStepWhoseCommitAnswerWasLostIsCountedOnce) {
    const std::unique_ptr<StallingProxy> proxy = ThroughProxy();
    const auto [perStep, accPerStep] = StartWithADownloadStep();
    ASSERT_GT(perStep, 0);
    // The paths' commit, then the statistics' (each batch names its table in its mark).
    for (const char* table : {"TrafficPath", "TrafficStatistic"}) {
        SCOPED_TRACE(table);
        const int lost = proxy->LostAnswers();
        proxy->LoseAnswerTo({"COMMIT", table});
        Feed(Repeat(kDownload, 10));
        Step();
        EXPECT_EQ(proxy->LostAnswers(), lost + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the pause between attempts
    }
    Feed(Repeat(kDownload, 10));
    Step();
    EXPECT_TRUE(Engine().StoreState().reachable) << Engine().StoreState().reason;
    EXPECT_TRUE(StoreErrors().empty()) << StoreErrors().front();
    CRecordset_TrafficPath tp;
    tp.Open();
    ASSERT_EQ(tp.GetRecordCount(), 1);
    EXPECT_EQ(tp.m_AccBytes, perStep * 4) << "every step's bytes, once";
    CRecordset_TrafficStatistic ts;
    ts.Open();
    EXPECT_NEAR(ts.m_Internet_AccDNBytes, 4 * accPerStep, 1e-9);
}

}  // namespace
}  // namespace ombrix::testing
