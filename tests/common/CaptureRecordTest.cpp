#include <gtest/gtest.h>

#include <vector>

#include "common/CaptureRecord.h"

namespace ombrix {
namespace {

// Appends one record with `caplen` frame bytes (each byte = its index) and the padding to
// the next multiple of 4.
void AppendRecord(std::vector<uint8_t>* buf, uint32_t caplen, uint16_t hdrlen = 18) {
    CaptureRecord r;
    r.seconds = 7;
    r.caplen = caplen;
    r.datalen = caplen + 100;
    r.hdrlen = hdrlen;
    const std::size_t start = buf->size();
    buf->resize(start + CaptureRecord::NextRecordOffset(hdrlen, caplen));
    r.Write(buf->data() + start);
    for (uint32_t i = 0; i < caplen; ++i) (*buf)[start + hdrlen + i] = static_cast<uint8_t>(i);
}

TEST(CaptureRecordTest, HeaderIsLittleEndianWithoutGaps) {
    CaptureRecord r{0x01020304, 0x05060708, 60, 1514, 18};
    uint8_t bytes[18];
    r.Write(bytes);
    const uint8_t expected[18] = {4, 3, 2, 1, 8, 7, 6, 5, 60, 0, 0, 0, 0xEA, 5, 0, 0, 18, 0};
    EXPECT_EQ(0, memcmp(bytes, expected, 18));
    const CaptureRecord back = CaptureRecord::Read(bytes);
    EXPECT_EQ(back.seconds, r.seconds);
    EXPECT_EQ(back.microseconds, r.microseconds);
    EXPECT_EQ(back.datalen, 1514u);
    EXPECT_EQ(back.hdrlen, 18);
}

TEST(CaptureRecordTest, NextRecordIsAlignedToFour) {
    EXPECT_EQ(CaptureRecord::NextRecordOffset(18, 60), 80u);
    EXPECT_EQ(CaptureRecord::NextRecordOffset(18, 0), 20u);
    EXPECT_EQ(CaptureRecord::NextRecordOffset(18, 2), 20u);
    EXPECT_EQ(CaptureRecord::NextRecordOffset(18, 3), 24u);
    EXPECT_EQ(CaptureRecord::NextRecordOffset(18, 0xFFFFFFFFu), 0x100000014u);
}

TEST(CaptureRecordTest, WalkerVisitsEveryRecordIncludingEmptyOnes) {
    std::vector<uint8_t> buf;
    AppendRecord(&buf, 60);
    AppendRecord(&buf, 0);
    AppendRecord(&buf, 61);
    CaptureRecordWalker walk(buf.data(), buf.size());
    CaptureRecord r;
    std::vector<std::pair<std::size_t, uint32_t>> seen;
    while (const uint8_t* frame = walk.Next(&r)) seen.emplace_back(frame - buf.data(), r.caplen);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(std::size_t{18}, 60u));
    EXPECT_EQ(seen[1], std::make_pair(std::size_t{98}, 0u));
    EXPECT_EQ(seen[2], std::make_pair(std::size_t{118}, 61u));
}

TEST(CaptureRecordTest, WalkerStopsAtRecordsThatDoNotFit) {
    struct Case {
        const char* name;
        std::size_t cut;    // bytes of the buffer handed to the walker
        uint16_t hdrlen;    // header length of the second record
        int expected;       // records visited
    };
    const Case cases[] = {
        {"whole buffer", 0, 18, 2},
        {"second header cut", 80 + 10, 18, 1},
        {"second frame cut", 80 + 18 + 59, 18, 1},
        {"second record without padding", 80 + 18 + 60, 18, 2},
        {"header length below 18", 0, 17, 1},
        {"huge header length", 0, 0xFFFF, 1},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buf;
        AppendRecord(&buf, 60);
        AppendRecord(&buf, 60, c.hdrlen < 18 || c.hdrlen > 100 ? 18 : c.hdrlen);
        if (c.hdrlen != 18) {
            buf[80 + 16] = static_cast<uint8_t>(c.hdrlen);
            buf[80 + 17] = static_cast<uint8_t>(c.hdrlen >> 8);
        }
        const std::size_t size = c.cut ? c.cut : buf.size();
        // A copy of exactly `size` bytes lets AddressSanitizer catch any read past it.
        std::vector<uint8_t> exact(buf.begin(), buf.begin() + static_cast<long>(size));
        CaptureRecordWalker walk(exact.data(), exact.size());
        CaptureRecord r;
        int visited = 0;
        while (walk.Next(&r)) ++visited;
        EXPECT_EQ(visited, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace ombrix
