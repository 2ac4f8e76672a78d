/*
 * Tests CToolWorker's lifecycle: only one run at a time, one return to idle per run, Stop within
 * each mode's grace period, a stuck run cut off, and shutdown in the destructor. IdleLog receives
 * idle callbacks from the worker thread and lets a test block until a given number have arrived.
 * Whois runs go to a LoopbackServer, which can stall so a run stays blocked in its receive.
 */
#include "tools/ToolWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

#include "LoopbackServer.h"
#include "RecordingList.h"
#include "TempDir.h"

namespace ombrix {
namespace {

using namespace std::chrono_literals;

// Counts the returns to idle and lets a test wait for one.
struct IdleLog {
    // Guards modes; the condition variable is notified after the lock is released.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ToolRunMode> modes;

    CToolWorker::IdleCallback Callback() {
        return [this](ToolRunMode mode) {
            {
                const std::lock_guard lock(mutex);
                modes.push_back(mode);
            }
            changed.notify_all();
        };
    }
    // Returns false if fewer than count returns to idle arrive within the limit, so the caller can
    // ASSERT on it.
    bool WaitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return modes.size() >= count; });
    }
    std::vector<ToolRunMode> Modes() {
        const std::lock_guard lock(mutex);
        return modes;
    }
};

class ToolWorkerTest : public ::testing::Test {
protected:
    // Writes a server list mapping ".test" to loopback, so every Whois run for a ".test" name
    // reaches the test's server on the given port.
    CToolWorker::Settings WhoisTo(uint16_t port) {
        const std::string path = dir_.File("WISList.xtt");
        std::ofstream(path) << ".test 127.0.0.1\n";
        CToolWorker::Settings settings;
        settings.whois = WhoisSettings{path, port};
        return settings;
    }
    testing::TempDir dir_;
    testing::RecordingList list_;
    IdleLog idle_;
};

TEST_F(ToolWorkerTest, ARunThatEndsByItselfReturnsToIdleOnce) {
    testing::LoopbackServer server("a\nb\n");
    CToolWorker worker(list_, idle_.Callback(), WhoisTo(server.port()));
    ASSERT_TRUE(worker.Start(ToolRunMode::Whois, "x.test"));
    // The server answers and closes, so the run ends by itself without Stop.
    ASSERT_TRUE(idle_.WaitFor(1, 10s));
    EXPECT_EQ(worker.mode(), ToolRunMode::None);
    worker.Stop();  // nothing to stop any more
    EXPECT_EQ(idle_.Modes(), std::vector<ToolRunMode>{ToolRunMode::Whois});
    // Two rows, one per complete line of "a\nb\n".
    EXPECT_EQ(list_.rows().size(), 2u);
}

TEST_F(ToolWorkerTest, OneRunAtATime) {
    testing::LoopbackServer server("", /*stall=*/true);
    CToolWorker worker(list_, idle_.Callback(), WhoisTo(server.port()));
    // ToolRunMode::None is not a run and is refused.
    EXPECT_FALSE(worker.Start(ToolRunMode::None, "x.test"));
    ASSERT_TRUE(worker.Start(ToolRunMode::Whois, "x.test"));
    EXPECT_EQ(worker.mode(), ToolRunMode::Whois);
    // A second start while a run is active is refused, even in another mode.
    EXPECT_FALSE(worker.Start(ToolRunMode::Ping, "127.0.0.1"));
    worker.Stop();
    EXPECT_EQ(worker.mode(), ToolRunMode::None);
    // After Stop returns, the worker accepts a new run.
    ASSERT_TRUE(worker.Start(ToolRunMode::Whois, "y.test"));
}

TEST_F(ToolWorkerTest, StopDuringAStalledWhoisReturnsToIdleWithinTheGracePeriod) {
    testing::LoopbackServer server("", /*stall=*/true);
    CToolWorker worker(list_, idle_.Callback(), WhoisTo(server.port()));
    ASSERT_TRUE(worker.Start(ToolRunMode::Whois, "x.test"));
    while (server.requests().empty()) std::this_thread::sleep_for(5ms);  // in its receive
    const auto start = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              CToolWorker::GracePeriod(ToolRunMode::Whois));
    EXPECT_EQ(worker.mode(), ToolRunMode::None);
    EXPECT_EQ(idle_.Modes(), std::vector<ToolRunMode>{ToolRunMode::Whois});
}

TEST_F(ToolWorkerTest, StopDuringAPingReturnsToIdleWithinTheGracePeriod) {
    CToolWorker worker(list_, idle_.Callback(), {});
    ASSERT_TRUE(worker.Start(ToolRunMode::Ping, "127.0.0.1"));
    // Gives the first ping time to finish, so Stop most likely lands in the pause between probes.
    std::this_thread::sleep_for(300ms);  // into the pause after the first ping
    const auto start = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              CToolWorker::GracePeriod(ToolRunMode::Ping));
    EXPECT_EQ(idle_.Modes(), std::vector<ToolRunMode>{ToolRunMode::Ping});
    // At most one row, since the run is stopped around its first probe.
    EXPECT_LE(list_.rows().size(), 1u);
}

// A list whose writes block until released, standing for a run stuck where the running
// flag cannot reach it (a name lookup, a notice).
class BlockingList final : public ResultList {
public:
    // Blocks on the run's first write until Release, which the run's running flag cannot
    // interrupt; the other writes only count.
    void DeleteAll() override {
        std::unique_lock lock(mutex_);
        blocked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    void InsertColumn(int, const std::string&) override { ++writes; }
    void InsertRow(int, const std::string&) override { ++writes; }
    void SetCell(int, int, const std::string&) override { ++writes; }
    void AutoSize() override { ++writes; }
    void WaitBlocked() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return blocked_; });
    }
    void Release() {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::atomic<int> writes{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool blocked_ = false;
    bool released_ = false;
};

// Stop waits about one grace period for the blocked run, then gives up on it and goes back to idle
// anyway.
TEST_F(ToolWorkerTest, ARunStuckPastTheGracePeriodIsCutOffAndCannotWriteAnyMore) {
    BlockingList list;
    CToolWorker worker(list, idle_.Callback(), {});
    ASSERT_TRUE(worker.Start(ToolRunMode::Ping, "127.0.0.1"));
    list.WaitBlocked();
    const auto start = std::chrono::steady_clock::now();
    worker.Stop();
    const auto waited = std::chrono::steady_clock::now() - start;
    // A margin either side of the grace period allows for thread scheduling.
    EXPECT_GE(waited, CToolWorker::GracePeriod(ToolRunMode::Ping) - 200ms);
    EXPECT_LT(waited, CToolWorker::GracePeriod(ToolRunMode::Ping) + 500ms);
    EXPECT_EQ(worker.mode(), ToolRunMode::None);
    EXPECT_EQ(idle_.Modes(), std::vector<ToolRunMode>{ToolRunMode::Ping});
    list.Release();
    // The cut-off run ends by itself; none of its later writes and no second return to
    // idle arrive.
    std::this_thread::sleep_for(300ms);
    // After release, the cut-off run goes on, but none of its writes reach the list.
    EXPECT_EQ(list.writes, 0);
    // A new run starts at once after a cut-off; its settings have no server list, yet it still
    // ends and returns to idle.
    ASSERT_TRUE(worker.Start(ToolRunMode::Whois, "no-list.test"));
    ASSERT_TRUE(idle_.WaitFor(2, 10s));
    EXPECT_EQ(idle_.Modes(), (std::vector<ToolRunMode>{ToolRunMode::Ping, ToolRunMode::Whois}));
}

TEST_F(ToolWorkerTest, DestroyingTheWorkerDuringARunEndsItsThread) {
    testing::LoopbackServer server("", /*stall=*/true);
    {
        CToolWorker worker(list_, idle_.Callback(), WhoisTo(server.port()));
        ASSERT_TRUE(worker.Start(ToolRunMode::Whois, "x.test"));
        while (server.requests().empty()) std::this_thread::sleep_for(5ms);
    }
    // A run ended by the destructor makes no idle callback.
    EXPECT_TRUE(idle_.Modes().empty());
}

}  // namespace
}  // namespace ombrix
