// VLAN tags, IPv6 attribution by Ethernet address, the extension header walk, and the
// switch that turns both off.

#include <gtest/gtest.h>

#include "AnalyzerFixture.h"
#include "ClientHelloBuilder.h"

namespace ombrix::testing {
namespace {

using frames::Addr;
using frames::Extension;

constexpr uint64_t kMacA = 0x0200'0000'000A;       // host 192.168.0.10
constexpr uint64_t kMacB = 0x0200'0000'0014;       // host 192.168.0.20
constexpr uint64_t kMacRouter = 0x0200'0000'00FE;  // the gateway, also 192.168.0.1
constexpr uint64_t kMacUnknown = 0x0200'0000'0099;
constexpr uint64_t kAllNodes = 0x3333'0000'0001;

Bytes UdpPayload(std::size_t size) { return frames::UdpDatagram(5000, 53, size); }
Bytes TcpPayload(uint16_t from, uint16_t to, std::size_t size) {
    return frames::TcpSegment(from, to, std::string(size, 'x'));
}
// An IPv4 datagram from `source` sent by `mac`: what teaches the analyzer.
Bytes Ipv4From(uint64_t mac, std::string_view source, std::string_view destination) {
    return frames::EthernetBetween(mac, kMacRouter, 0x0800,
                                   frames::Ipv4(source, destination, frames::kIcmp, Bytes(8, 0)));
}
Bytes Ipv6Udp(uint64_t from, uint64_t to, std::size_t payload,
              std::initializer_list<Extension> extensions = {}) {
    return frames::Ipv6Frame(
        from, to, frames::Ipv6("2001:db8::a", "2001:db8:1::1", frames::kUdp, UdpPayload(payload),
                               extensions));
}

class Ipv6Test : public AnalyzerTest {
protected:
    // Hosts .10 (A) and .20 (B) learned from IPv4 and ARP; the router learned from a
    // forwarded IPv4 datagram.
    void LearnNetwork() {
        ReceiveBuffer b;
        b.Add(Ipv4From(kMacA, "192.168.0.10", "8.8.8.8"));
        b.Add(frames::ArpFrom(kMacB, "192.168.0.20", "192.168.0.1"));
        b.Add(Ipv4From(kMacRouter, "8.8.8.8", "192.168.0.10"));
        Feed(b);
    }
    uint64_t Sum(const char* host) {
        const HostTraffic h = Host(host);
        uint64_t sum = 0;
        for (const TrafficCounters* c : {&h.LocalTcp, &h.LocalUdp, &h.InternetTcp, &h.InternetUdp})
            sum += c->TotalUp + c->TotalDown;
        return sum;
    }
    uint64_t AllCounted() {
        HostTable copy;
        Analyzer().CopyHostTable(copy);
        uint64_t sum = Analyzer().RunUp().Sum() + Analyzer().RunDown().Sum();
        copy.ForEach([&](uint32_t, const HostTraffic& h) {
            for (const TrafficCounters* c :
                 {&h.LocalTcp, &h.LocalUdp, &h.InternetTcp, &h.InternetUdp})
                sum += c->TotalUp + c->TotalDown;
        });
        return sum;
    }
};

TEST_F(Ipv6Test, TagsAreSteppedOverForEveryRule) {
    const std::string request = frames::HttpRequest("GET /index.html HTTP/1.1",
                                                    {"Host: www.example.co.kr"});
    const Bytes web = frames::Tcp("192.168.0.10", 3000, "1.1.1.1", 80, request);
    const Bytes udp = frames::Udp("10.0.0.1", 53, "192.168.0.20", 5000, 100);
    const uint32_t webLength = static_cast<uint32_t>(web.size() - 14);
    struct Case {
        const char* what;
        std::initializer_list<uint16_t> tags;
        bool counted;
    } cases[] = {
        {"untagged", {}, true},
        {"802.1Q", {0x8100}, true},
        {"802.1ad", {0x88A8}, true},
        {"0x9100", {0x9100}, true},
        {"802.1ad + 802.1Q", {0x88A8, 0x8100}, true},
        {"0x9100 + 802.1Q", {0x9100, 0x8100}, true},
        {"three tags", {0x88A8, 0x8100, 0x8100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer.reset();
        Feed(ReceiveBuffer().Add(frames::Tagged(web, c.tags)).Add(frames::Tagged(udp, c.tags)));
        EXPECT_EQ(Host("192.168.0.10").InternetTcp.TotalUp, c.counted ? webLength : 0u);
        EXPECT_EQ(Host("192.168.0.20").InternetUdp.TotalDown, c.counted ? 128u : 0u);
        EXPECT_EQ(Analyzer().RunUp().Web(), c.counted ? webLength : 0u);
        VisitTable visits;
        Analyzer().TakeVisitTable(visits);
        const VisitEntry* visit = visits.Find(Addr("192.168.0.10"));
        ASSERT_EQ(visit != nullptr, c.counted);
        if (visit) {
            EXPECT_EQ(visit->Record.RequestPath, "/index.html");
        }
    }
}

TEST_F(Ipv6Test, TlsServerNameOfATaggedHello) {
    const Bytes hello = tls::BuildHello({.serverName = "tagged.example.com"}).bytes;
    for (const Bytes& f : tls::Segments("192.168.0.10", 50000, "1.1.1.1", 443, hello, 1460))
        Feed(frames::Tagged(f, {0x88A8, 0x8100}));
    VisitTable visits;
    Analyzer().TakeVisitTable(visits);
    ASSERT_NE(visits.Find(Addr("192.168.0.10")), nullptr);
    EXPECT_EQ(visits.Find(Addr("192.168.0.10"))->Record.HostName, "tagged.example.com");
}

TEST_F(Ipv6Test, CaptureLengthChecksMoveWithTheTags) {
    // A double-tagged TCP frame: 14 + 8 bytes of link header, 20 of IPv4, then the ports.
    const Bytes frame =
        frames::Tagged(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 4000, 1000),
                       {0x88A8, 0x8100});
    struct Case {
        int caplen;
        bool counted;
    } cases[] = {{13, false}, {14, false}, {17, false}, {18, false}, {21, false},
                 {22, false}, {22 + 19, false}, {22 + 23, false}, {22 + 24, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caplen);
        analyzer.reset();
        Feed(ReceiveBuffer().Add(frame, c.caplen));
        EXPECT_EQ(Host("192.168.0.10").InternetTcp.TotalUp, c.counted ? 1000u : 0u);
    }
}

TEST_F(Ipv6Test, AttributionByEthernetAddress) {
    struct Case {
        const char* what;
        uint64_t from, to;
        bool tcp;
        // Expected totals afterwards: .10 internet up, .10 internet down, .10 local up,
        // .20 local down, run up, run down.
        uint64_t netUp10, netDown10, localUp10, localDown20, runUp, runDown;
    } cases[] = {
        {"host to router: upload", kMacA, kMacRouter, false, 148, 0, 0, 0, 148, 0},
        {"router to host: download", kMacRouter, kMacA, false, 0, 148, 0, 0, 0, 148},
        {"host to host: local", kMacA, kMacB, false, 0, 0, 148, 148, 0, 0},
        {"host to an unknown end: upload", kMacA, kMacUnknown, false, 148, 0, 0, 0, 148, 0},
        {"host to multicast: upload", kMacA, kAllNodes, false, 148, 0, 0, 0, 148, 0},
        {"unknown to router: nowhere", kMacUnknown, kMacRouter, false, 0, 0, 0, 0, 0, 0},
        {"TCP, web by port", kMacA, kMacRouter, true, 160, 0, 0, 0, 160, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer.reset();
        LearnNetwork();
        Feed(c.tcp ? frames::Ipv6Frame(c.from, c.to,
                                       frames::Ipv6("2001:db8::a", "2001:db8:1::1", frames::kTcp,
                                                    TcpPayload(50000, 443, 100)))
                   : Ipv6Udp(c.from, c.to, 100));
        const HostTraffic h10 = Host("192.168.0.10");
        const auto& net10 = c.tcp ? h10.InternetTcp : h10.InternetUdp;
        EXPECT_EQ(net10.TotalUp, c.netUp10);
        EXPECT_EQ(net10.TotalDown, c.netDown10);
        EXPECT_EQ(h10.LocalUdp.TotalUp, c.localUp10);
        EXPECT_EQ(Host("192.168.0.20").LocalUdp.TotalDown, c.localDown20);
        EXPECT_EQ(Analyzer().RunUp().Sum(), c.runUp);
        EXPECT_EQ(Analyzer().RunDown().Sum(), c.runDown);
        if (c.tcp) {
            EXPECT_EQ(Analyzer().RunUp().Web(), c.runUp);
        }
        EXPECT_EQ(Sum("192.168.0.1"), 0u);
    }
}

TEST_F(Ipv6Test, ExtensionHeadersAndFragments) {
    struct Case {
        const char* what;
        std::initializer_list<Extension> extensions;
        bool counted;
    } cases[] = {
        {"none", {}, true},
        {"hop-by-hop", {{frames::kHopByHop}}, true},
        {"routing of 24 bytes", {{frames::kRouting, 3}}, true},
        {"destination options", {{frames::kDestinationOptions, 2}}, true},
        {"first fragment, more follow", {{frames::kFragment, 0x0001}}, true},
        {"all four", {{frames::kHopByHop}, {frames::kDestinationOptions}, {frames::kRouting, 3},
                      {frames::kFragment, 0x0001}}, true},
        {"later fragment", {{frames::kFragment, 0x00B9}}, false},
        {"last fragment", {{frames::kFragment, 0x0B90}}, false},
        {"later fragment behind hop-by-hop", {{frames::kHopByHop}, {frames::kFragment, 0x0008}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer.reset();
        LearnNetwork();
        const Bytes frame = Ipv6Udp(kMacA, kMacRouter, 100, c.extensions);
        Feed(frame);
        // Counted: the fixed header and the payload length, extension headers included.
        const uint64_t expected = c.counted ? frame.size() - 14 : 0;
        EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalUp, expected);
        EXPECT_EQ(Analyzer().RunUp().Udp(), expected);
    }
    // Neither a protocol behind no transport nor ICMPv6 counts.
    analyzer.reset();
    LearnNetwork();
    Feed(frames::Ipv6Frame(kMacA, kMacRouter,
                           frames::Ipv6("2001:db8::a", "2001:db8:1::1", 59, Bytes(16, 0))));
    Feed(frames::Ipv6Frame(kMacA, kMacRouter,
                           frames::Ipv6("2001:db8::a", "2001:db8:1::1", frames::kIcmpv6,
                                        Bytes(16, 0), {{frames::kHopByHop}})));
    EXPECT_EQ(AllCounted(), 0u);
}

TEST_F(Ipv6Test, CaptureCutAtEachHeaderBoundary) {
    // Tagged, hop-by-hop (8), routing (24), fragment (8), UDP: each cut before the ports
    // ends the walk; with the ports captured the whole datagram counts.
    const Bytes frame = frames::Tagged(
        Ipv6Udp(kMacA, kMacRouter, 1000,
                {{frames::kHopByHop}, {frames::kRouting, 3}, {frames::kFragment, 0x0001}}),
        {0x8100});
    const int link = 18, ports = link + 40 + 8 + 24 + 8 + 4;
    for (const int caplen : {link - 1, link, link + 39, link + 40, link + 41, link + 48,
                             link + 49, link + 72, link + 80, ports - 1, ports}) {
        SCOPED_TRACE(caplen);
        analyzer.reset();
        LearnNetwork();
        Feed(ReceiveBuffer().Add(frame, caplen));
        EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalUp,
                  caplen == ports ? frame.size() - link : 0u);
    }
    // A payload length that ends inside the extension headers: nothing is read past it.
    Bytes lying = Ipv6Udp(kMacA, kMacRouter, 0, {{frames::kHopByHop}, {frames::kRouting, 3}});
    frames::PutBe16(lying, 14 + 4, 12);
    analyzer.reset();
    LearnNetwork();
    Feed(lying);
    EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalUp, 0u);
}

TEST_F(Ipv6Test, LearningRules) {
    const auto ipv6Up = [&] { Feed(Ipv6Udp(kMacA, kMacUnknown, 100)); };
    const auto ipv6FromRouter = [&](uint64_t router) { Feed(Ipv6Udp(router, kMacA, 100)); };
    LearnNetwork();

    // The address moves: A shows up with .30, its IPv6 traffic follows; and back to .10.
    Feed(Ipv4From(kMacA, "192.168.0.30", "8.8.8.8"));
    ipv6Up();
    EXPECT_EQ(Host("192.168.0.30").InternetUdp.TotalUp, 148u);
    EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalUp, 0u);
    Feed(frames::ArpFrom(kMacA, "192.168.0.10", "192.168.0.1"));
    ipv6Up();
    EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalUp, 148u);

    // A router inside the range: in-range traffic of its own does not make it a host,
    // before or after it is known as a router.
    Feed(Ipv4From(kMacRouter, "192.168.0.1", "192.168.0.10"));
    EXPECT_TRUE(Analyzer().Links()->IsRouter(kMacRouter));
    ipv6FromRouter(kMacRouter);
    EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalDown, 148u);
    EXPECT_EQ(Host("192.168.0.10").LocalUdp.TotalDown, 0u);
    EXPECT_EQ(Sum("192.168.0.1"), 0u);

    const uint64_t second = 0x0200'0000'00FD;  // a host first, then a router (it forwards)
    Feed(frames::ArpFrom(second, "192.168.0.2", "192.168.0.10"));
    Feed(Ipv6Udp(second, kMacA, 100));
    EXPECT_EQ(Host("192.168.0.10").LocalUdp.TotalDown, 148u);
    Feed(Ipv4From(second, "8.8.4.4", "192.168.0.10"));
    EXPECT_TRUE(Analyzer().Links()->IsRouter(second));
    Feed(Ipv4From(second, "192.168.0.2", "192.168.0.10"));
    ipv6FromRouter(second);
    EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalDown, 2 * 148u);
    EXPECT_EQ(Sum("192.168.0.2"), 148u);  // only what it sent while it stood for a host

    // What teaches nothing: a Router Advertisement that crossed a router (hop limit below
    // 255), DHCP's 0.0.0.0 and a link-local source, a group source address.
    const uint64_t laptop = 0x0200'0000'0042;
    Feed(frames::RouterAdvertisement(laptop, 64));
    Feed(Ipv4From(laptop, "0.0.0.0", "255.255.255.255"));
    Feed(Ipv4From(laptop, "169.254.7.7", "169.254.255.255"));
    Feed(Ipv4From(0x0300'0000'0001, "192.168.0.40", "8.8.8.8"));
    EXPECT_FALSE(Analyzer().Links()->IsRouter(laptop));
    EXPECT_FALSE(Analyzer().Links()->IsRouter(0x0300'0000'0001));
    Feed(Ipv4From(laptop, "192.168.0.42", "8.8.8.8"));
    Feed(Ipv6Udp(laptop, kMacRouter, 100));
    EXPECT_EQ(Host("192.168.0.42").InternetUdp.TotalUp, 148u);
}

TEST_F(Ipv6Test, AnAdvertisementDoesNotTurnAHostIntoARouter) {
    // Anyone on the link can send an advertisement with a host's Ethernet address, its
    // own or a victim's: only forwarding from outside the range makes a host a router.
    const Bytes byA = frames::RouterAdvertisement(kMacA), byB = frames::RouterAdvertisement(kMacB);
    struct Case {
        const char* what;
        std::vector<Bytes> before, after;  // around LearnNetwork
        uint64_t from, to;
        // Expected: all counted for .10 and for .20, the run's totals, A known as a router.
        uint64_t sum10, sum20, runUp, runDown;
        bool aIsRouter;
    } cases[] = {
        {"A advertises: its upload counts", {}, {byA, byA}, kMacA, kMacRouter, 148, 0, 148, 0,
         false},
        {"A advertised before it was known", {byA}, {}, kMacA, kMacRouter, 148, 0, 148, 0, false},
        {"B's address advertised: B's download counts", {}, {byB}, kMacRouter, kMacB, 0, 148, 0,
         148, false},
        {"B's address advertised: B to A stays local", {byB}, {byB}, kMacB, kMacA, 148, 148, 0, 0,
         false},
        {"A forwards from outside: a router", {}, {Ipv4From(kMacA, "8.8.4.4", "192.168.0.20")},
         kMacA, kMacRouter, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer.reset();
        for (const Bytes& f : c.before) Feed(f);
        LearnNetwork();
        for (const Bytes& f : c.after) Feed(f);
        Feed(Ipv6Udp(c.from, c.to, 100));
        EXPECT_EQ(Sum("192.168.0.10"), c.sum10);
        EXPECT_EQ(Sum("192.168.0.20"), c.sum20);
        EXPECT_EQ(Analyzer().RunUp().Sum(), c.runUp);
        EXPECT_EQ(Analyzer().RunDown().Sum(), c.runDown);
        EXPECT_EQ(Analyzer().Links()->IsRouter(kMacA), c.aIsRouter);
        EXPECT_FALSE(Analyzer().Links()->IsRouter(kMacB));
    }
}

TEST_F(Ipv6Test, ARouterKnownOnlyByItsAdvertisementsIsForgottenWhenTheyStop) {
    // Times are the records' own: the advertisements at 10000 s (and `again`), then an
    // IPv6 frame from the router at `later`.
    const uint64_t router6 = 0x0200'0000'0066;
    struct Case {
        const char* what;
        uint32_t again, later;
        bool router;
    } cases[] = {
        {"at once", 0, 10000, true},
        {"at the window's end", 0, 10000 + LinkTable::kAdvertisementWindow, true},
        {"a second after", 0, 10001 + LinkTable::kAdvertisementWindow, false},
        {"hours after", 0, 10000 + 3 * 3600, false},
        {"advertised again", 11700, 11700 + LinkTable::kAdvertisementWindow, true},
        {"a record that steps back", 0, 9000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer.reset();
        ReceiveBuffer b;
        b.Add(frames::RouterAdvertisement(router6), -1, 10000);
        if (c.again != 0) b.Add(frames::RouterAdvertisement(router6), -1, c.again);
        b.Add(Ipv6Udp(router6, kMacA, 100), -1, c.later);
        Feed(b);
        EXPECT_EQ(Analyzer().Links()->IsRouter(router6), c.router);
    }
    // Forwarding is not forgotten.
    analyzer.reset();
    Feed(ReceiveBuffer()
             .Add(Ipv4From(kMacRouter, "8.8.8.8", "192.168.0.10"), -1, 10000)
             .Add(Ipv6Udp(kMacRouter, kMacA, 100), -1, 10000 + 24 * 3600));
    EXPECT_TRUE(Analyzer().Links()->IsRouter(kMacRouter));
}

TEST_F(Ipv6Test, PathsAndVisitsOverIpv6) {
    LearnNetwork();
    const ipv6::Address a = *ipv6::Parse("2001:db8::a"), web = *ipv6::Parse("2001:db8:1::1"),
                        stranger = *ipv6::Parse("fd00::9");
    const std::string request =
        frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: v6.example.com"});
    const Bytes hello = tls::BuildHello({.serverName = "tls6.example.com"}).bytes;
    const auto tcp6 = [](uint64_t from, uint64_t to, const char* s, const char* d, uint16_t sp,
                         uint16_t dp, std::string_view payload) {
        return frames::Ipv6Frame(from, to,
                                 frames::Ipv6(s, d, frames::kTcp, frames::TcpSegment(sp, dp, payload)));
    };
    ReceiveBuffer b;
    b.Add(tcp6(kMacA, kMacRouter, "2001:db8::a", "2001:db8:1::1", 50000, 80, request));
    b.Add(tcp6(kMacA, kMacRouter, "2001:db8::a", "2001:db8:2::2", 50001, 443,
               std::string(hello.begin(), hello.end())));
    b.Add(tcp6(kMacRouter, kMacA, "2001:db8:1::1", "2001:db8::a", 80, 50000, "x"));
    b.Add(tcp6(kMacUnknown, kMacRouter, "fd00::9", "2001:db8:1::1", 1, 2, ""));
    // Not an upload: a host's request to another host is local, and is not sniffed.
    b.Add(tcp6(kMacB, kMacA, "2001:db8::14", "2001:db8::a", 50000, 80, request));
    Feed(b);

    Ipv6PathTable paths;
    Analyzer().TakeIpv6PathTable(paths);
    ASSERT_EQ(paths.Count(), 4u);
    const Ipv6PathEntry* up = paths.Find(a);
    ASSERT_NE(up, nullptr);  // keyed by source: the first destination keeps both datagrams
    EXPECT_EQ(up->Destination, web);
    EXPECT_EQ(up->Host, Addr("192.168.0.10"));
    EXPECT_EQ(up->Bytes, 2 * 40 + 2 * 20 + request.size() + hello.size());
    ASSERT_NE(paths.Find(web), nullptr);
    EXPECT_EQ(paths.Find(web)->Host, Addr("192.168.0.10"));  // a download: the receiver
    ASSERT_NE(paths.Find(stranger), nullptr);
    EXPECT_EQ(paths.Find(stranger)->Host, std::nullopt);
    EXPECT_EQ(Host("192.168.0.20").LocalTcp.TotalUp, 40 + 20 + request.size());
    Analyzer().TakeIpv6PathTable(paths);  // the live table was emptied
    EXPECT_EQ(paths.Count(), 4u);

    Ipv6VisitTable visits;
    Analyzer().TakeIpv6VisitTable(visits);
    ASSERT_EQ(visits.Count(), 1u);  // one entry per source, as for IPv4
    const Ipv6VisitEntry* v = visits.Find(a);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Count, 2u);
    EXPECT_EQ(v->Record.HostName, "v6.example.com");
    EXPECT_EQ(v->Record.RequestPath, "/index.html");
    EXPECT_EQ(v->Record.Destination, web);
    EXPECT_EQ(v->Record.Host, Addr("192.168.0.10"));
    VisitTable ipv4Visits;
    Analyzer().TakeVisitTable(ipv4Visits);
    EXPECT_TRUE(ipv4Visits.Empty());
}

TEST_F(Ipv6Test, LinkTableStaysWithinItsSize) {
    // A range of 8 addresses: 8 + 16 entries, however many Ethernet addresses show up.
    LinkTable links(0xC0A80000, 0xC0A80007);
    EXPECT_EQ(links.Capacity(), 8u + LinkTable::kRouters);
    const std::size_t bytes = links.MemoryBytes();
    links.LearnForwarder(kMacRouter);
    for (uint64_t i = 0; i < 1000; ++i) {
        links.SetTime(static_cast<uint32_t>(i));  // a new address a second
        links.LearnHost(0x0200'0001'0000 + i, Addr("192.168.0.0"));
        links.HostOf(kMacRouter);  // the router stays in use
    }
    EXPECT_EQ(links.Count(), links.Capacity());
    EXPECT_EQ(links.MemoryBytes(), bytes);
    EXPECT_TRUE(links.IsRouter(kMacRouter));
    EXPECT_EQ(links.HostOf(0x0200'0001'0000 + 999), Addr("192.168.0.0"));
    EXPECT_FALSE(links.HostOf(0x0200'0001'0000));  // the oldest unused gave way

    LinkTable huge(0, 0xFFFFFFFF);  // a range of every address: bounded all the same
    EXPECT_EQ(huge.Capacity(), LinkTable::kMaxHosts + LinkTable::kRouters);
}

TEST_F(Ipv6Test, AFloodOfNewEthernetAddressesDoesNotPushOutActiveHosts) {
    // The range holds 254 + 16 entries; 300 new Ethernet addresses show up with in-range
    // sources at `floodAt` (and 300 more at `secondFloodAt`). A last sent IPv6 at
    // `aActiveAt`; its upload right after the floods still counts while it was active.
    struct Case {
        const char* what;
        uint32_t aActiveAt, floodAt, secondFloodAt;
        bool aKept;
    } cases[] = {
        {"a flood right after A's traffic", 1000, 1010, 0, true},
        {"A active four minutes before", 1000, 1240, 0, true},
        {"a second flood once the first went idle", 1390, 1010, 1400, true},
        {"A quiet beyond the window gives way", 1000, 1000 + LinkTable::kActiveWindow, 0, false},
    };
    const auto flood = [](ReceiveBuffer& b, uint64_t first, uint32_t seconds) {
        for (uint64_t i = 0; i < 300; ++i) {
            const std::string source = "192.168.0." + std::to_string(100 + i % 100);
            b.Add(Ipv4From(0x0200'0001'0000 + first + i, source, "8.8.8.8"), -1, seconds);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        analyzer.reset();
        ReceiveBuffer b;
        b.Add(Ipv4From(kMacA, "192.168.0.10", "8.8.8.8"), -1, 1000);
        b.Add(frames::ArpFrom(kMacB, "192.168.0.20", "192.168.0.1"), -1, 1000);
        b.Add(Ipv4From(kMacRouter, "8.8.8.8", "192.168.0.10"), -1, 1000);
        const Bytes fromA = Ipv6Udp(kMacA, kMacRouter, 100);
        if (c.aActiveAt <= c.floodAt) b.Add(fromA, -1, c.aActiveAt);
        flood(b, 0, c.floodAt);
        if (c.aActiveAt > c.floodAt) b.Add(fromA, -1, c.aActiveAt);
        if (c.secondFloodAt != 0) flood(b, 300, c.secondFloodAt);
        const uint32_t last = std::max(c.floodAt, c.secondFloodAt);
        b.Add(fromA, -1, last + 1);
        Feed(b);
        EXPECT_EQ(Host("192.168.0.10").InternetUdp.TotalUp, c.aKept ? 2 * 148u : 148u);
        EXPECT_EQ(Analyzer().Links()->Count(), Analyzer().Links()->Capacity());
    }
}

TEST_F(Ipv6Test, SwitchOffGivesTheDesignedCounting) {
    AnalyzerSettings off = Settings();
    off.countIpv6 = false;
    analyzer = std::make_unique<CTrafficAnalyzer>(off, clock, messages);
    LearnNetwork();
    ReceiveBuffer b;
    b.Add(Ipv6Udp(kMacA, kMacRouter, 100));
    b.Add(Ipv6Udp(kMacA, kMacB, 100));
    b.Add(frames::Tagged(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 500), {0x8100}));
    b.Add(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 700));
    Feed(b);
    EXPECT_EQ(Analyzer().Links(), nullptr);
    EXPECT_EQ(Sum("192.168.0.10"), 700u);
    EXPECT_EQ(Sum("192.168.0.20"), 0u);
    EXPECT_EQ(Analyzer().RunUp().Sum(), 700u);
    EXPECT_EQ(Analyzer().RunDown().Sum(), 0u);
}

}  // namespace
}  // namespace ombrix::testing
