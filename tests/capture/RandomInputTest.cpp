// Bounded random inputs through the record walker, the decoder and the sniffer: random
// bytes, and well-formed frames and requests with random cuts and byte flips. Run under
// AddressSanitizer in CI, where any read past an input's end fails the test.

#include <gtest/gtest.h>

#include <random>

#include "FakeClock.h"
#include "FrameBuilder.h"
#include "FuzzInput.h"
#include "ScriptedMessageBox.h"

namespace ombrix::testing {
namespace {

class RandomInputTest : public ::testing::Test {
protected:
    // The analyzer is built from FuzzSettings, the fake clock and scripted messages, so no input
    // can reach a real clock or a dialog.
    RandomInputTest() : analyzer(FuzzSettings(), clock, messages) {}

    Bytes RandomBytes(std::size_t maxSize) {
        // Length drawn from 0 to maxSize inclusive, so empty inputs occur as well.
        Bytes b(std::uniform_int_distribution<std::size_t>(0, maxSize)(rng));
        for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
        return b;
    }
    // A plausible frame of the capture path's kinds.
    Bytes SomeFrame() {
        const std::string request = frames::HttpRequest("GET /index.html HTTP/1.1",
                                                        {"Accept: */*", "Host: www.example.com"});
        switch (rng() % 6) {
            case 0:
                return frames::Tcp("192.168.0.10", 3000, "1.1.1.1", 80, request);
            case 1:
                return frames::Tcp("1.1.1.1", 80, "192.168.0.10", 3000, "HTTP/1.1 200 OK");
            case 2:
                return frames::Udp("192.168.0.10", 53, "8.8.8.8", 53, 30);
            case 3:
                // The options value is drawn from 0 to 15.
                return frames::Tcp("192.168.0.10", 1, "192.168.0.11", 2, "x",
                                   frames::Ipv4Options{static_cast<uint8_t>(rng() % 16)});
            case 4:
                return frames::Arp("192.168.0.10", "192.168.0.1");
            default:
                return frames::Ipv6Udp();
        }
    }
    // Overwrites 0 to 3 random bytes, then, half the time, truncates to a length below the current
    // size, possibly to empty.
    void Mutate(Bytes& b) {
        const int flips = static_cast<int>(rng() % 4);
        for (int i = 0; i < flips && !b.empty(); ++i)
            b[rng() % b.size()] = static_cast<uint8_t>(rng());
        if (!b.empty() && rng() % 2) b.resize(rng() % b.size());
    }
    void Feed(uint8_t mode, const Bytes& input) {
        // The leading byte selects the path; here 0 carries raw receive buffers, 1 single frames
        // and 2 TCP segments.
        Bytes framed{mode};
        framed.insert(framed.end(), input.begin(), input.end());
        FeedFuzzInput(analyzer, framed.data(), framed.size());
    }

    // A fixed seed gives every run the same inputs, so a failure reproduces.
    std::mt19937 rng{20261213};
    FakeClock clock;
    ScriptedMessageBox messages;
    CTrafficAnalyzer analyzer;
};

TEST_F(RandomInputTest, ParsersStayWithinTheirInput) {
    for (int i = 0; i < 20000; ++i) {
        Feed(0, RandomBytes(300));
        Feed(1, RandomBytes(120));
        Feed(2, RandomBytes(200));

        Bytes frame = SomeFrame();
        Mutate(frame);
        Feed(1, frame);

        ReceiveBuffer buffer;
        for (int r = 0; r < 4; ++r)
            buffer.Add(SomeFrame(), rng() % 3 ? -1 : static_cast<int>(rng() % 80));
        Bytes raw = buffer.bytes();
        // Mutating after framing can also corrupt the record headers, not only frame bytes.
        Mutate(raw);
        Feed(0, raw);

        Bytes segment =
            frames::TcpSegment(3000, 80, frames::HttpRequest("GET /a.htm HTTP/1.1", {"Host: h"}),
                               static_cast<uint8_t>(5 + rng() % 3));
        Mutate(segment);
        Feed(2, segment);
    }
}

TEST_F(RandomInputTest, RunTotalsMatchTheHostsInternetTotals) {
    // Whatever the input, every byte counted for the run is a host's internet byte.
    for (int i = 0; i < 5000; ++i) {
        Bytes frame = SomeFrame();
        Mutate(frame);
        Feed(1, frame);
    }
    // The sums cover every host, since the run totals must be made of their internet TCP and UDP
    // bytes only.
    HostTable hosts;
    analyzer.CopyHostTable(hosts);
    uint64_t up = 0, down = 0;
    hosts.ForEach([&](uint32_t, const HostTraffic& h) {
        up += h.InternetTcp.TotalUp + h.InternetUdp.TotalUp;
        down += h.InternetTcp.TotalDown + h.InternetUdp.TotalDown;
    });
    EXPECT_EQ(analyzer.RunUp().Sum(), up);
    EXPECT_EQ(analyzer.RunDown().Sum(), down);
    // A nonzero total ensures that the equalities above are not just 0 == 0.
    EXPECT_GT(up, 0u);
}

}  // namespace
}  // namespace ombrix::testing
