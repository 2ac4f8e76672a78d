#include "capture/ServerNameTracker.h"

#include <algorithm>
#include <cstring>

#include "capture/HashKey.h"

namespace ombrix {
namespace {

constexpr uint32_t kMinTcpHeader = 20;
constexpr uint8_t kSyn = 0x02;

inline uint32_t LoadBe32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

}  // namespace

ServerNameTracker::HashKey ServerNameTracker::RandomHashKey() {
    HashKey key{};
    FillHashKey(&key, sizeof key);
    return key;
}

ServerNameTracker::ServerNameTracker(const HashKey& key) : hashKey_(key) {
    std::fill(std::begin(buckets_), std::end(buckets_), kNone);
}

std::size_t ServerNameTracker::BucketOf(const Key& key) const {
    // Multiply-add-shift over the key's 32-bit words: the top bits of the 64-bit sum.
    uint64_t h = hashKey_.addend;
    for (int i = 0; i < 9; ++i) h += hashKey_.multipliers[i] * key.words[i];
    static_assert(kBuckets == 8192);
    return static_cast<std::size_t>(h >> (64 - 13));
}

uint16_t ServerNameTracker::Find(const Key& key, std::size_t bucket) const {
    for (uint16_t i = buckets_[bucket]; i != kNone; i = connections_[i].nextInBucket) {
        if (connections_[i].key == key) return i;
    }
    return kNone;
}

std::size_t ServerNameTracker::LongestChain() const {
    std::size_t longest = 0;
    for (const uint16_t head : buckets_) {
        std::size_t n = 0;
        for (uint16_t i = head; i != kNone; i = connections_[i].nextInBucket) ++n;
        longest = std::max(longest, n);
    }
    return longest;
}

uint16_t ServerNameTracker::Claim(const Key& key) {
    const uint16_t index = ring_;
    ring_ = static_cast<uint16_t>((ring_ + 1) % kConnections);
    if (connections_[index].inUse) Release(index);  // the oldest gives way
    const std::size_t bucket = BucketOf(key);
    // New entries go in front, so the bucket's last one is its oldest.
    std::size_t length = 0;
    uint16_t last = kNone;
    for (uint16_t i = buckets_[bucket]; i != kNone; i = connections_[i].nextInBucket) {
        ++length;
        last = i;
    }
    if (length >= kMaxChain) Release(last);
    Connection& c = connections_[index];
    c.key = key;
    c.inUse = true;
    uint16_t& head = buckets_[bucket];
    c.nextInBucket = head;
    head = index;
    ++inProgress_;
    return index;
}

void ServerNameTracker::Release(uint16_t index) {
    Connection& c = connections_[index];
    for (uint16_t* link = &buckets_[BucketOf(c.key)]; *link != kNone;
         link = &connections_[*link].nextInBucket) {
        if (*link == index) {
            *link = c.nextInBucket;
            break;
        }
    }
    c.inUse = false;
    c.nextInBucket = kNone;
    --inProgress_;
}

std::optional<std::string_view> ServerNameTracker::OnUploadSegment(
    const ipv6::Address& source, uint16_t sourcePort, const ipv6::Address& destination,
    uint16_t destinationPort, const uint8_t* segment, uint32_t length) {
    if (length < kMinTcpHeader) return std::nullopt;
    const uint32_t headerLength = (segment[12] >> 4) * 4u;
    if (headerLength < kMinTcpHeader || headerLength >= length) return std::nullopt;  // no payload
    const uint8_t* payload = segment + headerLength;
    const uint32_t payloadLength = length - headerLength;
    // Data sent with a SYN (TCP Fast Open) begins one after the SYN's own number.
    const uint32_t sequence = LoadBe32(segment + 4) + ((segment[13] & kSyn) ? 1 : 0);

    Key key;
    std::memcpy(key.words, source.data(), 16);
    std::memcpy(key.words + 4, destination.data(), 16);
    key.words[8] = uint32_t{sourcePort} << 16 | destinationPort;
    if (inProgress_ != 0) {
        const uint16_t index = Find(key, BucketOf(key));
        if (index != kNone) {
            // A segment beyond the next expected byte (a gap) ends the following here; it
            // may still be the start of a new hello on the same ports.
            const int32_t ahead = static_cast<int32_t>(sequence - connections_[index].nextSequence);
            if (ahead <= 0) return Continue(index, sequence, payload, payloadLength);
            Release(index);
        }
    }
    if (!ClientHelloReader::LooksLikeStart(payload, payloadLength)) return std::nullopt;

    first_.Reset();
    switch (first_.Feed(payload, payloadLength)) {
    case ClientHelloReader::Status::Found:
        return first_.Name();
    case ClientHelloReader::Status::NeedMore: {
        Connection& c = connections_[Claim(key)];
        c.reader = first_;
        c.nextSequence = sequence + payloadLength;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<std::string_view> ServerNameTracker::Continue(uint16_t index, uint32_t sequence,
                                                            const uint8_t* payload,
                                                            uint32_t length) {
    Connection& c = connections_[index];
    const uint32_t behind = c.nextSequence - sequence;  // bytes already walked
    if (behind >= length) return std::nullopt;          // a repeat of walked bytes
    const uint32_t fresh = length - behind;
    const auto status = c.reader.Feed(payload + behind, fresh);
    c.nextSequence += fresh;
    if (status == ClientHelloReader::Status::NeedMore) return std::nullopt;
    Release(index);  // the reader's name stays in place until the entry is claimed again
    if (status == ClientHelloReader::Status::Found) return c.reader.Name();
    return std::nullopt;
}

}  // namespace ombrix
