// Decoding, classification and category accounting of single frames.

#include <gtest/gtest.h>

#include "AnalyzerFixture.h"

namespace ombrix::testing {
namespace {

using frames::Addr;

// What one frame changed, in a form a table can state.
struct Counts {
    // Byte totals of one host for local TCP and for internet TCP and UDP, the sums of the run-wide
    // up and down records, and the number of path table entries.
    uint64_t localTcpUp, localTcpDown, netTcpUp, netTcpDown, netUdpUp, netUdpDown;
    uint64_t runUp, runDown;
    std::size_t paths;
};

class DecoderTest : public AnalyzerTest {
protected:
    // Reads the host's totals, then copies the analyzer's path table to count its entries.
    Counts CountsOf(const char* host) {
        const HostTraffic h = Host(host);
        PathTable paths;
        Analyzer().CopyPathTable(paths);
        return {h.LocalTcp.TotalUp,       h.LocalTcp.TotalDown,       h.InternetTcp.TotalUp,
                h.InternetTcp.TotalDown,  h.InternetUdp.TotalUp,      h.InternetUdp.TotalDown,
                Analyzer().RunUp().Sum(), Analyzer().RunDown().Sum(), paths.Count()};
    }
};

// Which side of the range each end lies on picks the counter. Both inside: local, counted for both
// hosts. Inside to outside: upload. Outside to inside: download. Neither inside: path table only.
TEST_F(DecoderTest, ClassifiesByRange) {
    // Range 192.168.0.1-192.168.0.254, both ends included.
    Feed(frames::TcpOfLength("192.168.0.10", 3000, "192.168.0.20", 4000, 100));   // local
    Feed(frames::TcpOfLength("192.168.0.10", 3000, "10.1.1.1", 4000, 200));       // upload
    Feed(frames::TcpOfLength("192.168.0.255", 3000, "192.168.0.10", 4000, 300));  // download
    Feed(frames::TcpOfLength("10.0.0.1", 3000, "10.0.0.2", 4000, 400));           // outside
    Feed(frames::TcpOfLength("192.168.0.254", 1, "192.168.0.1", 2, 50));          // both ends

    const HostTraffic h10 = Host("192.168.0.10");
    EXPECT_EQ(h10.LocalTcp.TotalUp, 100u);
    EXPECT_EQ(h10.InternetTcp.TotalUp, 200u);
    EXPECT_EQ(h10.InternetTcp.TotalDown, 300u);
    EXPECT_EQ(Host("192.168.0.20").LocalTcp.TotalDown, 100u);
    EXPECT_EQ(Host("192.168.0.254").LocalTcp.TotalUp, 50u);
    EXPECT_EQ(Host("192.168.0.1").LocalTcp.TotalDown, 50u);
    EXPECT_FALSE(HasHost("10.0.0.1"));
    EXPECT_FALSE(HasHost("10.0.0.2"));
    EXPECT_FALSE(HasHost("192.168.0.255"));  // outside ends get no host entry
    // Only internet traffic reaches the run totals: 200 up and 300 down. The local 100 and 50 and
    // the outside 400 stay out.
    EXPECT_EQ(Analyzer().RunUp().Sum(), 200u);
    EXPECT_EQ(Analyzer().RunDown().Sum(), 300u);

    PathTable paths;
    Analyzer().CopyPathTable(paths);
    ASSERT_NE(paths.Find(Addr("10.0.0.1")), nullptr);  // outside traffic: path table only
    EXPECT_EQ(paths.Find(Addr("10.0.0.1"))->Bytes, 400u);
}

// The destination port is tried first, and the source port only when the destination names no
// category. 25→80 is Web through 80. 80→5000 falls back to 80, also Web. 3000→4000 matches neither
// and is Other.
TEST_F(DecoderTest, TcpCategoryByDestinationPortFirst) {
    struct Case {
        uint16_t sourcePort, destinationPort;
        Category expected;
    } cases[] = {
        {25, 80, Category::Web},          {80, 5000, Category::Web},
        {3000, 4000, Category::Other},    {5000, 443, Category::Web},
        {110, 6346, Category::Fileshare}, {4000, 995, Category::Mail},
        {119, 3000, Category::News},      {3000, 8888, Category::Fileshare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.sourcePort << " -> " << c.destinationPort);
        EXPECT_EQ(TcpCategory(c.destinationPort, c.sourcePort), c.expected);
    }
    Feed(frames::TcpOfLength("192.168.0.10", 25, "1.1.1.1", 80, 60));
    Feed(frames::TcpOfLength("2.2.2.2", 3000, "192.168.0.10", 4000, 70));
    Feed(frames::Udp("192.168.0.10", 53, "8.8.8.8", 53, 12));  // UDP is never a named category
    EXPECT_EQ(Analyzer().RunUp().Web(), 60u);
    EXPECT_EQ(Analyzer().RunDown().Other(), 70u);
    // The 12-byte UDP payload is counted with its 8-byte UDP header and 20-byte IPv4 header, 40
    // bytes in all.
    EXPECT_EQ(Analyzer().RunUp().Udp(), 40u);
    // Day and month start at 1, while the history arrays start at 0.
    const int day = Analyzer().CurrentDay(), month = Analyzer().CurrentMonth();
    EXPECT_EQ(Analyzer().History().DailyUp[day - 1].Web(), 60u);
    EXPECT_EQ(Analyzer().History().MonthlyDown[month - 1].Other(), 70u);
    EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalUp, 40u);
}

// Frames that must change no counter, and the reason.
TEST_F(DecoderTest, IgnoredFramesChangeNothing) {
    using frames::Ipv4Options;
    // 14 Ethernet + 20 IPv4 + 20 TCP + 7 payload bytes. The caplen cases cut it before the
    // Ethernet header ends, inside the IPv4 header, and one byte short of the 4 port bytes.
    const Bytes tcp = frames::Tcp("192.168.0.10", 3000, "1.1.1.1", 80, "payload");
    struct Case {
        const char* what;
        Bytes frame;
        // -1 captures the whole frame. Of the crafted cases, 0x00B9 is a nonzero fragment offset,
        // IHL 4 gives a 16-byte header, and total length 22 leaves 2 bytes after the header. IHL
        // 15 with caplen 14 + 60 ends the capture at the end of the 60-byte header.
        int caplen;
    } cases[] = {
        {"13-byte frame", tcp, 13},
        {"14-byte IPv4 frame without a header", tcp, 14},
        {"IPv4 header cut at 19 bytes", tcp, 14 + 19},
        {"ports not captured", tcp, 14 + 20 + 3},
        {"second fragment",
         frames::Tcp("192.168.0.10", 1, "1.1.1.1", 2, "x", Ipv4Options{5, 0x00B9}), -1},
        {"IHL below 20", frames::Tcp("192.168.0.10", 1, "1.1.1.1", 2, "x", Ipv4Options{4}), -1},
        {"IHL 0", frames::Tcp("192.168.0.10", 1, "1.1.1.1", 2, "x", Ipv4Options{0}), -1},
        {"total length ends before the ports",
         frames::Tcp("192.168.0.10", 1, "1.1.1.1", 2, "x", Ipv4Options{5, 0, 22}), -1},
        {"IHL beyond the datagram",
         frames::Tcp("192.168.0.10", 1, "1.1.1.1", 2, "", Ipv4Options{15}), 14 + 60},
        {"ICMP", frames::Icmp("192.168.0.10", "1.1.1.1"), -1},
        {"ARP", frames::Arp("192.168.0.10", "192.168.0.1"), -1},
        {"IPv6", frames::Ipv6Udp(), -1},
    };
    // All cases are fed into the same analyzer in turn. The checks are cumulative, so a case that
    // counted anything would also fail every case after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Feed(ReceiveBuffer().Add(c.frame, c.caplen));
        const Counts n = CountsOf("192.168.0.10");
        EXPECT_EQ(n.netTcpUp + n.netUdpUp + n.runUp + n.paths, 0u);
        EXPECT_FALSE(HasHost("192.168.0.10"));
    }
}

// 960 payload + 20 TCP + 20 IPv4 = 1000. 0x2000 sets more-fragments with offset 0.
TEST_F(DecoderTest, FirstFragmentCountsItsOwnTotalLength) {
    // More-fragments flag set, offset 0: counted with the fragment's own total length.
    Feed(frames::Tcp("192.168.0.10", 3000, "1.1.1.1", 4000, std::string(960, 'x'),
                     frames::Ipv4Options{5, 0x2000}));
    EXPECT_EQ(Host("192.168.0.10").InternetTcp.TotalUp, 1000u);
}

// 54 bytes is exactly 14 + 20 + 20 headers. The 1500 comes from the total length field, not from
// the captured bytes.
TEST_F(DecoderTest, CountsTotalLengthEvenWhenCaptureIsShort) {
    // A snap length of 54 bytes still counts the wire size written in the IPv4 header.
    Feed(ReceiveBuffer().Add(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 4000, 1500), 54));
    EXPECT_EQ(Host("192.168.0.10").InternetTcp.TotalUp, 1500u);
}

TEST_F(DecoderTest, HostTotalsDoNotWrapAt4GiB) {
    // Regression: totals were 32-bit and wrapped after 4.3 GB; steps may stay 32-bit.
    ReceiveBuffer buffer;
    for (int i = 0; i < 100; ++i)
        buffer.Add(frames::TcpOfLength("1.1.1.1", 80, "192.168.0.10", 5000, 65000));
    // Each round adds 100 × 65000 = 6.5e6 bytes. Resetting the step after each buffer keeps each
    // step that small, while the totals grow to 700 × 6.5e6 = 4.55e9, past 2^32 = 4294967296.
    for (int round = 0; round < 700; ++round) {
        Feed(buffer);
        Analyzer().RequestStepReset();
    }
    const uint64_t expected = 700ull * 100 * 65000;  // 4.55e9 > 2^32
    EXPECT_EQ(Host("192.168.0.10").InternetTcp.TotalDown, expected);
    // Source port 80 with an unnamed destination port makes every frame Web.
    EXPECT_EQ(Analyzer().RunDown().Web(), expected);
}

// Day d uses DailyUp[d - 1], so 5 March is index 4 and 6 March is index 5. March is MonthlyUp[2].
TEST_F(DecoderTest, DayAndMonthRolloverOncePerBuffer) {
    const Bytes up = frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 100);
    clock.SetLocal({2026, 3, 5, 23, 59, 59, 4});
    Feed(up);
    const auto& history = Analyzer().History();
    EXPECT_EQ(history.DailyUp[4].Web(), 100u);

    clock.SetLocal({2026, 3, 6, 0, 0, 1, 5});
    Feed(up);
    EXPECT_EQ(Analyzer().CurrentDay(), 6);
    EXPECT_EQ(history.DailyUp[4].Web(), 100u);  // yesterday kept
    EXPECT_EQ(history.DailyUp[5].Web(), 100u);
    EXPECT_EQ(history.MonthlyUp[2].Web(), 200u);

    // A non-IP frame alone still drives the rollover.
    clock.SetLocal({2026, 4, 5, 10, 0, 0, 0});
    Feed(frames::Arp("192.168.0.10", "192.168.0.1"));
    EXPECT_EQ(Analyzer().CurrentMonth(), 4);
    // The same day index on a new month starts from zero, while the month record for March keeps
    // its 200.
    EXPECT_EQ(history.DailyUp[4].Web(), 0u);  // 5 March's record now holds 5 April
    EXPECT_EQ(history.MonthlyUp[2].Web(), 200u);
}

}  // namespace
}  // namespace ombrix::testing
