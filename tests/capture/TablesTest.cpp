// The traffic tables: key rules, iteration orders, the reset requests and the Copy/Take
// operations.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AnalyzerFixture.h"

namespace ombrix::testing {
namespace {

using frames::Addr;

TEST(HostTableTest, IteratesBucketByBucketNewestFirst) {
    // Header-order values chosen by bucket: (address >> 4) % 17.
    const uint32_t a = 0x10, b = 0x10 + 17 * 16, c = 0x20, d = 0x00;  // buckets 1, 1, 2, 0
    ASSERT_EQ(HostTable::BucketOf(a), 1u);
    ASSERT_EQ(HostTable::BucketOf(b), 1u);
    ASSERT_EQ(HostTable::BucketOf(c), 2u);
    ASSERT_EQ(HostTable::BucketOf(d), 0u);
    HostTable table;
    for (uint32_t address : {a, c, b, d}) table.FindOrCreate(address);
    EXPECT_EQ(table.Addresses(), (std::vector<uint32_t>{d, b, a, c}));

    // A copy made in that order lists each bucket in order of first addition.
    HostTable copy;
    table.ForEach([&](uint32_t address, const HostTraffic& t) { copy.Set(address, t); });
    EXPECT_EQ(copy.Addresses(), (std::vector<uint32_t>{d, a, b, c}));
    EXPECT_EQ(copy.Find(a)->AddressText, ipv4::FormatHeaderOrder(a));
}

TEST(HostTableTest, ManyHostsKeepTheirCounters) {
    HostTable table;
    for (uint32_t i = 0; i < 5000; ++i) table.FindOrCreate(i * 7919u).InternetTcp.AddUp(i);
    ASSERT_EQ(table.Count(), 5000u);
    for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(table.Find(i * 7919u)->InternetTcp.TotalUp, i);
    EXPECT_EQ(table.Find(1), nullptr);
}

class TablesTest : public AnalyzerTest {};

// Sources spaced by a Fibonacci number all share one run of slots under the golden-ratio
// multiplier alone (4096 slots a look-up); keyed and mixed, a look-up reads a few dozen
// slots at most, as for any keys.
TEST(AddressIndexTest, CraftedSourcesDoNotLengthenALookUp) {
    AddressIndex index;
    for (uint32_t m = 1; m <= 4096; ++m) index.Insert(m * 832040u, m - 1);
    EXPECT_LE(index.MaxProbes(), 128u);
    for (uint32_t m = 1; m <= 4096; ++m) ASSERT_EQ(index.Find(m * 832040u), m - 1);
}

TEST_F(TablesTest, CopyHostTableIntoEmptyTableCopiesEveryHost) {
    for (int i = 1; i <= 200; ++i) {
        Feed(frames::TcpOfLength(("192.168.0." + std::to_string(i)).c_str(), 1000, "1.1.1.1", 80,
                                 100));
    }
    HostTable copy;
    EXPECT_TRUE(Analyzer().CopyHostTable(copy));
    EXPECT_EQ(copy.Count(), 200u);
    // Copying again overwrites rather than duplicates.
    EXPECT_TRUE(Analyzer().CopyHostTable(copy));
    EXPECT_EQ(copy.Count(), 200u);
    EXPECT_EQ(copy.Find(Addr("192.168.0.7"))->AddressText, "192.168.0.7");
}

TEST_F(TablesTest, PathsAreKeyedBySourceAlone) {
    Feed(frames::TcpOfLength("10.0.0.5", 1000, "1.1.1.1", 2000, 100));
    Feed(frames::Udp("10.0.0.5", 1000, "2.2.2.2", 2000, 72));  // total length 100
    Feed(frames::TcpOfLength("10.0.0.4", 1000, "2.2.2.2", 2000, 40));
    PathTable paths;
    Analyzer().TakePathTable(paths);
    const std::vector<PathEntry> expected = {{Addr("10.0.0.4"), Addr("2.2.2.2"), 40},
                                             {Addr("10.0.0.5"), Addr("1.1.1.1"), 200}};
    // Ordered by the header-order value of the source.
    const std::vector<PathEntry> ordered = Addr("10.0.0.4") < Addr("10.0.0.5")
                                               ? expected
                                               : std::vector<PathEntry>{expected[1], expected[0]};
    EXPECT_EQ(paths.Entries(), ordered);
}

// Regression: copying the path table and clearing it by a later request lost every
// datagram counted in between. TakePathTable moves and clears in one hold of the lock.
TEST_F(TablesTest, TakePathTableLosesNoBytesUnderLoad) {
    CTrafficAnalyzer& live = Analyzer();
    ReceiveBuffer buffer;
    for (int i = 0; i < 100; ++i)
        buffer.Add(frames::TcpOfLength("192.168.0.10", 1, "1.1.1.1", 2, 100));
    constexpr int kRounds = 2000;
    std::thread capture([&] {
        for (int i = 0; i < kRounds; ++i) live.ProcessBuffer(buffer.data(), buffer.size());
    });
    uint64_t taken = 0;
    auto take = [&] {
        PathTable step;
        live.TakePathTable(step);
        if (const PathEntry* e = step.Find(Addr("192.168.0.10"))) taken += e->Bytes;
    };
    std::atomic<bool> done{false};
    std::thread capture2([&] {
        capture.join();
        done = true;
    });
    while (!done) take();
    capture2.join();
    take();
    EXPECT_EQ(taken, uint64_t{kRounds} * 100 * 100);
}

TEST_F(TablesTest, ResetRequestsWaitForTheNextDatagram) {
    Feed(frames::TcpOfLength("192.168.0.10", 1, "1.1.1.1", 2, 100));
    Analyzer().RequestStepReset();
    Analyzer().RequestPathClear();
    // Nothing TCP or UDP arrives: the requests stay pending.
    Feed(frames::Arp("192.168.0.10", "192.168.0.1"));
    EXPECT_EQ(Host("192.168.0.10").InternetTcp.StepUp, 100u);
    PathTable paths;
    Analyzer().CopyPathTable(paths);
    EXPECT_EQ(paths.Count(), 1u);

    // The next datagram applies them before it is counted.
    Feed(frames::TcpOfLength("192.168.0.10", 1, "3.3.3.3", 2, 60));
    const HostTraffic h = Host("192.168.0.10");
    EXPECT_EQ(h.InternetTcp.StepUp, 60u);
    EXPECT_EQ(h.InternetTcp.TotalUp, 160u);
    PathTable after;
    Analyzer().CopyPathTable(after);
    ASSERT_EQ(after.Count(), 1u);
    EXPECT_EQ(after.Find(Addr("192.168.0.10"))->Destination, Addr("3.3.3.3"));
    EXPECT_EQ(after.Find(Addr("192.168.0.10"))->Bytes, 60u);
}

TEST_F(TablesTest, HostResetCreatesAndResetsOneHost) {
    Feed(frames::TcpOfLength("192.168.0.10", 1, "1.1.1.1", 2, 100));
    Feed(frames::TcpOfLength("192.168.0.11", 1, "1.1.1.1", 2, 100));
    Analyzer().RequestHostReset(Addr("192.168.0.10"));
    Analyzer().RequestHostReset(Addr("192.168.0.50"));  // the last request wins
    Feed(frames::Udp("10.0.0.1", 1, "10.0.0.2", 2));
    EXPECT_EQ(Host("192.168.0.10").InternetTcp.StepUp, 100u);
    EXPECT_TRUE(HasHost("192.168.0.50"));
    Analyzer().RequestHostReset(Addr("192.168.0.11"));
    Feed(frames::Udp("10.0.0.1", 1, "10.0.0.2", 2));
    EXPECT_EQ(Host("192.168.0.11").InternetTcp.StepUp, 0u);
    EXPECT_EQ(Host("192.168.0.11").InternetTcp.TotalUp, 100u);
}

TEST_F(TablesTest, HostsCarryTheirTotalsIntoTheNextRun) {
    FakeCaptureLibrary& lib = FakeCaptureLibrary::Get();
    lib.adapters = {{"eth0", "Ethernet", "192.168.0.2", "255.255.255.0", "192.168.0.1"}};
    ASSERT_TRUE(Analyzer().StartCapture(0));
    lib.Queue(
        ReceiveBuffer().Add(frames::TcpOfLength("192.168.0.10", 1, "1.1.1.1", 80, 100)).bytes());
    ASSERT_TRUE(lib.WaitUntilConsumed());
    Analyzer().StopCapture();
    Analyzer().RequestStepReset();

    ASSERT_TRUE(Analyzer().StartCapture(0));
    EXPECT_EQ(Analyzer().RunUp().Sum(), 0u);  // run totals restart
    lib.Queue(
        ReceiveBuffer().Add(frames::TcpOfLength("192.168.0.10", 1, "1.1.1.1", 80, 40)).bytes());
    ASSERT_TRUE(lib.WaitUntilConsumed());
    Analyzer().StopCapture();
    const HostTraffic h = Host("192.168.0.10");
    EXPECT_EQ(h.InternetTcp.StepUp, 40u);
    EXPECT_EQ(h.InternetTcp.TotalUp, 140u);
    EXPECT_EQ(Analyzer().RunUp().Web(), 40u);
}

TEST_F(TablesTest, TakeVisitTableEmptiesTheLiveTable) {
    const std::string request = frames::HttpRequest("GET / HTTP/1.1", {"Host: a.example"});
    Feed(frames::Tcp("192.168.0.10", 3000, "1.1.1.1", 80, request));
    VisitTable visits;
    Analyzer().TakeVisitTable(visits);
    ASSERT_EQ(visits.Count(), 1u);
    VisitTable again;
    Analyzer().TakeVisitTable(again);
    EXPECT_TRUE(again.Empty());
}

}  // namespace
}  // namespace ombrix::testing
