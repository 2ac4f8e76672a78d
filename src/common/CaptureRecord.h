#pragma once
// One captured frame as the capture driver stores it and a read returns it.
//
// Byte layout (little-endian, no padding), 18 bytes:
//   0  uint32 seconds
//   4  uint32 microseconds
//   8  uint32 captured length (bytes of the frame that follow the header)
//  12  uint32 length of the frame on the wire
//  16  uint16 header length (always 18)
// followed by the captured bytes. Every record starts at a multiple of 4 from the start
// of the read data: the next record begins NextRecordOffset(hdrlen, caplen) bytes later.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ombrix {

struct CaptureRecord {
    static constexpr std::size_t kHeaderSize = 18;

    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint32_t caplen = 0;
    uint32_t datalen = 0;
    uint16_t hdrlen = kHeaderSize;

    // REQUIRES: `src` holds at least kHeaderSize bytes.
    static CaptureRecord Read(const uint8_t* src) {
        CaptureRecord r;
        r.seconds = LoadLe32(src);
        r.microseconds = LoadLe32(src + 4);
        r.caplen = LoadLe32(src + 8);
        r.datalen = LoadLe32(src + 12);
        r.hdrlen = static_cast<uint16_t>(src[16] | (src[17] << 8));
        return r;
    }

    // REQUIRES: `dst` has room for kHeaderSize bytes.
    void Write(uint8_t* dst) const {
        StoreLe32(dst, seconds);
        StoreLe32(dst + 4, microseconds);
        StoreLe32(dst + 8, caplen);
        StoreLe32(dst + 12, datalen);
        dst[16] = static_cast<uint8_t>(hdrlen);
        dst[17] = static_cast<uint8_t>(hdrlen >> 8);
    }

    // Distance from one record's start to the next: (hdrlen + caplen) rounded up to 4.
    static constexpr uint64_t NextRecordOffset(uint32_t hdrlen, uint32_t caplen) {
        return (uint64_t{hdrlen} + caplen + 3) & ~uint64_t{3};
    }

    static uint32_t LoadLe32(const uint8_t* p) {
        return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
               (uint32_t{p[3]} << 24);
    }
    static void StoreLe32(uint8_t* p, uint32_t v) {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
        p[3] = static_cast<uint8_t>(v >> 24);
    }
};

// Walks the records of one receive buffer. It never reads past `size`: a record whose
// header or captured bytes do not fit in what is left, or whose header length is below
// 18, ends the walk (the rest of the buffer is ignored).
//
//   CaptureRecordWalker walk(data, size);
//   while (const uint8_t* frame = walk.Next(&record)) { ... }
class CaptureRecordWalker {
public:
    CaptureRecordWalker(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Returns the first frame byte of the next record and fills *record, or nullptr at
    // the end of the data. The frame's bytes are [frame, frame + record->caplen).
    const uint8_t* Next(CaptureRecord* record) {
        if (size_ - pos_ < CaptureRecord::kHeaderSize) return nullptr;
        const uint8_t* start = data_ + pos_;
        *record = CaptureRecord::Read(start);
        const std::size_t left = size_ - pos_;
        if (record->hdrlen < CaptureRecord::kHeaderSize ||
            uint64_t{record->hdrlen} + record->caplen > left) {
            pos_ = size_;
            return nullptr;
        }
        const uint64_t step = CaptureRecord::NextRecordOffset(record->hdrlen, record->caplen);
        pos_ = step >= left ? size_ : pos_ + static_cast<std::size_t>(step);
        return start + record->hdrlen;
    }

private:
    const uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace ombrix
