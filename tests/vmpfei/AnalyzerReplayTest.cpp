// End to end: a pcap file written by the frame builder is replayed through the driver,
// the capture library and CTrafficAnalyzer's capture thread; the analyzer's tables are
// compared with totals this test computes from the same frames by the accounting rules.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "FakeClock.h"
#include "FrameBuilder.h"
#include "PcapFile.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "capture/TrafficAnalyzer.h"
#include "vmpfei/VmPFEi.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

// --- The expected accounting, computed from the frames alone --------------------------

struct Totals {
    uint64_t localTcpUp = 0, localTcpDown = 0, localUdpUp = 0, localUdpDown = 0;
    uint64_t netTcpUp = 0, netTcpDown = 0, netUdpUp = 0, netUdpDown = 0;
};

struct Expected {
    std::map<uint32_t, Totals> hosts;      // by header-order address
    std::map<uint32_t, uint64_t> paths;    // bytes by source
    uint64_t up[6] = {}, down[6] = {};     // Web, Mail, News, Fileshare, UDP, Other
    int visits = 0;
};

// Reads a big-endian 16-bit field at byte offset `at`; the bytes 0x08 0x00 at offset 12 give
// 0x0800, the IPv4 EtherType checked in Account.
uint16_t Be16(const Bytes& b, std::size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }
uint32_t HostOrder(const Bytes& b, std::size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Maps a port to an index into Expected::up/down (0 Web, 1 Mail, 2 News, 3 Fileshare), or -1 when
// the port is in no list; the test's ports 3000 and 4000 both give -1.
int PortClass(uint16_t port) {
    switch (port) {
    case 80: case 443: return 0;
    case 25: case 109: case 110: case 143: case 220: case 585: case 993: case 995: return 1;
    case 119: case 563: return 2;
    case 1214: case 4661: case 4662: case 6346: case 6347: case 6367: case 6426: case 6699:
    case 8888: return 3;
    default: return -1;
    }
}

// Rebuilds the expected accounting for one frame; ARP and IPv6 frames fail the EtherType check,
// ICMP fails the protocol check, and each then leaves `e` untouched.
void Account(const PcapFrame& f, uint32_t first, uint32_t last, Expected& e) {
    const Bytes& b = f.bytes;
    if (f.caplen < 14 || Be16(b, 12) != 0x0800) return;
    // The low nibble of the first IP byte counts 32-bit words, so the usual 5 gives 20 and the
    // ports need caplen of at least 14 + 20 + 4 = 38.
    const uint32_t ihl = (b[14] & 0x0F) * 4u;
    if (f.caplen < 14 + ihl + 4) return;             // ports not captured
    // Only the 13-bit fragment offset is tested, so 0x2000 (flag set, offset 0) is counted while
    // 0x004B (offset 75) is skipped.
    if ((Be16(b, 20) & 0x1FFF) != 0) return;          // a later fragment
    const uint8_t protocol = b[23];
    if (protocol != 6 && protocol != 17) return;
    // Bytes are charged by the IP total length, not caplen, so a truncated capture whose ports
    // survive still counts its full size.
    const uint16_t total = Be16(b, 16);
    const uint32_t s = HostOrder(b, 26), d = HostOrder(b, 30);
    const uint16_t sport = Be16(b, 14 + ihl), dport = Be16(b, 16 + ihl);
    const uint32_t sKey = ipv4::HeaderOrderFromHost(s);
    const uint32_t dKey = ipv4::HeaderOrderFromHost(d);
    e.paths[sKey] += total;
    const bool sIn = s >= first && s <= last, dIn = d >= first && d <= last;
    const bool tcp = protocol == 6;
    int category = 4;
    if (tcp) {
        // The destination port decides first; a download from port 80 falls back to its source
        // port and is Web, while 3000 to 4000 gets -1 twice and ends as Other (5). UDP always
        // stays category 4.
        category = PortClass(dport) >= 0 ? PortClass(dport) : PortClass(sport);
        if (category < 0) category = 5;
    }
    // Traffic with both ends inside the range is charged to both hosts but to no category total.
    if (sIn && dIn) {
        (tcp ? e.hosts[sKey].localTcpUp : e.hosts[sKey].localUdpUp) += total;
        (tcp ? e.hosts[dKey].localTcpDown : e.hosts[dKey].localUdpDown) += total;
    } else if (sIn) {
        (tcp ? e.hosts[sKey].netTcpUp : e.hosts[sKey].netUdpUp) += total;
        e.up[category] += total;
    } else if (dIn) {
        (tcp ? e.hosts[dKey].netTcpDown : e.hosts[dKey].netUdpDown) += total;
        e.down[category] += total;
    }
}

// --- The traffic ----------------------------------------------------------------------

std::vector<PcapFrame> Traffic() {
    std::vector<PcapFrame> out;
    // A negative `caplen` keeps the whole frame; a value below the frame's size writes a truncated
    // capture.
    auto add = [&out](const Bytes& frame, int caplen = -1) {
        out.push_back({frame, caplen < 0 ? static_cast<uint32_t>(frame.size()) : static_cast<uint32_t>(caplen)});
    };
    const char* inside[] = {"192.168.0.10", "192.168.0.11", "192.168.0.20", "192.168.0.254"};
    const char* outside[] = {"93.184.216.34", "10.1.1.1", "192.168.0.255", "8.8.8.8"};
    const uint16_t servicePorts[] = {80, 443, 25, 110, 993, 119, 563, 6346, 8888, 3000};
    for (int round = 0; round < 40; ++round) {
        const char* in = inside[round % 4];
        const char* in2 = inside[(round + 1) % 4];
        const char* out1 = outside[round % 4];
        const uint16_t port = servicePorts[round % 10];
        // Sizes stay between 40 and 1439; round 3 gives 40 + 291 % 1400 = 331.
        const std::size_t size = 40 + (round * 97) % 1400;
        add(frames::TcpOfLength(in, 40000 + round, out1, port, size));        // upload
        add(frames::TcpOfLength(out1, port, in, 40000 + round, size + 300));  // download
        add(frames::TcpOfLength(in, 5000, in2, 139, size / 2 + 40));         // local TCP
        add(frames::Udp(in, 5353, in2, 5353, size / 3));                     // local UDP
        add(frames::Udp(in, 33000, "8.8.8.8", 53, 40 + round));               // UDP upload
        add(frames::Udp("8.8.8.8", 53, in, 33000, 120 + round));              // UDP download
        add(frames::Tcp("10.0.0.1", 1000, "10.0.0.2", 80, "outside"));        // path only
        add(frames::Tcp(in, 3000, out1, 4000, std::string(round, 'o')));      // Other
        add(frames::Arp(in, in2));
        add(frames::Ipv6Udp(32));
        add(frames::Icmp(in, out1));
    }
    // Web requests the sniffer records.
    add(frames::Tcp("192.168.0.10", 41000, "93.184.216.34", 80,
                    frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example.com"})));
    add(frames::Tcp("192.168.0.11", 41001, "93.184.216.34", 80,
                    frames::HttpRequest("GET /news.asp HTTP/1.1", {"Host: news.example.kr"})));
    // Fragments: the first counts its own total length, a later one nothing.
    frames::Ipv4Options firstFragment;
    // More-fragments flag with offset 0: a first fragment, counted by its own total length.
    firstFragment.fragmentField = 0x2000;
    add(frames::Udp("192.168.0.20", 7000, "10.1.1.1", 7001, 600, firstFragment));
    frames::Ipv4Options laterFragment;
    laterFragment.fragmentField = 0x004B;
    add(frames::Udp("192.168.0.20", 7000, "10.1.1.1", 7001, 300, laterFragment));
    // Truncated captures: ports captured (counted by the total length), or not (ignored).
    add(frames::TcpOfLength("192.168.0.10", 42000, "10.1.1.1", 25, 900), 14 + 20 + 4);
    add(frames::TcpOfLength("192.168.0.10", 42000, "10.1.1.1", 25, 900), 14 + 20 + 3);
    add(frames::TcpOfLength("192.168.0.10", 42000, "10.1.1.1", 25, 900), 10);
    return out;
}

class AnalyzerReplayTest : public ::testing::Test {
protected:
    // Switches the driver back to live capture after each test, undoing the PacketSetReplayFile
    // call.
    void TearDown() override { vmpfei::PacketUseLiveCapture(); }

    AnalyzerSettings Settings() const {
        AnalyzerSettings s;
        // These bounds must match `first` and `last` in the test, or the expected totals would
        // split hosts differently from the analyzer.
        s.rangeBegin = "192.168.0.1";
        s.rangeEnd = "192.168.0.254";
        s.programDirectory = dir.path().string();
        s.dataDirectory = (dir.path() / "data").string();
        s.requestLogPath = dir.File("httpreq.log");
        s.databaseFile = dir.File("Ombrix_DB.mdb");  // the snapshot goes beside it
        return s;
    }

    TempDir dir;
    FakeClock clock;
    ScriptedMessageBox messages;
};

TEST_F(AnalyzerReplayTest, TablesMatchTheTotalsComputedFromTheFile) {
    const std::vector<PcapFrame> frames = Traffic();
    const std::string path = dir.File("traffic.pcap");
    ASSERT_TRUE(WritePcap(path, frames));
    Expected expected;
    const uint32_t first = *ipv4::ParseDotted("192.168.0.1");
    const uint32_t last = *ipv4::ParseDotted("192.168.0.254");
    for (const PcapFrame& frame : frames) Account(frame, first, last, expected);
    // Four in-range hosts appear (the inside addresses); this and the next check confirm the model
    // exercised each host and category before the analyzer is compared.
    ASSERT_EQ(expected.hosts.size(), 4u);  // the model itself saw every kind of traffic
    for (int c = 0; c < 6; ++c) ASSERT_GT(expected.up[c] + expected.down[c], 0u) << c;

    // The second argument is passed as false; the call returns 1 when the replay file is accepted.
    ASSERT_EQ(vmpfei::PacketSetReplayFile(path.c_str(), false), 1);
    CTrafficAnalyzer analyzer(Settings(), clock, messages);
    ASSERT_TRUE(analyzer.StartCapture(-1)) << vmpfei::PacketGetLastError();
    const AdapterEntry& entry = analyzer.Adapters().entries[0];
    EXPECT_EQ(entry.name, vmpfei::kReplayAdapterName);
    // Polls every 5 ms for the replay to finish, giving up after 30 seconds so a stalled capture
    // fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!vmpfei::PacketReplayDone(entry.handle) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(vmpfei::PacketReplayDone(entry.handle));
    vmpfei::CaptureStats stats;
    ASSERT_EQ(vmpfei::PacketGetStats(entry.handle, &stats), 1);
    // Received counts every frame in the file, including the ARP, IPv6 and ICMP frames the
    // accounting ignores.
    EXPECT_EQ(stats.received, frames.size());
    EXPECT_EQ(stats.dropped, 0u);
    analyzer.StopCapture();  // the capture thread walks its last buffer before it ends
    // The stop woke the idle capture thread, which ended within the stop's bound and was
    // joined, rather than being left to close the adapter behind the caller's back.
    EXPECT_FALSE(analyzer.CaptureThreadExists());
    EXPECT_EQ(analyzer.ThreadExitCode(), 0);

    HostTable hosts;
    ASSERT_TRUE(analyzer.CopyHostTable(hosts));
    // Only the hosts the model expects are looked up; any other entry in the analyzer's table is
    // not checked.
    for (const auto& [address, want] : expected.hosts) {
        const HostTraffic* got = hosts.Find(address);
        ASSERT_NE(got, nullptr) << ipv4::FormatHeaderOrder(address);
        SCOPED_TRACE(got->AddressText);
        EXPECT_EQ(got->LocalTcp.TotalUp, want.localTcpUp);
        EXPECT_EQ(got->LocalTcp.TotalDown, want.localTcpDown);
        EXPECT_EQ(got->LocalUdp.TotalUp, want.localUdpUp);
        EXPECT_EQ(got->LocalUdp.TotalDown, want.localUdpDown);
        EXPECT_EQ(got->InternetTcp.TotalUp, want.netTcpUp);
        EXPECT_EQ(got->InternetTcp.TotalDown, want.netTcpDown);
        EXPECT_EQ(got->InternetUdp.TotalUp, want.netUdpUp);
        EXPECT_EQ(got->InternetUdp.TotalDown, want.netUdpDown);
    }
    PathTable paths;
    analyzer.TakePathTable(paths);
    // Counts are compared as well, so an extra source in the analyzer's path table fails the test.
    EXPECT_EQ(paths.Count(), expected.paths.size());
    for (const auto& [source, bytes] : expected.paths) {
        const PathEntry* got = paths.Find(source);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->Bytes, bytes);
    }
    // Same order as the PortClass indices and the Category enum values, so index c compares like
    // with like.
    const Category order[6] = {Category::Web, Category::Mail, Category::News,
                               Category::Fileshare, Category::Udp, Category::Other};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(analyzer.RunUp().Get(order[c]), expected.up[c]) << c;
        EXPECT_EQ(analyzer.RunDown().Get(order[c]), expected.down[c]) << c;
    }
    VisitTable visits;
    analyzer.TakeVisitTable(visits);
    // Only the two HTTP requests added at the end of Traffic produce visits; the first has both
    // its host name and path checked, the second only its host name.
    const VisitEntry* visit = visits.Find(frames::Addr("192.168.0.10"));
    ASSERT_NE(visit, nullptr);
    EXPECT_EQ(visit->Record.HostName, "www.example.com");
    EXPECT_EQ(visit->Record.RequestPath, "/index.html");
    visit = visits.Find(frames::Addr("192.168.0.11"));
    ASSERT_NE(visit, nullptr);
    EXPECT_EQ(visit->Record.HostName, "news.example.kr");
}

}  // namespace
}  // namespace ombrix::testing
