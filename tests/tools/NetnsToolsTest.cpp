// Probes across a router in network namespaces that each test makes and removes.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "NetnsTopology.h"
#include "RecordingList.h"
#include "ScriptedMessageBox.h"
#include "common/Clock.h"
#include "tools/NetworkInfo.h"
#include "tools/Probe.h"
#include "tools/ToolRun.h"

namespace ombrix {
namespace {

using testing::NetnsTopology;

// Parameterized over the probe socket kind. Each test builds its own namespaces through topology_
// and is skipped, with the reason, when they cannot be made.
class AcrossRouter : public ::testing::TestWithParam<ProbeSocketKind> {
protected:
    void SetUp() override {
        if (!topology_.failure().empty()) GTEST_SKIP() << topology_.failure();
    }
    // Runs `body` in the client namespace; fails the test when it cannot be entered.
    void InClient(const std::function<void()>& body) {
        // In a helper, ASSERT_TRUE returns only from InClient: the test is marked failed, but the
        // caller's statements after the call still run.
        ASSERT_TRUE(NetnsTopology::InNs(topology_.client(), body))
            << "cannot enter " << topology_.client();
    }
    // The socket kind comes from the test parameter. running is passed through, null by default.
    ProbeContext Context(const std::atomic<int>* running = nullptr) const {
        return ProbeContext{SystemClock::Instance(), nullptr, running, GetParam()};
    }

    NetnsTopology topology_;
};

// Expects one row per hop: hop 1 from the near router and hop 2 from the destination, each with a
// host name and three times in ms. It also expects exactly one idle callback. If rows are missing,
// the ASSERT message shows the first message box text to explain why.
TEST_P(AcrossRouter, TracerouteListsTheRouterThenEndsAtTheDestination) {
    std::atomic<int> running{1};
    testing::RecordingList list;
    testing::ScriptedMessageBox box;
    int idles = 0;
    InClient([&] {
        RunTraceroute(ToolRunContext{NetnsTopology::kDestination,
                                     running,
                                     list,
                                     [&] { ++idles; },
                                     SystemClock::Instance(),
                                     &box,
                                     GetParam(),
                                     {}});
    });
    EXPECT_EQ(list.columns(),
              (std::vector<std::string>{"#", "Host", "HostName", "AvgRTT", "MaxRTT", "MinRTT"}));
    const auto rows = list.rows();
    ASSERT_EQ(rows.size(), 2u) << (box.shown.empty() ? "" : box.shown[0].text);
    EXPECT_EQ(rows[0][0], "1");
    EXPECT_EQ(rows[0][1], NetnsTopology::kRouterNear);
    EXPECT_EQ(rows[1][0], "2");
    EXPECT_EQ(rows[1][1], NetnsTopology::kDestination);
    for (const auto& row : rows) {
        EXPECT_FALSE(row[2].empty());
        // Columns 3 to 5 are AvgRTT, MaxRTT and MinRTT, by the header checked above.
        for (int c = 3; c <= 5; ++c) EXPECT_TRUE(row[c].ends_with(" ms")) << row[c];
        EXPECT_NE(row[5], "-1 ms");
    }
    EXPECT_EQ(idles, 1);
}

// With TTL 1 the router answers with ICMP time exceeded, type 11, and RunProbes returns that type.
// With TTL 2 the probe reaches the destination and the echo reply, type 0, comes back.
TEST_P(AcrossRouter, ATimeExceededAnswerNamesTheRouter) {
    InClient([&] {
        ProbeRequest request = TracerouteRequest(NetnsTopology::kDestination, 1);
        ProbeResult result;
        EXPECT_EQ(RunProbes(request, result, Context()), 11) << ProbeErrorText(LastProbeError());
        EXPECT_EQ(FormatProbeAddress(result.from), NetnsTopology::kRouterNear);
        EXPECT_EQ(result.answered, 5);

        // The same request is reused with only the TTL changed; result is overwritten by the
        // second call.
        request.ttl = 2;
        EXPECT_EQ(RunProbes(request, result, Context()), 0);
        EXPECT_EQ(FormatProbeAddress(result.from), NetnsTopology::kDestination);
    });
}

TEST_P(AcrossRouter, AnUnansweredProbeEndsTheCallWithATimeOut) {
    // With the destination ignoring echo requests, a TTL of 5 passes the single router and gets no
    // answer at all.
    ASSERT_TRUE(
        NetnsTopology::Exec(topology_.destination(), "sysctl -qw net.ipv4.icmp_echo_ignore_all=1"));
    InClient([&] {
        ProbeRequest request = TracerouteRequest(NetnsTopology::kDestination, 5);
        // A short time-out keeps the test quick. The trailing comment checks that the first
        // time-out stops the run.
        request.timeout = 300;
        ProbeResult result;
        EXPECT_EQ(RunProbes(request, result, Context()), -1);
        EXPECT_EQ(LastProbeError(), kProbeTimedOut);
        EXPECT_EQ(result.answered, 0);  // the first probe timed out; no more were sent
    });
}

// A helper thread clears running after 200 ms. The probe must then return -1 with kProbeCancelled,
// measured as well under 1000 ms.
TEST_P(AcrossRouter, ClearingTheRunningFlagEndsTheWait) {
    ASSERT_TRUE(
        NetnsTopology::Exec(topology_.destination(), "sysctl -qw net.ipv4.icmp_echo_ignore_all=1"));
    InClient([&] {
        std::atomic<int> running{1};
        // The thread only touches the atomic, so it does not matter which network namespace it
        // runs in.
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            running = 0;
        });
        ProbeResult result;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunProbes(PingRequest(NetnsTopology::kDestination), result, Context(&running)),
                  -1);
        const auto waited = std::chrono::steady_clock::now() - start;
        stopper.join();
        EXPECT_EQ(LastProbeError(), kProbeCancelled);
        EXPECT_LT(waited, std::chrono::milliseconds(1000));  // well before the 5000 ms time-out
    });
}

// Not parameterized: it uses the automatic socket kind and no message box. Hop 2 must be listed
// with asterisks and the time-out text in the HostName column.
TEST(TracerouteAcrossRouter, AHopWithoutAnyAnswerIsListedWithItsCause) {
    NetnsTopology topology;
    if (!topology.failure().empty()) GTEST_SKIP() << topology.failure();
    ASSERT_TRUE(
        NetnsTopology::Exec(topology.destination(), "sysctl -qw net.ipv4.icmp_echo_ignore_all=1"));
    std::atomic<int> running{1};
    testing::RecordingList list;
    int idles = 0;
    ASSERT_TRUE(NetnsTopology::InNs(topology.client(), [&] {
        // Hop 2 waits out its 5000 ms time-out; the run is stopped once its row is there.
        std::thread stopper([&] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // Checks the list every 20 ms, for at most 20 s, and clears running once two rows
            // exist, so the run does not go on to further hops.
            while (list.rows().size() < 2 && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            running = 0;
        });
        RunTraceroute(ToolRunContext{NetnsTopology::kDestination,
                                     running,
                                     list,
                                     [&] { ++idles; },
                                     SystemClock::Instance(),
                                     nullptr,
                                     ProbeSocketKind::Automatic,
                                     {}});
        stopper.join();
    }));
    const auto rows = list.rows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0][1], NetnsTopology::kRouterNear);
    EXPECT_EQ(rows[1],
              (std::vector<std::string>{"2", "*", ProbeErrorText(kProbeTimedOut), "*", "*", "*"}));
    EXPECT_EQ(idles, 1);
}

// Gives the instantiated cases the readable suffixes Raw and Datagram.
std::string SocketKindName(const ::testing::TestParamInfo<ProbeSocketKind>& kind) {
    return kind.param == ProbeSocketKind::Raw ? "Raw" : "Datagram";
}

INSTANTIATE_TEST_SUITE_P(Sockets, AcrossRouter,
                         ::testing::Values(ProbeSocketKind::Raw, ProbeSocketKind::Datagram),
                         SocketKindName);

// Clears CAP_NET_RAW from the effective set of the calling thread only (capabilities are
// per thread), as for a process without the privilege.
bool DropRawCapabilityOfThisThread() {
    // A version 3 header takes two 32-bit data words. CAP_NET_RAW sits in word CAP_NET_RAW / 32 at
    // bit CAP_NET_RAW % 32. pid 0 in the header means the calling thread. Only the effective bit
    // is cleared, which capset permits without extra privilege.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
    return ::syscall(SYS_capset, &header, data) == 0;
}

class WithoutRawPrivilege : public ::testing::Test {
protected:
    void SetUp() override {
        if (!topology_.failure().empty()) GTEST_SKIP() << topology_.failure();
    }
    NetnsTopology topology_;
};

// With no socket kind given and CAP_NET_RAW gone, RunProbes must still get time exceeded from the
// router and an echo reply from the destination, which means it went through a datagram socket.
TEST_F(WithoutRawPrivilege, TheEngineFallsBackToTheDatagramSocket) {
    // The client namespace admits every group to ICMP datagram sockets.
    ASSERT_TRUE(NetnsTopology::InNs(topology_.client(), [&] {
        ASSERT_TRUE(DropRawCapabilityOfThisThread());
        ProbeResult result;
        const ProbeContext ctx{SystemClock::Instance(), nullptr, nullptr};
        EXPECT_EQ(RunProbes(TracerouteRequest(NetnsTopology::kDestination, 1), result, ctx), 11)
            << ProbeErrorText(LastProbeError());
        EXPECT_EQ(RunProbes(PingRequest(NetnsTopology::kDestination), result, ctx), 0);
        EXPECT_EQ(FormatProbeAddress(result.from), NetnsTopology::kDestination);
    }));
}

// In the router namespace both raw and datagram sockets are refused. RunProbes must return -1 with
// kProbeNoPrivilege and leave errno at EPERM.
TEST_F(WithoutRawPrivilege, WhereDatagramSocketsAreNotAllowedTheRunSaysWhyOnce) {
    // The router namespace keeps the default range that admits no group.
    ASSERT_TRUE(NetnsTopology::InNs(topology_.router(), [&] {
        ASSERT_TRUE(DropRawCapabilityOfThisThread());
        ProbeResult result;
        EXPECT_EQ(RunProbes(PingRequest(NetnsTopology::kDestination), result,
                            ProbeContext{SystemClock::Instance(), nullptr, nullptr}),
                  -1);
        EXPECT_EQ(LastProbeError(), kProbeNoPrivilege);
        EXPECT_EQ(errno, EPERM);

        std::atomic<int> running{1};
        testing::RecordingList list;
        testing::ScriptedMessageBox box;
        int idles = 0;
        // The full ping run must add no rows, show exactly one error box with the privilege text,
        // and call the idle callback once.
        RunPing(ToolRunContext{NetnsTopology::kDestination,
                               running,
                               list,
                               [&] { ++idles; },
                               SystemClock::Instance(),
                               &box,
                               ProbeSocketKind::Automatic,
                               {}});
        EXPECT_TRUE(list.rows().empty());
        ASSERT_EQ(box.shown.size(), 1u);
        EXPECT_EQ(box.shown[0].text, ProbeErrorText(kProbeNoPrivilege));
        EXPECT_EQ(box.shown[0].caption, "오류");
        EXPECT_EQ(idles, 1);
    }));
}

// /proc/thread-self/net follows the calling thread's namespace, which matters because only the
// InNs thread is in the client namespace.
TEST(NetworkInfoInNamespace, ReadsTheAdapterTextsAndGatewayOfTheInterface) {
    NetnsTopology topology;
    if (!topology.failure().empty()) GTEST_SKIP() << topology.failure();
    AdapterTexts texts;
    std::string defaultInterface;
    ASSERT_TRUE(NetnsTopology::InNs(topology.client(), [&] {
        texts = ReadAdapterTexts("vc", "/proc/thread-self/net/route");
        defaultInterface = DefaultRouteInterface("/proc/thread-self/net/route");
    }));
    EXPECT_TRUE(texts.description.starts_with("vc")) << texts.description;
    // The expected address, /24 mask and gateway are the ones the topology gives vc.
    EXPECT_EQ(texts.address, "10.201.1.2");
    EXPECT_EQ(texts.netmask, "255.255.255.0");
    EXPECT_EQ(texts.gateway, NetnsTopology::kRouterNear);
    EXPECT_EQ(defaultInterface, "vc");
}

}  // namespace
}  // namespace ombrix
