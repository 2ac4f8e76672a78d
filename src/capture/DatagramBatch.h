#pragma once
// DatagramBatch: the counted datagrams of a stretch of one receive buffer, each decoded
// (FrameDecoder) and attributed to its ends' hosts, in frame order, waiting to be
// accounted in one hold of the analyzer's table lock.
//
// State: a fixed array of kCapacity entries, allocated with the batch and never resized;
// nothing here allocates. The summaries point into the frames they were decoded
// from: a batch is accounted and cleared before those frames' buffer is given back.
//
// Thread: the capture thread only (no lock of its own).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "capture/FrameDecoder.h"

namespace ombrix {

// Which ends of a counted datagram are monitored hosts, as attributed when its frame was
// decoded: an IPv4 end by the monitored range, an IPv6 end by its Ethernet address.
struct DatagramEnds {
    std::optional<uint32_t> sourceHost;  // the host's header-order IPv4 address
    std::optional<uint32_t> destinationHost;
};

struct AttributedDatagram {
    DatagramSummary summary;
    DatagramEnds ends;
};

class DatagramBatch {
public:
    // Enough datagrams that the lock is taken rarely, few enough that the batch (under 8 KiB)
    // stays in the first-level cache beside the frames and tables, and that the UI
    // thread's copies never wait long behind one batch.
    static constexpr std::size_t kCapacity = 64;
    static_assert(sizeof(AttributedDatagram) * kCapacity < 8192);

    // The entry after the batch's last, to decode and attribute the next datagram in
    // place; Commit makes it part of the batch. REQUIRES: !Full().
    AttributedDatagram& Next() { return entries_[size_]; }
    void Commit() { ++size_; }
    bool Full() const { return size_ == kCapacity; }
    bool Empty() const { return size_ == 0; }
    void Clear() { size_ = 0; }
    const AttributedDatagram* begin() const { return entries_.data(); }
    const AttributedDatagram* end() const { return entries_.data() + size_; }

private:
    std::array<AttributedDatagram, kCapacity> entries_{};
    std::size_t size_ = 0;
};

}  // namespace ombrix
