/*
 * Runs the whole ping tool against a recording result list and a scripted message box, checking
 * the rows, the notices and the single return to idle. RunFixture holds the shared running flag
 * and counts calls to the idle callback, which each run must make exactly once however it ends.
 */
#include <gtest/gtest.h>

#include "RecordingList.h"
#include "ScriptedMessageBox.h"
#include "common/Clock.h"
#include "common/Strings.h"
#include "tools/ToolRun.h"

namespace ombrix {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Starts with the running flag set, so a run proceeds unless a test clears it first.
struct RunFixture {
    std::atomic<int> running{1};
    testing::RecordingList list;
    testing::ScriptedMessageBox box;
    int idles = 0;

    // Each context shares the fixture's flag, list and box, so a test can read what the run wrote
    // after RunPing returns.
    ToolRunContext Context(const std::string& host) {
        return ToolRunContext{host,
                              running,
                              list,
                              [this] { ++idles; },
                              SystemClock::Instance(),
                              &box,
                              ProbeSocketKind::Automatic,
                              {}};
    }
};

TEST(PingRun, WritesFiveRowsOfTheAnsweringAddressAndTime) {
    RunFixture f;
    RunPing(f.Context("127.0.0.1"));
    // A notice with no rows means the machine allows no ping socket, so the test is skipped and
    // the notice is shown as the reason.
    if (!f.box.shown.empty() && f.list.rows().empty()) GTEST_SKIP() << f.box.shown[0].text;
    EXPECT_EQ(f.list.columns(), (std::vector<std::string>{"Host", "RTT"}));
    const Rows rows = f.list.rows();
    ASSERT_EQ(rows.size(), 5u);
    for (const auto& row : rows) {
        EXPECT_EQ(row[0], "127.0.0.1");
        EXPECT_TRUE(row[1].ends_with(" ms")) << row[1];
    }
    EXPECT_EQ(f.idles, 1);
    EXPECT_TRUE(f.box.shown.empty());
}

TEST(PingRun, AHostThatDoesNotResolveGivesFailureRowsAndOneNoticeEach) {
    RunFixture f;
    RunPing(f.Context("no-such-host.invalid"));
    const Rows rows = f.list.rows();
    ASSERT_EQ(rows.size(), 5u);
    // Every probe fails on its own: each gives a row of the failure text with an empty time, and
    // each shows its own notice.
    for (const auto& row : rows) EXPECT_EQ(row, (std::vector<std::string>{LoadString(22), ""}));
    EXPECT_EQ(f.box.shown.size(), 5u);
    EXPECT_EQ(f.idles, 1);
}

// With the flag cleared before the start, the list is still cleared once and idle is still
// signalled, but no row is written.
TEST(PingRun, AClearedRunningFlagEndsTheRunAtOnceAndStillReturnsToIdle) {
    RunFixture f;
    f.running = 0;
    RunPing(f.Context("127.0.0.1"));
    EXPECT_TRUE(f.list.rows().empty());
    EXPECT_EQ(f.list.deleteAlls(), 1);
    EXPECT_EQ(f.idles, 1);
}

}  // namespace
}  // namespace ombrix
