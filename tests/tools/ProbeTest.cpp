/*
 * Tests the ping engine layer by layer: the checksum, the echo request's byte layout, the
 * classifying of answers by ICMP type and identifier, and then whole RunProbes calls against
 * loopback. Loopback runs are timed with SteppingClock, so round-trip times are exact. A run that
 * ends for lack of privilege is skipped rather than failed. A run that needs a capture helper only
 * runs when the environment names one.
 */
#include "tools/Probe.h"
#include "tools/ToolRun.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "FakeClock.h"
#include "ScriptedMessageBox.h"
#include "common/Clock.h"
#include "platform/CaptureHelperClient.h"

namespace ombrix {
namespace {

using probe::BuildEchoRequest;
using probe::ClassifyAnswer;
using probe::InternetChecksum;

// Turns int literals into a byte vector, keeping only the low 8 bits of each.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

TEST(InternetChecksum, MatchesTheWorkedExampleOfRfc1071) {
    const uint16_t sum = InternetChecksum(Bytes({0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7}));
    uint8_t stored[2];
    // The sum is copied out byte by byte, so the test checks its order as it sits in a packet,
    // whatever the host's byte order.
    std::memcpy(stored, &sum, 2);
    EXPECT_EQ(stored[0], 0x22);
    EXPECT_EQ(stored[1], 0x0d);
}

// An odd length is handled as if one zero byte followed.
TEST(InternetChecksum, PadsAnOddLastByteWithZero) {
    EXPECT_EQ(InternetChecksum(Bytes({0x12, 0x34, 0x56})),
              InternetChecksum(Bytes({0x12, 0x34, 0x56, 0x00})));
}

TEST(EchoRequest, HasTheDesignedLayoutAndAValidChecksum) {
    const uint16_t id = 0x1234;
    const uint32_t tick = 0xA1B2C3D4u;
    const auto m = BuildEchoRequest(id, tick, 32);
    // 44 bytes: an 8-byte ICMP header, a 4-byte tick and 32 bytes of payload.
    ASSERT_EQ(m.size(), 44u);
    EXPECT_EQ(m[0], 8);
    EXPECT_EQ(m[1], 0);
    uint16_t carriedId;
    std::memcpy(&carriedId, &m[4], 2);
    EXPECT_EQ(carriedId, id);  // host byte order, as the identifier check reads it back
    EXPECT_EQ(m[6], 0);
    EXPECT_EQ(m[7], 0);
    uint32_t carriedTick;
    std::memcpy(&carriedTick, &m[8], 4);
    EXPECT_EQ(carriedTick, tick);
    // Every payload byte after the tick is filled with the same value.
    for (size_t i = 12; i < m.size(); ++i) EXPECT_EQ(m[i], 0x45) << "byte " << i;
    // A message with a correct checksum sums to zero.
    EXPECT_EQ(InternetChecksum(m), 0);
    // A payload size of zero still leaves the header and the tick, 12 bytes.
    EXPECT_EQ(BuildEchoRequest(id, tick, 0).size(), 12u);
}

// An IPv4 header of `ihl` words followed by an 8-byte ICMP header.
std::vector<uint8_t> RawPacket(int ihl, int type, uint16_t identifier) {
    // Every byte is zero except the version and length byte, the ICMP type and the identifier, so
    // only these can sway ClassifyAnswer.
    std::vector<uint8_t> p(static_cast<size_t>(ihl) * 4 + 8, 0);
    // The high nibble 4 is the IPv4 version; the low nibble is the header length in 4-byte words,
    // so ihl 6 means a 24-byte header.
    p[0] = static_cast<uint8_t>(0x40 | ihl);
    p[static_cast<size_t>(ihl) * 4] = static_cast<uint8_t>(type);
    // The identifier is copied in host order, as BuildEchoRequest writes it.
    std::memcpy(&p[static_cast<size_t>(ihl) * 4 + 4], &identifier, 2);
    return p;
}

TEST(ClassifyAnswer, ByTypeAndIdentifier) {
    const uint16_t ours = 0x2345;
    struct Case {
        const char* what;
        std::vector<uint8_t> packet;
        bool withIp;
        int expected;
        bool isRequest;
    };
    auto truncated = RawPacket(5, 0, ours);
    truncated.pop_back();
    auto icmpOnly = RawPacket(5, 0, ours);
    icmpOnly.erase(icmpOnly.begin(), icmpOnly.begin() + 20);
    const Case cases[] = {
        {"echo reply with our identifier", RawPacket(5, 0, ours), true, 0, false},
        {"echo reply of another process", RawPacket(5, 0, 0x1111), true, -1, false},
        {"time exceeded", RawPacket(5, 11, 0), true, 11, false},
        {"destination unreachable", RawPacket(5, 3, 0), true, 3, false},
        {"any other type is itself", RawPacket(5, 5, 0), true, 5, false},
        {"header with options", RawPacket(6, 0, ours), true, 0, false},
        {"our own request read back", RawPacket(5, 8, ours), true, 8, true},
        {"shorter than header + 8", truncated, true, -1, false},
        {"empty", {}, true, -1, false},
        {"datagram socket: no IP header", icmpOnly, false, 0, false},
        {"datagram socket: short", Bytes({0, 0, 0}), false, -1, false},
    };
    for (const auto& c : cases) {
        // isRequest starts out as the opposite of the expected value, so the check after the call
        // proves ClassifyAnswer sets it in every case.
        bool isRequest = !c.isRequest;
        // Results: 0 for our own echo reply, -1 for a packet to ignore, otherwise the ICMP type
        // itself.
        EXPECT_EQ(ClassifyAnswer(c.packet, c.withIp, ours, isRequest), c.expected) << c.what;
        EXPECT_EQ(isRequest, c.isRequest) << c.what;
    }
}

// A clock whose counter moves 7 ms at every reading, so every probe takes 7 ms.
class SteppingClock final : public Clock {
public:
    uint32_t TickCount() const override { return 42; }
    // With a frequency of 1,000,000 per second, 7,000 counts are 7 ms, so start and end readings
    // of one probe differ by exactly 7 ms.
    int64_t PerfCounter() const override { return counter_ += 7'000; }
    int64_t PerfFrequency() const override { return frequency_; }
    LocalTime Now() const override { return {}; }
    int64_t UnixSeconds() const override { return 0; }
    // Public so that a test can set it to zero to simulate a machine with no usable counter.
    int64_t frequency_ = 1'000'000;

private:
    // Mutable because the Clock readers are const, yet each reading must move the counter.
    mutable int64_t counter_ = 0;
};

bool NoPrivilege() {
    return LastProbeError() == kProbeNoPrivilege;
}

// tests/helper/HelperCapture.sh names a capture helper that holds cap_net_raw and runs
// these tests as an ordinary member of its group.
const bool kHelperChosen = [] {
    // Runs during static initialization, before any test, so every RunProbes call already goes
    // through the named helper.
    const char* path = std::getenv("OMBRIX_TEST_CAPTURE_HELPER");
    if (path) platform::UseCaptureHelper(path);
    return path != nullptr;
}();

TEST(RunProbes, ARawSocketFromTheCaptureHelperPingsWithoutACapability) {
    if (!kHelperChosen) GTEST_SKIP() << "no capture helper named";
    // The test only proves something if this process cannot open a raw socket itself.
    ASSERT_FALSE(platform::CanCaptureDirectly());
    SteppingClock clock;
    ProbeRequest request = PingRequest("127.0.0.1");
    request.count = 2;
    ProbeResult result;
    ProbeContext context{clock, nullptr, nullptr};
    context.socketKind = ProbeSocketKind::Raw;  // no falling back to the datagram socket
    ASSERT_EQ(RunProbes(request, result, context), 0) << ProbeErrorText(LastProbeError());
    EXPECT_EQ(result.answered, 2);
}

TEST(RunProbes, PingsLoopbackAndTimesEachProbeWithTheClock) {
    SteppingClock clock;
    ProbeRequest request = PingRequest("127.0.0.1");
    request.count = 3;
    ProbeResult result;
    const int reply = RunProbes(request, result, ProbeContext{clock, nullptr, nullptr});
    // A run that fails for lack of privilege is skipped, and any other failure is reported with
    // its error text.
    if (reply == -1 && NoPrivilege()) GTEST_SKIP() << ProbeErrorText(kProbeNoPrivilege);
    ASSERT_EQ(reply, 0) << ProbeErrorText(LastProbeError());
    EXPECT_EQ(FormatProbeAddress(result.from), "127.0.0.1");
    EXPECT_EQ(result.replyType, 0);
    EXPECT_EQ(result.answered, 3);
    // All three probes take exactly 7 ms on the stepping clock, so the average, the maximum and
    // the minimum are all 7.
    EXPECT_EQ(result.rtt, 7u);  // the average of three 7 ms probes
    EXPECT_EQ(result.maxRtt, 7u);
    EXPECT_EQ(result.minRtt, 7u);
}

TEST(RunProbes, NeverUsesACountBelowOne) {
    ProbeRequest request = PingRequest("127.0.0.1");
    // A count of zero is raised to one, so exactly one probe is answered.
    request.count = 0;
    ProbeResult result;
    const int reply =
        RunProbes(request, result, ProbeContext{SystemClock::Instance(), nullptr, nullptr});
    if (reply == -1 && NoPrivilege()) GTEST_SKIP() << ProbeErrorText(kProbeNoPrivilege);
    EXPECT_EQ(reply, 0);
    EXPECT_EQ(result.answered, 1);
}

TEST(RunProbes, AHostThatDoesNotResolveIsNamedInANotice) {
    testing::ScriptedMessageBox box;
    ProbeResult result;
    // A nonzero sentinel address, used to show that a failed run leaves from unchanged.
    result.from = 0x01020304;
    const int reply = RunProbes(PingRequest("no-such-host.invalid"), result,
                                ProbeContext{SystemClock::Instance(), &box, nullptr});
    EXPECT_EQ(reply, -1);
    EXPECT_EQ(LastProbeError(), kProbeBadHost);
    // The error is reported both through LastProbeError and through errno.
    EXPECT_EQ(errno, kProbeBadHost);
    ASSERT_EQ(box.shown.size(), 1u);
    // The notice quotes the host name exactly as given.
    EXPECT_EQ(box.shown[0].text, "\"no-such-host.invalid\"은 유효한 HOST name이 아닙니다.");
    EXPECT_EQ(result.from, 0x01020304u);  // left alone without an answer
    // minRtt keeps its all-ones starting value and replyType keeps -1, as neither is set without
    // an answer.
    EXPECT_EQ(result.minRtt, 0xFFFFFFFFu);
    EXPECT_EQ(result.replyType, -1);
}

TEST(RunProbes, FailsWithoutACounter) {
    SteppingClock clock;
    // A frequency of zero makes the run fail with kProbeNoCounter rather than divide by it.
    clock.frequency_ = 0;
    ProbeResult result;
    EXPECT_EQ(RunProbes(PingRequest("127.0.0.1"), result, ProbeContext{clock, nullptr, nullptr}),
              -1);
    EXPECT_EQ(LastProbeError(), kProbeNoCounter);
}

TEST(ProbeErrorText, NamesTheMissingPrivilege) {
    // The privilege text names both ways of being allowed to ping: the raw-socket capability and
    // the datagram-socket group range.
    EXPECT_NE(ProbeErrorText(kProbeNoPrivilege).find("CAP_NET_RAW"), std::string::npos);
    EXPECT_NE(ProbeErrorText(kProbeNoPrivilege).find("ping_group_range"), std::string::npos);
}

}  // namespace
}  // namespace ombrix
