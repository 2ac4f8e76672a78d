// TLS server names in the visit table: hellos from inside hosts, in one or several
// segments, become visits as web requests do; decoys leave the table empty.

#include <gtest/gtest.h>

#include "AnalyzerFixture.h"
#include "ClientHelloBuilder.h"
#include "FloodPorts.h"
#include "capture/ServerNameTracker.h"

namespace ombrix::testing {
namespace {

constexpr std::size_t kMss = 1460;

class ServerNameTest : public AnalyzerTest {
protected:
    void FeedAll(const std::vector<Bytes>& frames) {
        ReceiveBuffer buffer;
        for (const Bytes& f : frames) buffer.Add(f);
        Feed(buffer);
    }
    VisitTable Visits() {
        VisitTable taken;
        Analyzer().TakeVisitTable(taken);
        return taken;
    }
    static tls::Hello BigHello(const std::string& name, std::size_t before) {
        return tls::BuildHello({.serverName = name, .bytesBeforeName = before, .bytesAfterName = 300});
    }
};

TEST_F(ServerNameTest, AHelloInOneSegmentBecomesAVisitWithAnEmptyPath) {
    FeedAll(tls::Segments("192.168.0.10", 50000, "93.184.216.34", 443,
                          tls::BuildHello({.serverName = "www.example.com"}).bytes, kMss));
    const VisitTable visits = Visits();
    ASSERT_EQ(visits.Count(), 1u);
    const VisitEntry* e = visits.Find(frames::Addr("192.168.0.10"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Record.Destination, frames::Addr("93.184.216.34"));
    EXPECT_EQ(e->Record.HostName, "www.example.com");
    EXPECT_EQ(e->Record.RequestPath, "");
    EXPECT_EQ(e->Count, 1u);
}

// Hellos of current browsers (1.7-2 KB and more) with the name in the second or third
// segment, on any port; repeated and overlapping segments do not disturb the reading.
TEST_F(ServerNameTest, FollowsAHelloOverSegmentsBySequenceNumber) {
    struct Case {
        const char* what;
        std::size_t before;  // key share bytes in front of the name
        std::vector<int> order;  // segments fed, by index; -1 repeats the first
        uint16_t port;
    };
    const Case cases[] = {
        {"name in the second segment", 1500, {0, 1}, 443},
        {"name in the third segment", 3000, {0, 1, 2}, 443},
        {"other port", 1500, {0, 1}, 8443},
        {"first segment sent twice", 1500, {0, -1, 1}, 443},
        {"second segment sent twice", 3000, {0, 1, 1, 2}, 443},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const tls::Hello hello = BigHello("cdn.example.org", c.before);
        ASSERT_GT(hello.bytes.size(), 1700u);
        const auto segments = tls::Segments("192.168.0.11", 50001, "1.1.1.1", c.port, hello.bytes, kMss);
        ASSERT_EQ(hello.nameAt / kMss, c.before < 2000 ? 1u : 2u);
        std::vector<Bytes> fed;
        for (const int i : c.order) fed.push_back(segments[i < 0 ? 0 : static_cast<std::size_t>(i)]);
        FeedAll(fed);
        const VisitTable visits = Visits();
        const VisitEntry* e = visits.Find(frames::Addr("192.168.0.11"));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Record.HostName, "cdn.example.org");
        EXPECT_EQ(e->Count, 1u);
    }
}

TEST_F(ServerNameTest, AnOverlappingRetransmissionPassesOnOnlyItsNewBytes) {
    const tls::Hello hello = BigHello("overlap.example", 1500);
    const Bytes& b = hello.bytes;
    // 0-999, then 500-1799 (half repeated), then the rest.
    const Bytes a(b.begin(), b.begin() + 1000), c(b.begin() + 500, b.begin() + 1800),
        d(b.begin() + 1800, b.end());
    FeedAll({tls::Segment("192.168.0.12", 50002, "2.2.2.2", 443, 1000, a),
             tls::Segment("192.168.0.12", 50002, "2.2.2.2", 443, 1500, c),
             tls::Segment("192.168.0.12", 50002, "2.2.2.2", 443, 2800, d)});
    const VisitTable visits = Visits();
    ASSERT_EQ(visits.Count(), 1u);
    EXPECT_EQ(visits.Find(frames::Addr("192.168.0.12"))->Record.HostName, "overlap.example");
}

TEST_F(ServerNameTest, DataSentWithTheSynIsRead) {
    const tls::Hello hello = BigHello("fastopen.example", 1500);
    const Bytes first(hello.bytes.begin(), hello.bytes.begin() + 1000);
    const Bytes rest(hello.bytes.begin() + 1000, hello.bytes.end());
    FeedAll({tls::Segment("192.168.0.13", 50003, "3.3.3.3", 443, 999, first, 0x02),
             tls::Segment("192.168.0.13", 50003, "3.3.3.3", 443, 2000, rest)});
    EXPECT_EQ(Visits().Count(), 1u);
}

TEST_F(ServerNameTest, DecoysRecordNothing) {
    const tls::Hello big = BigHello("decoy.example", 3000);
    const auto upload = tls::Segments("192.168.0.20", 50010, "8.8.8.8", 443, big.bytes, kMss);
    ASSERT_EQ(upload.size(), 3u);
    struct Case {
        const char* what;
        std::vector<Bytes> frames;
        int cut = -1;  // the frame of which only 200 bytes are captured
    };
    const std::string get = frames::HttpRequest("GET / HTTP/1.1", {"Host: www.example.com"});
    const Bytes notTls(get.begin(), get.end());
    Bytes serverHello = tls::BuildHello({}).bytes;
    serverHello[5] = 2;
    const std::vector<Case> cases = {
        {"inbound", tls::Segments("8.8.8.8", 443, "192.168.0.20", 50010, tls::BuildHello({}).bytes, kMss)},
        {"local", tls::Segments("192.168.0.20", 50010, "192.168.0.21", 443, tls::BuildHello({}).bytes, kMss)},
        {"outside", tls::Segments("8.8.8.8", 50010, "9.9.9.9", 443, tls::BuildHello({}).bytes, kMss)},
        {"port 443, no TLS", {tls::Segment("192.168.0.20", 50010, "8.8.8.8", 443, 1, notTls)}},
        {"port 443, a ServerHello", {tls::Segment("192.168.0.20", 50010, "8.8.8.8", 443, 1, serverHello)}},
        {"later segment never captured", {upload[0]}},
        {"a gap: the second segment missing", {upload[0], upload[2]}},
        {"a segment cut by the snapshot length", upload, 1},
        {"a lying record length", tls::Segments("192.168.0.20", 50010, "8.8.8.8", 443,
                                                [] {
                                                    Bytes b = tls::BuildHello({}).bytes;
                                                    b[4] ^= 1;
                                                    return b;
                                                }(),
                                                kMss)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReceiveBuffer buffer;
        for (std::size_t i = 0; i < c.frames.size(); ++i)
            buffer.Add(c.frames[i], static_cast<int>(i) == c.cut ? 200 : -1);
        Feed(buffer);
        EXPECT_EQ(Visits().Count(), 0u);
    }
    FeedAll(upload);  // the same hello whole
    EXPECT_EQ(Visits().Count(), 1u);
}

TEST_F(ServerNameTest, ASourcesFirstVisitInAPeriodStandsForTheLaterOnes) {
    FeedAll(tls::Segments("192.168.0.30", 50020, "4.4.4.4", 443, BigHello("first.example", 1500).bytes, kMss));
    FeedAll(tls::Segments("192.168.0.30", 50021, "5.5.5.5", 443, tls::BuildHello({.serverName = "second.example"}).bytes, kMss));
    Feed(frames::Tcp("192.168.0.30", 50022, "6.6.6.6", 80,
                     frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: www.third.example"})));
    FeedAll(tls::Segments("192.168.0.31", 50023, "4.4.4.4", 443, tls::BuildHello({.serverName = "other.example"}).bytes, kMss));
    const VisitTable visits = Visits();
    ASSERT_EQ(visits.Count(), 2u);
    const VisitEntry* first = visits.Find(frames::Addr("192.168.0.30"));
    EXPECT_EQ(first->Record.HostName, "first.example");
    EXPECT_EQ(first->Record.Destination, frames::Addr("4.4.4.4"));
    EXPECT_EQ(first->Count, 3u);
    EXPECT_EQ(visits.Find(frames::Addr("192.168.0.31"))->Record.HostName, "other.example");
    // A new period starts afresh.
    FeedAll(tls::Segments("192.168.0.30", 50024, "5.5.5.5", 443, tls::BuildHello({.serverName = "second.example"}).bytes, kMss));
    EXPECT_EQ(Visits().Find(frames::Addr("192.168.0.30"))->Record.HostName, "second.example");
}

TEST_F(ServerNameTest, InterleavedConnectionsAreFollowedApart) {
    const auto a = tls::Segments("192.168.0.40", 50030, "7.7.7.7", 443, BigHello("a.example", 1500).bytes, kMss);
    const auto b = tls::Segments("192.168.0.41", 50031, "7.7.7.7", 443, BigHello("b.example", 3000).bytes, kMss);
    FeedAll({a[0], b[0], b[1], a[1], b[2]});
    const VisitTable visits = Visits();
    EXPECT_EQ(visits.Find(frames::Addr("192.168.0.40"))->Record.HostName, "a.example");
    EXPECT_EQ(visits.Find(frames::Addr("192.168.0.41"))->Record.HostName, "b.example");
}

TEST_F(ServerNameTest, SwitchedOffOnlyWebRequestsAreRecorded) {
    AnalyzerSettings settings = Settings();
    settings.recordServerNames = false;
    analyzer = std::make_unique<CTrafficAnalyzer>(settings, clock, messages);
    FeedAll(tls::Segments("192.168.0.50", 50040, "1.1.1.1", 443, tls::BuildHello({}).bytes, kMss));
    EXPECT_EQ(Visits().Count(), 0u);
    Feed(frames::Tcp("192.168.0.50", 50041, "1.1.1.1", 80,
                     frames::HttpRequest("GET / HTTP/1.1", {"Host: www.example.com"})));
    EXPECT_EQ(Visits().Count(), 1u);
}

// The table is a ring: a connection still waiting when kConnections newer hellos have
// begun gives way to them.
TEST(ServerNameTracker, TheOldestConnectionGivesWayWhenTheTableIsFull) {
    // Consecutive ports by Fibonacci hashing (the golden ratio's multiplier) spread evenly
    // over the buckets. A random key may put more than kMaxChain of them in one bucket now
    // and then (about one run in a hundred), whose oldest would then give way early.
    ServerNameTracker::HashKey spreading{};
    for (uint64_t& m : spreading.multipliers) m = 0x9E3779B97F4A7C15ull;
    auto tracker = std::make_unique<ServerNameTracker>(spreading);
    const Bytes hello = tls::BuildHello({.serverName = "ring.example", .bytesBeforeName = 1500}).bytes;
    const auto segments = tls::Segments("192.168.1.1", 1, "1.1.1.1", 443, hello, kMss);
    constexpr std::size_t kTcpAt = 14 + 20;
    // Connections differ by their source port only.
    auto feed = [&](std::size_t port, const Bytes& frame) {
        return tracker->OnUploadSegment(1, static_cast<uint16_t>(port), 2, 443, frame.data() + kTcpAt,
                                        static_cast<uint32_t>(frame.size() - kTcpAt));
    };
    constexpr std::size_t n = ServerNameTracker::kConnections;
    for (std::size_t port = 1000; port < 1000 + n; ++port) EXPECT_FALSE(feed(port, segments[0]));
    EXPECT_EQ(tracker->InProgress(), n);
    EXPECT_FALSE(feed(1000 + n, segments[0]));  // takes the place of port 1000
    EXPECT_EQ(tracker->InProgress(), n);
    EXPECT_FALSE(feed(1000, segments[1]));
    const auto second = feed(1001, segments[1]);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, "ring.example");
    EXPECT_TRUE(feed(1000 + n, segments[1]));
    EXPECT_EQ(tracker->InProgress(), n - 2);
}

// A flood of half-sent hellos on ports chosen to share one bucket: a look-up walks at most
// kMaxChain entries, with the random key (the crafted ports spread out) and with a key
// that puts every connection in one bucket (the bucket's oldest give way to the newest).
TEST(ServerNameTracker, CraftedPortsCannotLengthenALookUp) {
    struct Case {
        const char* what;
        std::optional<ServerNameTracker::HashKey> key;
        std::size_t longestAtMost;
    };
    const Case cases[] = {
        {"random key, ports crafted for a fixed hash", std::nullopt, ServerNameTracker::kMaxChain},
        {"every key in one bucket", ServerNameTracker::HashKey{{0, 0, 0}, 0}, ServerNameTracker::kMaxChain},
    };
    const Bytes hello = tls::BuildHello({.serverName = "flood.example", .bytesBeforeName = 1500}).bytes;
    const uint32_t source = frames::Addr("192.168.0.66");
    const uint32_t destination = frames::Addr("203.0.113.9");
    constexpr std::size_t n = ServerNameTracker::kConnections;
    const auto ports = flood::CollidingPorts(source, destination, n);
    ASSERT_EQ(ports.size(), n);
    constexpr std::size_t kTcpAt = 14 + 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto tracker = c.key ? std::make_unique<ServerNameTracker>(*c.key)
                             : std::make_unique<ServerNameTracker>();
        auto feed = [&](std::size_t i, std::size_t segment) {
            const Bytes frame = tls::Segments("192.168.0.66", ports[i].first, "203.0.113.9",
                                              ports[i].second, hello, kMss)[segment];
            return tracker->OnUploadSegment(source, ports[i].first, destination, ports[i].second,
                                            frame.data() + kTcpAt,
                                            static_cast<uint32_t>(frame.size() - kTcpAt));
        };
        for (std::size_t i = 0; i < n; ++i) EXPECT_FALSE(feed(i, 0));
        EXPECT_LE(tracker->LongestChain(), c.longestAtMost);
        // The newest connection is still followed to its name.
        const auto name = feed(n - 1, 1);
        ASSERT_TRUE(name);
        EXPECT_EQ(*name, "flood.example");
    }
}

}  // namespace
}  // namespace ombrix::testing
