// Accounting in batches: a buffer of many frames, whose datagrams are accounted some
// batches at a time, must leave the tables exactly as the same frames do one buffer each.
// The frames make the order matter: an IPv6 sender counts only after the frame that
// teaches its Ethernet address, and a TLS hello's two segments fall in different batches.

#include <gtest/gtest.h>

#include <vector>

#include "AnalyzerFixture.h"
#include "ClientHelloBuilder.h"
#include "capture/DatagramBatch.h"

namespace ombrix::testing {
namespace {

constexpr uint64_t kMacA = 0x0200'0000'000A;
constexpr uint64_t kMacRouter = 0x0200'0000'00FE;

Bytes Ipv6UdpFrom(uint64_t mac) {
    return frames::Ipv6Frame(mac, kMacRouter,
                             frames::Ipv6("2001:db8::a", "2001:db8:1::1", frames::kUdp,
                                          frames::UdpDatagram(5000, 53, 100)));
}

// Well over two batches of frames, in an order whose effects depend on it.
std::vector<Bytes> OrderedFrames() {
    std::vector<Bytes> out;
    out.push_back(Ipv6UdpFrom(kMacA));  // A is not known yet: counted nowhere
    out.push_back(frames::ArpFrom(kMacA, "192.168.0.10", "192.168.0.1"));
    out.push_back(Ipv6UdpFrom(kMacA));  // now an upload of .10
    const Bytes hello =
        tls::BuildHello({.serverName = "batch.example.com", .bytesBeforeName = 1500}).bytes;
    const std::vector<Bytes> segments =
        tls::Segments("192.168.0.10", 50000, "1.1.1.1", 443, hello, 1460);
    out.push_back(segments.at(0));
    for (int i = 0; i < int{DatagramBatch::kCapacity} + 10; ++i) {
        const std::string host = "192.168.0." + std::to_string(20 + i % 50);
        out.push_back(frames::TcpOfLength(host, 3000, "8.8.8." + std::to_string(i % 7), 80,
                                          100 + static_cast<std::size_t>(i)));
        out.push_back(frames::Udp("9.9.9.9", 53, host, 5000, static_cast<std::size_t>(i)));
    }
    out.insert(out.end(), segments.begin() + 1, segments.end());
    out.push_back(frames::Tcp("192.168.0.11", 3001, "2.2.2.2", 80,
                              frames::HttpRequest("GET /a.html HTTP/1.1", {"Host: a.example"})));
    return out;
}

class BatchTest : public AnalyzerTest {
protected:
    // Everything the analyzer counted, taken out of it.
    struct Tables {
        HostTable hosts;
        PathTable paths;
        VisitTable visits;
        Ipv6PathTable paths6;
        Ipv6VisitTable visits6;
        uint64_t runUp = 0, runDown = 0;
    };
    static Tables Take(CTrafficAnalyzer& analyzer) {
        Tables t;
        analyzer.CopyHostTable(t.hosts);
        analyzer.TakePathTable(t.paths);
        analyzer.TakeVisitTable(t.visits);
        analyzer.TakeIpv6PathTable(t.paths6);
        analyzer.TakeIpv6VisitTable(t.visits6);
        t.runUp = analyzer.RunUp().Sum();
        t.runDown = analyzer.RunDown().Sum();
        return t;
    }
};

TEST_F(BatchTest, OneBufferCountsAsOneBufferPerFrame) {
    const std::vector<Bytes> frames = OrderedFrames();
    ReceiveBuffer all;
    for (const Bytes& f : frames) all.Add(f);
    Feed(all);
    CTrafficAnalyzer oneByOne(Settings(), clock, messages);
    for (const Bytes& f : frames) {
        const ReceiveBuffer one = ReceiveBuffer().Add(f);
        oneByOne.ProcessBuffer(one.data(), one.size());
    }
    const Tables batched = Take(Analyzer());
    const Tables single = Take(oneByOne);

    EXPECT_EQ(batched.runUp, single.runUp);
    EXPECT_EQ(batched.runDown, single.runDown);
    ASSERT_EQ(batched.hosts.Count(), single.hosts.Count());
    single.hosts.ForEach([&](uint32_t address, const HostTraffic& expected) {
        const HostTraffic* h = batched.hosts.Find(address);
        ASSERT_NE(h, nullptr) << expected.AddressText;
        EXPECT_EQ(h->LocalTcp, expected.LocalTcp) << expected.AddressText;
        EXPECT_EQ(h->LocalUdp, expected.LocalUdp) << expected.AddressText;
        EXPECT_EQ(h->InternetTcp, expected.InternetTcp) << expected.AddressText;
        EXPECT_EQ(h->InternetUdp, expected.InternetUdp) << expected.AddressText;
    });
    EXPECT_EQ(batched.paths.Entries(), single.paths.Entries());
    std::vector<Ipv6PathEntry> paths6, expectedPaths6;
    batched.paths6.ForEachUnordered([&](const Ipv6PathEntry& e) { paths6.push_back(e); });
    single.paths6.ForEachUnordered([&](const Ipv6PathEntry& e) { expectedPaths6.push_back(e); });
    EXPECT_EQ(paths6, expectedPaths6);
    EXPECT_EQ(batched.visits.Count(), single.visits.Count());
    EXPECT_EQ(batched.visits6.Count(), single.visits6.Count());

    // What the order decides, stated directly: one IPv6 datagram of .10 counted, and the
    // hello's name read across the batches.
    EXPECT_EQ(batched.hosts.Find(frames::Addr("192.168.0.10"))->InternetUdp.TotalUp, 148u);
    const VisitEntry* hello = batched.visits.Find(frames::Addr("192.168.0.10"));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->Record.HostName, "batch.example.com");
    const VisitEntry* request = batched.visits.Find(frames::Addr("192.168.0.11"));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->Record.RequestPath, "/a.html");
}

}  // namespace
}  // namespace ombrix::testing
