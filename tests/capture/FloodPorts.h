#pragma once
// Port pairs for a crafted flood of the TLS connection table: keys (source, destination,
// ports) that all fall into one bucket of a table indexed by a fixed, publicly known hash
// (the multiply-xor hash below, over 8192 buckets). An attacker inside the network can
// compute such keys offline; a table whose hash is seeded at start gives them no common
// bucket.

#include <cstdint>
#include <utility>
#include <vector>

namespace ombrix::testing::flood {

inline uint32_t FixedBucket(uint32_t source, uint32_t destination, uint32_t ports) {
    uint32_t h = source * 0x9E3779B1u ^ destination * 0x85EBCA77u ^ ports * 0xC2B2AE3Du;
    h ^= h >> 15;
    return h & 8191u;
}

// `count` (source port, destination port) pairs, source ports from 1024, that share the
// fixed bucket of the first one, for the given header-order addresses.
inline std::vector<std::pair<uint16_t, uint16_t>> CollidingPorts(uint32_t source,
                                                                 uint32_t destination,
                                                                 std::size_t count) {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    const uint32_t first = uint32_t{1024} << 16 | 443;
    const uint32_t bucket = FixedBucket(source, destination, first);
    for (uint32_t ports = first; out.size() < count && ports != 0; ++ports) {
        if (FixedBucket(source, destination, ports) == bucket)
            out.emplace_back(static_cast<uint16_t>(ports >> 16), static_cast<uint16_t>(ports));
    }
    return out;
}

}  // namespace ombrix::testing::flood
