#pragma once
// The frame ring that the capture helper fills and the program's receive thread empties:
// one shared memfd, one producer (the helper), one consumer (the program). Lock-free: each
// side writes only its own index, with release stores, and reads the other's with acquire
// loads.
//
// Byte layout of the shared memory (kRingMemoryBytes in all):
//   [0, 4096)          FrameRingHeader
//   [4096, +kRingDataBytes)  records, each 8-byte aligned:
//       uint32 caplen, uint32 wirelen, caplen frame bytes, padding to a multiple of 8.
//       caplen == kWrapMarker: no frame; the next record starts at data offset 0.
// The indices count bytes from the start and only grow; a record lies at index %
// kRingDataBytes and never wraps around the end (a wrap marker fills the rest).
//
// The producer keeps its own copy of `written` and never trusts what it reads from the
// shared page beyond the room check, so a consumer can at worst lose its own frames.

#include <atomic>
#include <cstdint>
#include <cstring>

namespace ombrix::platform {

inline constexpr uint32_t kRingMagic = 0x4f4d4252;  // "OMBR"
inline constexpr uint32_t kRingHeaderBytes = 4096;
inline constexpr uint32_t kRingDataBytes = 8u << 20;  // about 5,000 full-sized frames
inline constexpr uint32_t kRingMemoryBytes = kRingHeaderBytes + kRingDataBytes;
inline constexpr uint32_t kRingMaxFrame = 65535;
inline constexpr uint32_t kWrapMarker = 0xffffffffu;
inline constexpr uint32_t kRecordHeaderBytes = 8;

struct FrameRingHeader {
    uint32_t magic;
    uint32_t dataBytes;
    alignas(64) std::atomic<uint64_t> written;  // producer: bytes published
    alignas(64) std::atomic<uint64_t> read;     // consumer: bytes released
    alignas(64) std::atomic<uint64_t> kernelDrops;  // producer: what libpcap reports
    std::atomic<uint64_t> ringDrops;                // producer: frames the full ring lost
};
static_assert(sizeof(FrameRingHeader) <= kRingHeaderBytes);
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared between processes");

constexpr uint32_t RecordBytes(uint32_t caplen) {
    return kRecordHeaderBytes + ((caplen + 7u) & ~7u);
}

// The helper's side. `memory` is the mapped ring of kRingMemoryBytes.
class FrameRingProducer {
public:
    explicit FrameRingProducer(void* memory)
        : header_(static_cast<FrameRingHeader*>(memory)),
          data_(static_cast<uint8_t*>(memory) + kRingHeaderBytes) {
        header_->magic = kRingMagic;
        header_->dataBytes = kRingDataBytes;
        header_->written.store(0, std::memory_order_relaxed);
        header_->read.store(0, std::memory_order_relaxed);
        header_->kernelDrops.store(0, std::memory_order_relaxed);
        header_->ringDrops.store(0, std::memory_order_relaxed);
    }

    // False (and counted as a ring drop) when the consumer has not made room.
    bool Push(const uint8_t* frame, uint32_t caplen, uint32_t wirelen) {
        if (caplen > kRingMaxFrame) caplen = kRingMaxFrame;
        const uint32_t need = RecordBytes(caplen);
        const uint64_t read = header_->read.load(std::memory_order_acquire);
        const uint32_t offset = static_cast<uint32_t>(written_ % kRingDataBytes);
        const uint32_t tail = kRingDataBytes - offset;
        const uint64_t total = tail < need ? uint64_t{tail} + need : need;
        if (written_ + total - read > kRingDataBytes) {
            header_->ringDrops.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        uint8_t* at = data_ + offset;
        if (tail < need) {
            const uint32_t marker[2] = {kWrapMarker, 0};
            std::memcpy(at, marker, sizeof marker);
            written_ += tail;
            at = data_;
        }
        const uint32_t lengths[2] = {caplen, wirelen};
        std::memcpy(at, lengths, sizeof lengths);
        // An empty frame may come without bytes (a null pointer), which memcpy must not see.
        if (caplen != 0) std::memcpy(at + kRecordHeaderBytes, frame, caplen);
        written_ += need;
        header_->written.store(written_, std::memory_order_release);
        return true;
    }

    void SetKernelDrops(uint64_t drops) { header_->kernelDrops.store(drops, std::memory_order_relaxed); }

private:
    FrameRingHeader* header_;
    uint8_t* data_;
    uint64_t written_ = 0;
};

// The program's side; one thread (the receive thread) calls Drain.
class FrameRingConsumer {
public:
    explicit FrameRingConsumer(void* memory)
        : header_(static_cast<FrameRingHeader*>(memory)),
          data_(static_cast<uint8_t*>(memory) + kRingHeaderBytes) {}

    bool Valid() const { return header_->magic == kRingMagic && header_->dataBytes == kRingDataBytes; }

    // Hands every published frame to `deliver(data, caplen, wirelen)` and releases it;
    // returns how many. Stops early at a record that cannot be one (a damaged ring).
    template <typename Deliver>
    uint32_t Drain(Deliver&& deliver) {
        uint64_t read = header_->read.load(std::memory_order_relaxed);
        const uint64_t written = header_->written.load(std::memory_order_acquire);
        uint32_t frames = 0;
        while (read < written) {
            const uint32_t offset = static_cast<uint32_t>(read % kRingDataBytes);
            uint32_t lengths[2];
            std::memcpy(lengths, data_ + offset, sizeof lengths);
            if (lengths[0] == kWrapMarker) {
                read += kRingDataBytes - offset;
                continue;
            }
            if (lengths[0] > kRingMaxFrame || offset + RecordBytes(lengths[0]) > kRingDataBytes) break;
            deliver(data_ + offset + kRecordHeaderBytes, lengths[0], lengths[1]);
            read += RecordBytes(lengths[0]);
            header_->read.store(read, std::memory_order_release);
            ++frames;
        }
        return frames;
    }

    uint64_t Drops() const {
        return header_->kernelDrops.load(std::memory_order_relaxed) +
               header_->ringDrops.load(std::memory_order_relaxed);
    }

private:
    FrameRingHeader* header_;
    uint8_t* data_;
};

}  // namespace ombrix::platform
