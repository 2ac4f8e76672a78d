#pragma once
// Follows the TLS ClientHellos that inside hosts send, segment by segment, and gives the
// server name of each one that completes.
//
// A connection is followed from a segment whose payload begins like a ClientHello
// (ClientHelloReader::LooksLikeStart), whatever the port, and then by TCP sequence number:
// a segment that repeats bytes already walked passes only its new bytes on, a segment that
// starts beyond the next expected byte (a gap: a segment lost or not captured, or cut by
// the snapshot length) ends the connection's following. It ends as well when the hello is
// complete, when the bytes are no hello, or when kConnections later hellos have needed an
// entry (the table is a ring: a new connection takes the oldest one's place). A hello that
// is whole in its first segment is read at once and takes no entry.
//
// State: a fixed table of kConnections entries and a hash index over them, allocated with
// the object and never resized; OnUploadSegment allocates nothing. MemoryBytes() is the
// whole of it.
//
// Crafted traffic: the index's hash is keyed with random multipliers chosen when the object
// is made (a multiply-add-shift hash, universal over the keys), so ports chosen to share a
// bucket of any fixed hash do not share one here. Whatever the hash, a bucket holds at most
// kMaxChain connections (a new one makes the bucket's oldest give way), so a look-up walks
// at most kMaxChain entries.
//
// Thread: the capture thread only (no lock of its own).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "capture/ClientHelloReader.h"
#include "common/Ipv6.h"

namespace ombrix {

class ServerNameTracker {
public:
    static constexpr std::size_t kConnections = 4096;
    static constexpr std::size_t kMaxChain = 8;

    // The hash's multipliers and addend. Default: random, from the kernel's generator.
    struct HashKey {
        uint64_t multipliers[9];  // one per 32-bit word of a connection's key
        uint64_t addend;
    };
    static HashKey RandomHashKey();

    ServerNameTracker() : ServerNameTracker(RandomHashKey()) {}
    explicit ServerNameTracker(const HashKey& key);
    ServerNameTracker(const ServerNameTracker&) = delete;
    ServerNameTracker& operator=(const ServerNameTracker&) = delete;

    // One TCP segment from an inside host to the outside: `segment` is the TCP header and
    // the payload, `length` bytes as captured (no further than the datagram's end). The
    // addresses are in header byte order, the ports in host order. Returns the server
    // name when this segment completes a well-formed ClientHello that has one; the view
    // points into this object and stays valid until the next call.
    std::optional<std::string_view> OnUploadSegment(uint32_t source, uint16_t sourcePort,
                                                    uint32_t destination,
                                                    uint16_t destinationPort,
                                                    const uint8_t* segment, uint32_t length) {
        return OnUploadSegment(ipv6::MappedIpv4(source), sourcePort,
                               ipv6::MappedIpv4(destination), destinationPort, segment, length);
    }
    // The same for a segment of an IPv6 datagram. IPv4 ends are followed in their mapped
    // form ::ffff:a.b.c.d, so a connection of one family never continues one of the other.
    std::optional<std::string_view> OnUploadSegment(const ipv6::Address& source,
                                                    uint16_t sourcePort,
                                                    const ipv6::Address& destination,
                                                    uint16_t destinationPort,
                                                    const uint8_t* segment, uint32_t length);

    // Connections whose hello is still being followed.
    std::size_t InProgress() const { return inProgress_; }
    // The most entries a look-up walks now: the longest bucket (tests and benches).
    std::size_t LongestChain() const;
    static constexpr std::size_t MemoryBytes();

private:
    static constexpr uint16_t kNone = 0xFFFF;
    static constexpr std::size_t kBuckets = 2 * kConnections;
    static_assert(kConnections < kNone && (kBuckets & (kBuckets - 1)) == 0);

    struct Key {
        // Source address, destination address (four words each, as in the header), then
        // source port << 16 | destination port.
        uint32_t words[9] = {};
        bool operator==(const Key&) const = default;
    };
    struct Connection {
        Key key;
        uint32_t nextSequence = 0;  // sequence number of the next byte to walk
        uint16_t nextInBucket = kNone;
        bool inUse = false;
        ClientHelloReader reader;
    };

    std::size_t BucketOf(const Key& key) const;
    uint16_t Find(const Key& key, std::size_t bucket) const;
    // Takes the ring's next entry (ending the oldest connection if it is still followed)
    // and indexes it under `key`.
    uint16_t Claim(const Key& key);
    void Release(uint16_t index);
    // Feeds `payload` at sequence number `sequence` to a followed connection; the name
    // when its hello completes with one. Releases the entry when following ends.
    std::optional<std::string_view> Continue(uint16_t index, uint32_t sequence,
                                             const uint8_t* payload, uint32_t length);

    Connection connections_[kConnections];
    uint16_t buckets_[kBuckets];
    uint16_t ring_ = 0;  // next entry to claim
    std::size_t inProgress_ = 0;
    ClientHelloReader first_;  // a hello's first segment, before it needs an entry
    HashKey hashKey_;
};

constexpr std::size_t ServerNameTracker::MemoryBytes() { return sizeof(ServerNameTracker); }

}  // namespace ombrix
