// The sessions a program holds on its site stay within its budget (store/SessionBudget.h)
// whatever it does: a headless probe with steps, visits, violations and the clean-up
// flowing while readers on threads of their own (the web page's, an export's) read the
// history; the desktop program with every history window's look-ups besides. The server
// itself counts them (pg_stat_activity), from the start of the run to its end.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "EngineFixture.h"
#include "FrameBuilder.h"
#include "StoreBackend.h"
#include "engine/DbMaintenance.h"
#include "store/DatabaseLock.h"
#include "store/HistoryQueries.h"
#include "store/SessionBudget.h"
#include "store/StoreReader.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

// The most sessions of this process the server listed while it watched.
class SessionWatch {
public:
    SessionWatch() : thread_([this] {
        while (!stop_.load()) {
            const int64_t now = OwnServerSessions();
            if (now > most_.load()) most_.store(now);
            std::this_thread::sleep_for(10ms);
        }
    }) {}
    ~SessionWatch() { Stop(); }
    int64_t Stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        return most_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> most_{0};
    std::thread thread_;
};

// Threads that read the history as the web page and an export do: each borrows a reader,
// runs the look-ups and walks a table on it, gives it back, and again, until they stop.
class HistoryReaders {
public:
    explicit HistoryReaders(int threads) {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
    }
    ~HistoryReaders() { Stop(); }
    void Stop() {
        stop_.store(true);
        for (std::thread& t : threads_) {
            if (t.joinable()) t.join();
        }
    }
    std::atomic<int> rounds{0};
    std::atomic<int> errors{0};
    std::string firstError;

private:
    void Loop() {
        while (!stop_.load()) {
            try {
                const std::unique_ptr<StoreReader> reader = OpenStoreReader(DefaultStore());
                CHistoryQueries queries;
                queries.Open(*reader);
                queries.RunStarts();
                queries.VisitDays();
                CRecordset_TrafficStatistic statistic;
                statistic.Open(*reader);
                for (; !statistic.IsEOF(); statistic.MoveNext()) {
                }
                ++rounds;
            } catch (const StoreError& e) {
                if (errors++ == 0) firstError = e.what();
            }
            std::this_thread::sleep_for(5ms);
        }
    }
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

class SessionBudgetTest : public EngineTest {
protected:
    void SetUp() override {
        if (TestServer().empty()) GTEST_SKIP() << kNoServer;
        site_.emplace(Backend::Server);
        { CRecordset_OptionIPAlias made; made.Open(); }  // the site's tables, as a probe made them before
        // A download over the internet speed limit for longer than its time limit, and
        // the clean-up of rows older than a day.
        OperationOptions.bExterPolicy = 1;
        OperationOptions.Internet_LimitedSpeed = 1;
        OperationOptions.Internet_LimitedTime = 3;
        OperationOptions.Internet_LimitedTime_Unit = 2;
        OperationOptions.AlramType = 0;
        OperationOptions.DB_DeleteType = 16;
        OperationOptions.DB_DeleteParam = 1;
    }
    void TearDown() override {
        if (engine && MonitoringActive.load()) engine->StopMonitoring();
        engine.reset();
        lock_.reset();
        SetServerSessionBudget(kHeadlessServerSessions);
        site_.reset();
    }

    // The run as the programs make it: the site's lock, then the engine; steps with
    // downloads and web requests, the visit and policy timers, and the clean-up, with
    // `between` run after each step on the engine's thread.
    void Run(int steps, const std::function<void()>& between) {
        Problem refusal;
        lock_ = DefaultStore().Lock(refusal);
        ASSERT_TRUE(lock_) << refusal.detail;
        Start();
        for (int i = 0; i < steps; ++i) {
            Feed({frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1400),
                  frames::Tcp("192.168.0.11", 3000 + i, "93.184.216.34", 80,
                              frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example.com"}))});
            Feed(Repeat(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1400), 20));
            Step();
            Engine().OnTimer(CMonitorEngine::kVisitTimer);
            Engine().OnTimer(CMonitorEngine::kInternetPolicyTimer);
            if (i % 4 == 3) Engine().RunDbMaintenance();
            between();
        }
        EXPECT_TRUE(StoreErrors().empty()) << StoreErrors().front();
        EXPECT_GT(Count<CRecordset_VisitSite>(), 0);
        EXPECT_GT(Count<CRecordset_ViolationLog>(), 0);
        Engine().StopMonitoring();
    }

    std::optional<UseBackend> site_;
    std::unique_ptr<DatabaseLock> lock_;
};

TEST_F(SessionBudgetTest, AHeadlessProbeWithItsReadersHoldsAtMostThreeSessions) {
    SessionWatch watch;
    HistoryReaders readers(2);  // two at once: one waits for the probe's one reader session
    Run(12, [] {});
    readers.Stop();
    const int64_t most = watch.Stop();
    EXPECT_EQ(readers.errors.load(), 0) << readers.firstError;
    EXPECT_GT(readers.rounds.load(), 0);
    RecordProperty("most_sessions", static_cast<int>(most));
    EXPECT_LE(most, kHeadlessServerSessions);
    EXPECT_GE(most, 2) << "the lock's and the writer's sessions, seen";
}

TEST_F(SessionBudgetTest, TheDesktopWithEveryHistoryWindowOpenHoldsAtMostFiveSessions) {
    SetServerSessionBudget(kDesktopServerSessions);
    SessionWatch watch;
    HistoryReaders readers(4);  // the web page's and exports': one more than the readers
    Run(8, [] {
        // What the history windows open and run, on the engine's thread.
        CRecordset_TrafficStatistic statistic;
        CRecordset_TrafficPath path;
        CRecordset_VisitSite visit;
        CRecordset_TrafficPath6 path6;
        CRecordset_VisitSite6 visit6;
        for (CRecordset* t : std::initializer_list<CRecordset*>{&statistic, &path, &visit, &path6, &visit6}) {
            t->Open();
        }
        for (int window = 0; window < 4; ++window) {
            CHistoryQueries queries;
            queries.Open();
            queries.RunStarts("192.168.0.10");
            queries.VisitDays();
            for (const DateTime day : queries.StatisticDays()) queries.StatisticHosts(day, DateTime(day.Days() + 1));
        }
    });
    readers.Stop();
    const int64_t most = watch.Stop();
    EXPECT_EQ(readers.errors.load(), 0) << readers.firstError;
    RecordProperty("most_sessions", static_cast<int>(most));
    EXPECT_LE(most, kDesktopServerSessions);
}

// The clean-up deletes on the writer session while the step and the visits that its
// notice lets through write on it too: neither's transaction takes in the other's work.
TEST_F(SessionBudgetTest, TheCleanUpAndTheStepDuringItsNoticeShareTheWriter) {
    BusyNotice busy;
    busy.during = [this] { DownloadStepAndVisits(); };
    Start();
    const DateTime old = clock.NowDateTime().AddSeconds(-8 * 86400);
    for (int i = 0; i < 20; ++i) {
        CRecordset_TrafficStatistic statistic;
        CRecordset_TrafficPath path;
        CRecordset_VisitSite visit;
        for (CRecordset* t : std::initializer_list<CRecordset*>{&statistic, &path, &visit}) t->Open();
        statistic.AddNew();
        statistic.m_BeginTime = old;
        statistic.Update();
        path.AddNew();
        path.m_BeginTime = old;
        path.Update();
        visit.AddNew();
        visit.m_BeginTime = old;
        visit.Update();
    }
    EXPECT_EQ(RunDbMaintenanceTables(clock, busy), 60);
    EXPECT_TRUE(StoreErrors().empty()) << StoreErrors().front();
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 1) << "the step's row stays";
    EXPECT_EQ(Count<CRecordset_TrafficPath>(), 1);
}

}  // namespace
}  // namespace ombrix::testing
