// The shared frame ring between the capture helper and the program, in one process: what
// goes in comes out whole and in order across the wrap at the end, a full ring drops and
// counts instead of overwriting, and a damaged record stops the reader instead of sending
// it outside the ring.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/FrameRing.h"

namespace ombrix::testing {
namespace {

using platform::FrameRingConsumer;
using platform::FrameRingProducer;

struct Seen {
    uint32_t caplen;
    uint32_t wirelen;
    uint8_t first;
    uint8_t last;
};

class FrameRingTest : public ::testing::Test {
protected:
    FrameRingTest() : producer_(memory_.get()), consumer_(memory_.get()) {}

    bool Push(uint32_t caplen, uint8_t fill) {
        std::vector<uint8_t> frame(caplen, fill);
        if (caplen > 0) frame.back() = static_cast<uint8_t>(fill + 1);
        return producer_.Push(frame.data(), caplen, caplen + 4);
    }
    std::vector<Seen> Drain() {
        std::vector<Seen> seen;
        consumer_.Drain([&](const uint8_t* data, uint32_t caplen, uint32_t wirelen) {
            seen.push_back({caplen, wirelen, caplen ? data[0] : uint8_t{0}, caplen ? data[caplen - 1] : uint8_t{0}});
        });
        return seen;
    }

    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    // Page-aligned, as the mapping is.
    std::unique_ptr<void, Free> memory_{std::aligned_alloc(4096, platform::kRingMemoryBytes)};
    FrameRingProducer producer_;
    FrameRingConsumer consumer_;
};

TEST_F(FrameRingTest, FramesOfEverySizeComeOutWholeAndInOrderAcrossManyWraps) {
    ASSERT_TRUE(consumer_.Valid());
    // Sizes that leave every remainder modulo 8, the empty frame and the largest.
    const uint32_t sizes[] = {0, 1, 7, 8, 9, 60, 1514, 1518, 4093, platform::kRingMaxFrame};
    uint64_t pushed = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<Seen> expected;
        for (uint32_t size : sizes) {
            const auto fill = static_cast<uint8_t>(pushed++);
            ASSERT_TRUE(Push(size, fill));
            const uint8_t last = size ? static_cast<uint8_t>(fill + 1) : 0;
            expected.push_back({size, size + 4, size > 1 ? fill : last, last});
        }
        const std::vector<Seen> seen = Drain();
        ASSERT_EQ(seen.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].caplen, expected[i].caplen);
            EXPECT_EQ(seen[i].wirelen, expected[i].wirelen);
            EXPECT_EQ(seen[i].first, expected[i].first);
            EXPECT_EQ(seen[i].last, expected[i].last);
        }
    }
    EXPECT_EQ(consumer_.Drops(), 0u);
}

TEST_F(FrameRingTest, AFullRingDropsAndCountsThenTakesFramesAgainOnceRead) {
    // Full-sized frames until one does not fit, then empty ones (the smallest record)
    // until not even that fits: the ring is full to the byte.
    size_t pushed = 0;
    while (Push(1518, 1)) ++pushed;
    EXPECT_EQ(pushed, platform::kRingDataBytes / platform::RecordBytes(1518));
    while (Push(0, 1)) ++pushed;
    EXPECT_EQ(consumer_.Drops(), 2u);
    EXPECT_FALSE(Push(0, 2));
    EXPECT_EQ(consumer_.Drops(), 3u);
    EXPECT_EQ(Drain().size(), pushed);
    EXPECT_TRUE(Push(1518, 3));
    const std::vector<Seen> after = Drain();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].first, 3);
    producer_.SetKernelDrops(5);
    EXPECT_EQ(consumer_.Drops(), 8u);
}

TEST_F(FrameRingTest, ADamagedRecordStopsTheReaderInsideTheRing) {
    ASSERT_TRUE(Push(100, 1));
    ASSERT_TRUE(Push(100, 2));
    // The second record's length, overwritten with one that would run past the ring.
    auto* data = static_cast<uint8_t*>(memory_.get()) + platform::kRingHeaderBytes;
    const uint32_t huge = platform::kRingMaxFrame + 1;
    std::memcpy(data + platform::RecordBytes(100), &huge, sizeof huge);
    EXPECT_EQ(Drain().size(), 1u);
    EXPECT_EQ(Drain().size(), 0u);
}

}  // namespace
}  // namespace ombrix::testing
