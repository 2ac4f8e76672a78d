// What a sender cannot bend in the counting: a datagram counts at most the bytes its frame
// had on the wire (and such frames are counted as suspect), a jumbogram counts its jumbo
// length, and a first fragment repeated within a second counts once.

#include <gtest/gtest.h>

#include "AnalyzerFixture.h"
#include "capture/FirstFragmentFilter.h"

namespace ombrix::testing {
namespace {

using frames::Addr;
using frames::Extension;

constexpr uint64_t kMacA = 0x0200'0000'000A;        // host 192.168.0.10
constexpr uint64_t kMacRouter = 0x0200'0000'00FE;   // the gateway
constexpr std::size_t kIpv6PayloadLength = 14 + 4;  // its place in an untagged frame

Bytes Ipv6UdpFrame(uint64_t from, uint64_t to, std::size_t payload,
                   std::initializer_list<Extension> extensions = {}) {
    return frames::Ipv6Frame(from, to,
                             frames::Ipv6("2001:db8::a", "2001:db8:1::1", frames::kUdp,
                                          frames::UdpDatagram(5000, 53, payload), extensions));
}
// An IPv4 datagram from host .10 sent by its own Ethernet address: what teaches the
// analyzer the host, and the router.
Bytes Ipv4From(uint64_t mac, std::string_view source, std::string_view destination) {
    return frames::EthernetBetween(mac, kMacRouter, 0x0800,
                                   frames::Ipv4(source, destination, frames::kIcmp, Bytes(8, 0)));
}
// A jumbogram from host A to the router as RFC 2675 lays it out: payload length 0, a
// hop-by-hop header of 8 bytes holding only the Jumbo Payload option (type 0xC2, 4 bytes)
// of `jumboLength`, then UDP with `payload` bytes.
constexpr std::size_t kJumboOption = 14 + 40 + 2;  // in the frame
Bytes Jumbogram(uint32_t jumboLength, std::size_t payload = 100) {
    Bytes frame = Ipv6UdpFrame(kMacA, kMacRouter, payload, {{frames::kHopByHop}});
    frames::PutBe16(frame, kIpv6PayloadLength, 0);
    frame[kJumboOption] = 0xC2;
    frame[kJumboOption + 1] = 4;
    frames::PutBe32(frame, kJumboOption + 2, jumboLength);
    return frame;
}
// An IPv4 first fragment (more-fragments set, offset 0) of `identification`.
Bytes Ipv4FirstFragment(std::string_view source, uint16_t identification,
                        std::size_t payload = 1000, uint8_t protocol = frames::kUdp) {
    Bytes frame = frames::Ethernet(
        0x0800, frames::Ipv4(source, "1.1.1.1", protocol, frames::UdpDatagram(5000, 53, payload),
                             frames::Ipv4Options{5, 0x2000}));
    frames::PutBe16(frame, 14 + 4, identification);
    return frame;
}
// An IPv6 datagram from host A behind a fragment header of `field` (offset and M) and
// `identification`.
Bytes Ipv6Fragment(uint16_t field, uint32_t identification, std::size_t payload = 1000) {
    Bytes frame = Ipv6UdpFrame(kMacA, kMacRouter, payload, {{frames::kFragment, field}});
    frames::PutBe32(frame, 14 + 40 + 4, identification);
    return frame;
}

class CountingBoundsTest : public AnalyzerTest {
protected:
    void LearnNetwork() {
        ReceiveBuffer b;
        b.Add(Ipv4From(kMacA, "192.168.0.10", "8.8.8.8"));
        b.Add(Ipv4From(kMacRouter, "8.8.8.8", "192.168.0.10"));
        Feed(b);
    }
    uint64_t Up(const char* host) {
        const HostTraffic h = Host(host);
        return h.InternetTcp.TotalUp + h.InternetUdp.TotalUp + h.LocalTcp.TotalUp +
               h.LocalUdp.TotalUp;
    }
    uint64_t Down(const char* host) {
        const HostTraffic h = Host(host);
        return h.InternetTcp.TotalDown + h.InternetUdp.TotalDown + h.LocalTcp.TotalDown +
               h.LocalUdp.TotalDown;
    }
    uint64_t PathBytes(const char* source) {
        PathTable paths;
        Analyzer().CopyPathTable(paths);
        const PathEntry* e = paths.Find(Addr(source));
        return e ? e->Bytes : 0;
    }
};

// --- 1. The wire bound ---

TEST_F(CountingBoundsTest, AnIpv6PayloadLengthBeyondTheFrameCountsTheFrame) {
    // The attack: 70-byte frames whose payload length says 65,535 were each counted as
    // 65,575 bytes for the host that seemed to send them.
    LearnNetwork();
    Bytes spoofed = Ipv6UdpFrame(kMacA, kMacRouter, 8);
    ASSERT_EQ(spoofed.size(), 70u);
    frames::PutBe16(spoofed, kIpv6PayloadLength, 0xFFFF);
    ReceiveBuffer buffer;
    for (int i = 0; i < 1000; ++i) buffer.Add(spoofed);
    Feed(buffer);
    EXPECT_EQ(Up("192.168.0.10"), 1000u * 56);
    EXPECT_EQ(Analyzer().RunUp().Udp(), 1000u * 56);
    EXPECT_EQ(Analyzer().SuspectFrames(), 1000u);
}

TEST_F(CountingBoundsTest, AnIpv4TotalLengthBeyondTheFrameCountsTheFrame) {
    const Bytes spoofed =
        frames::Udp("1.1.1.1", 53, "192.168.0.10", 5000, 8, frames::Ipv4Options{5, 0, 0xFFFF});
    ASSERT_EQ(spoofed.size(), 50u);
    Feed(spoofed);
    EXPECT_EQ(Down("192.168.0.10"), 36u);
    EXPECT_EQ(PathBytes("1.1.1.1"), 36u);
    EXPECT_EQ(Analyzer().RunDown().Udp(), 36u);
    EXPECT_EQ(Analyzer().SuspectFrames(), 1u);

    // Two tags: the bound is the wire length less 14 + 8.
    Feed(frames::Tagged(spoofed, {0x88A8, 0x8100}));
    EXPECT_EQ(Down("192.168.0.10"), 36u + 36);
    EXPECT_EQ(Analyzer().SuspectFrames(), 2u);
}

TEST_F(CountingBoundsTest, TheBoundIsTheWireLengthNotTheCapturedOne) {
    // A snap length of 54 on a frame that was 100 bytes on the wire and claims 65,535:
    // 86 bytes counted.
    Bytes claimsMore = frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 86);
    ASSERT_EQ(claimsMore.size(), 100u);
    frames::PutBe16(claimsMore, 14 + 2, 0xFFFF);
    Feed(ReceiveBuffer().Add(claimsMore, 54));
    EXPECT_EQ(Up("192.168.0.10"), 86u);
    EXPECT_EQ(Analyzer().SuspectFrames(), 1u);

    // A frame captured cut short that claims what it had on the wire counts it all.
    const Bytes full = frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 1500);
    Feed(ReceiveBuffer().Add(full, 54));
    EXPECT_EQ(Up("192.168.0.10"), 86u + 1500);
    // A record whose wire length says less than the bytes it carries: the bytes were there.
    Feed(ReceiveBuffer().AddOnWire(claimsMore, 20));
    EXPECT_EQ(Up("192.168.0.10"), 86u + 1500 + 86);
    EXPECT_EQ(Analyzer().SuspectFrames(), 2u);
}

TEST_F(CountingBoundsTest, FramesThatClaimNoMoreThanTheyCarriedCountExactly) {
    LearnNetwork();
    ReceiveBuffer buffer;
    // Ethernet's padding to 60 bytes: a 40-byte datagram counts 40, not 46.
    Bytes padded = frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 40);
    padded.resize(60, 0);
    buffer.Add(padded);
    buffer.Add(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 1500));
    // Exactly at the bound, and tagged exactly at the bound.
    buffer.Add(frames::Tagged(frames::Udp("192.168.0.10", 1, "1.1.1.1", 2, 100), {0x8100}));
    // IPv6 with extension headers, at its exact length.
    buffer.Add(Ipv6UdpFrame(kMacA, kMacRouter, 200, {{frames::kHopByHop}, {frames::kRouting, 3}}));
    // A wire length above the frame (a frame check sequence, a driver's count) changes nothing.
    buffer.AddOnWire(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 500), 14 + 500 + 4);
    Feed(buffer);
    EXPECT_EQ(Up("192.168.0.10"), 40u + 1500 + 128 + (40 + 8 + 24 + 208) + 500);
    EXPECT_EQ(Analyzer().SuspectFrames(), 0u);
}

TEST_F(CountingBoundsTest, WithoutTheLinkLayerTheBoundIsTheFrameLessFourteen) {
    AnalyzerSettings settings = Settings();
    settings.countIpv6 = false;
    analyzer = std::make_unique<CTrafficAnalyzer>(settings, clock, messages);
    Bytes spoofed = frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 200);
    frames::PutBe16(spoofed, 14 + 2, 60000);
    Feed(spoofed);
    EXPECT_EQ(Up("192.168.0.10"), 200u);
    EXPECT_EQ(Analyzer().SuspectFrames(), 1u);
}

TEST_F(CountingBoundsTest, TheSuspectCountIsTheRunsOwn) {
    FakeCaptureLibrary& lib = FakeCaptureLibrary::Get();
    lib.adapters = {{"eth0", "Ethernet", "192.168.0.2", "255.255.255.0", "192.168.0.1"}};
    Bytes spoofed = frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 60);
    frames::PutBe16(spoofed, 14 + 2, 0xFFFF);
    ASSERT_TRUE(Analyzer().StartCapture(0));
    // An ARP frame is not counted as traffic, but is among the run's frames.
    lib.Queue(ReceiveBuffer().Add(spoofed).Add(spoofed).Add(frames::Arp("192.168.0.10", "192.168.0.1")).bytes());
    ASSERT_TRUE(lib.WaitUntilConsumed());
    Analyzer().StopCapture();
    EXPECT_EQ(Analyzer().SuspectFrames(), 2u);
    EXPECT_EQ(Analyzer().Frames(), 3u);

    ASSERT_TRUE(Analyzer().StartCapture(0));
    EXPECT_EQ(Analyzer().SuspectFrames(), 0u);  // a new run
    EXPECT_EQ(Analyzer().Frames(), 0u);
    lib.Queue(ReceiveBuffer().Add(spoofed).bytes());
    ASSERT_TRUE(lib.WaitUntilConsumed());
    Analyzer().StopCapture();
    EXPECT_EQ(Analyzer().SuspectFrames(), 1u);
    EXPECT_EQ(Analyzer().Frames(), 1u);
    EXPECT_EQ(Up("192.168.0.10"), 3u * 60);
}

// --- 2. Jumbograms ---

TEST_F(CountingBoundsTest, AJumbogramCountsItsJumboLength) {
    LearnNetwork();
    // A 70,000-byte jumbogram captured in its first 200 bytes (a receive offload's
    // superframe): the wire length holds it, so all of it counts.
    const uint32_t jumbo = 70000;
    Feed(ReceiveBuffer().AddOnWire(Jumbogram(jumbo), 14 + 40 + jumbo, 200));
    EXPECT_EQ(Up("192.168.0.10"), 40u + jumbo);
    EXPECT_EQ(Analyzer().RunUp().Udp(), 40u + jumbo);
    EXPECT_EQ(Analyzer().SuspectFrames(), 0u);

    // One that claims more than its frame carried counts the frame, as any datagram.
    const Bytes lying = Jumbogram(jumbo);
    Feed(lying);
    EXPECT_EQ(Up("192.168.0.10"), 40u + jumbo + (lying.size() - 14));
    EXPECT_EQ(Analyzer().SuspectFrames(), 1u);
}

TEST_F(CountingBoundsTest, WhatIsNotAJumbogramCountsAsBefore) {
    LearnNetwork();
    // Payload length 0 and no jumbo option: counted nowhere, as before.
    Bytes noOption = Jumbogram(70000);
    noOption[kJumboOption] = 0x05;  // a router alert option instead
    noOption[kJumboOption + 1] = 2;
    Feed(noOption);
    // The jumbo option not captured: nothing known of the length, nothing counted.
    Feed(ReceiveBuffer().AddOnWire(Jumbogram(70000), 14 + 40 + 70000, kJumboOption + 5));
    // A jumbo option beside a payload length that is not 0: the payload length counts.
    Bytes both = Jumbogram(70000);
    frames::PutBe16(both, kIpv6PayloadLength, static_cast<uint16_t>(both.size() - 54));
    Feed(both);
    EXPECT_EQ(Up("192.168.0.10"), both.size() - 14);
    EXPECT_EQ(Analyzer().SuspectFrames(), 0u);
}

// --- 3. Repeated first fragments ---

TEST_F(CountingBoundsTest, TwoEqualFirstFragmentsCountOnce) {
    const Bytes fragment = Ipv4FirstFragment("192.168.0.10", 0x1234);
    const uint64_t length = fragment.size() - 14;
    Feed(ReceiveBuffer().Add(fragment, -1, 100, 0).Add(fragment, -1, 100, 500));
    EXPECT_EQ(Up("192.168.0.10"), length);
    EXPECT_EQ(PathBytes("192.168.0.10"), length);
    EXPECT_EQ(Analyzer().RunUp().Udp(), length);
    // Also across buffers, and with the capture time stepping back a little.
    Feed(ReceiveBuffer().Add(fragment, -1, 100, 999'999));
    Feed(ReceiveBuffer().Add(fragment, -1, 100, 400'000));
    EXPECT_EQ(Up("192.168.0.10"), length);
}

TEST_F(CountingBoundsTest, TheWindowIsOneSecond) {
    const Bytes fragment = Ipv4FirstFragment("192.168.0.10", 0x1234);
    const uint64_t length = fragment.size() - 14;
    Feed(ReceiveBuffer()
             .Add(fragment, -1, 100, 0)
             .Add(fragment, -1, 100, 999'999)  // within the second: once
             .Add(fragment, -1, 101, 999'999)  // a second after the last seen: again
             .Add(fragment, -1, 103, 0));      // more than a second later: again
    EXPECT_EQ(Up("192.168.0.10"), 3 * length);
}

TEST_F(CountingBoundsTest, FirstFragmentsThatDifferCountEach) {
    const Bytes fragment = Ipv4FirstFragment("192.168.0.10", 0x1234);
    ReceiveBuffer buffer;
    buffer.Add(fragment);
    buffer.Add(Ipv4FirstFragment("192.168.0.10", 0x1235));                      // identification
    buffer.Add(Ipv4FirstFragment("192.168.0.10", 0x1234, 999));                 // length
    buffer.Add(Ipv4FirstFragment("192.168.0.11", 0x1234));                      // source
    buffer.Add(Ipv4FirstFragment("192.168.0.10", 0x1234, 1000, frames::kTcp));  // protocol
    Bytes elsewhere = fragment;
    frames::PutAddress(elsewhere, 14 + 16, "1.1.1.2");  // destination
    buffer.Add(elsewhere);
    Feed(buffer);
    const uint64_t length = fragment.size() - 14;
    EXPECT_EQ(Up("192.168.0.10"), 4 * length + (length - 1));
    EXPECT_EQ(Up("192.168.0.11"), length);
}

TEST_F(CountingBoundsTest, WholeDatagramsAndLaterFragmentsAreNotFiltered) {
    // Equal whole datagrams (a retransmission, a repeated query) count each time.
    const Bytes whole = frames::Udp("192.168.0.10", 5000, "1.1.1.1", 53, 100);
    Feed(ReceiveBuffer().Add(whole).Add(whole).Add(whole));
    EXPECT_EQ(Up("192.168.0.10"), 3 * (whole.size() - 14));
}

TEST_F(CountingBoundsTest, Ipv6FirstFragmentsRepeatedCountOnce) {
    LearnNetwork();
    const Bytes first = Ipv6Fragment(0x0001, 0xA1B2C3D4);
    const uint64_t length = first.size() - 14;
    ReceiveBuffer buffer;
    buffer.Add(first).Add(first);                  // once
    buffer.Add(Ipv6Fragment(0x0001, 0xA1B2C3D5));  // another identification
    const Bytes atomic = Ipv6Fragment(0x0000, 7);  // offset 0, M clear: a whole datagram
    buffer.Add(atomic).Add(atomic);
    Feed(buffer);
    EXPECT_EQ(Up("192.168.0.10"), 2 * length + 2 * (atomic.size() - 14));
    EXPECT_EQ(Analyzer().SuspectFrames(), 0u);
}

TEST_F(CountingBoundsTest, ARepeatedSuspectFirstFragmentCountsOnceAndIsOneSuspect) {
    Bytes spoofed = Ipv4FirstFragment("192.168.0.10", 9, 100);
    frames::PutBe16(spoofed, 14 + 2, 0xFFFF);
    Feed(ReceiveBuffer().Add(spoofed).Add(spoofed));
    EXPECT_EQ(Up("192.168.0.10"), spoofed.size() - 14);
    EXPECT_EQ(Analyzer().SuspectFrames(), 1u);
}

// The filter alone, with a hash that puts every key in one slot.
DatagramSummary FirstFragment(uint32_t identification, uint32_t length = 1000) {
    DatagramSummary s;
    s.transport = DatagramSummary::Transport::Udp;
    s.family = DatagramSummary::Family::Ipv4;
    s.source = Addr("192.168.0.10");
    s.destination = Addr("1.1.1.1");
    s.length = length;
    s.firstFragment = true;
    s.identification = identification;
    return s;
}

TEST(FirstFragmentFilterTest, AnotherKeyInTheSlotMakesItForget) {
    FirstFragmentFilter filter(FirstFragmentFilter::HashKey{});  // every key in slot 0
    EXPECT_FALSE(filter.Repeated(FirstFragment(1), 0));
    EXPECT_TRUE(filter.Repeated(FirstFragment(1), 10));
    EXPECT_FALSE(filter.Repeated(FirstFragment(2), 20));  // takes the slot
    EXPECT_FALSE(filter.Repeated(FirstFragment(1), 30));  // forgotten: counted again
    EXPECT_TRUE(filter.Repeated(FirstFragment(1), 40));
}

TEST(FirstFragmentFilterTest, AnEmptySlotIsNoKey) {
    // A first fragment whose every field is 0, at time 0, is not taken for the empty slot.
    FirstFragmentFilter filter(FirstFragmentFilter::HashKey{});
    DatagramSummary zero;
    zero.transport = DatagramSummary::Transport::None;
    zero.firstFragment = true;
    EXPECT_FALSE(filter.Repeated(zero, 0));
    EXPECT_TRUE(filter.Repeated(zero, 0));
}

TEST(FirstFragmentFilterTest, TheFamilyIsPartOfTheKey) {
    FirstFragmentFilter filter(FirstFragmentFilter::HashKey{});
    DatagramSummary v4 = FirstFragment(7);
    DatagramSummary v6 = v4;
    v6.family = DatagramSummary::Family::Ipv6;
    v6.source6 = v4.SourceAsIpv6();
    v6.destination6 = v4.DestinationAsIpv6();
    EXPECT_FALSE(filter.Repeated(v4, 0));
    EXPECT_FALSE(filter.Repeated(v6, 1));
}

TEST(FirstFragmentFilterTest, TheTableIsFixed) {
    // Memory that does not grow with the traffic: the object is all there is.
    EXPECT_LE(sizeof(FirstFragmentFilter), 16u * 1024);
    FirstFragmentFilter filter;
    for (uint32_t id = 0; id < 100000; ++id) filter.Repeated(FirstFragment(id), id);
    EXPECT_TRUE(filter.Repeated(FirstFragment(99999), 100000));
}

}  // namespace
}  // namespace ombrix::testing
