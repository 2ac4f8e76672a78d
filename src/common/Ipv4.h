#pragma once
// IPv4 addresses in their three forms:
//  - dotted text "a.b.c.d" (options and most table columns);
//  - the header-order value: the four bytes as they stand in an IPv4 header, loaded into a
//    uint32_t by memcpy (what the analyzer's tables key on);
//  - the host-order number a*2^24 + b*2^16 + c*2^8 + d, written as a signed 32-bit
//    decimal in alias rows and range comparisons (192.168.0.1 -> -1062731775).

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::ipv4 {

// Strict dotted-quad parser: four decimal parts 0-255, nothing else. Host order.
std::optional<uint32_t> ParseDotted(std::string_view text);
std::string FormatDotted(uint32_t hostOrder);

constexpr uint32_t HostFromHeaderOrder(uint32_t headerOrder) {
    // The first header byte is the lowest byte of the loaded value on a little-endian
    // machine and the highest on a big-endian one; std::endian keeps this portable.
    if constexpr (std::endian::native == std::endian::little) {
        return ((headerOrder & 0xFFu) << 24) | ((headerOrder & 0xFF00u) << 8) |
               ((headerOrder >> 8) & 0xFF00u) | (headerOrder >> 24);
    } else {
        return headerOrder;
    }
}
constexpr uint32_t HeaderOrderFromHost(uint32_t hostOrder) {
    return HostFromHeaderOrder(hostOrder);  // a byte swap is its own inverse
}

std::string FormatHeaderOrder(uint32_t headerOrder);
// The signed decimal of a host-order number: "-1062731775" for 192.168.0.1.
std::string SignedDecimal(uint32_t hostOrder);
// Parses a signed (or unsigned) 32-bit decimal back into a host-order number.
std::optional<uint32_t> ParseSignedDecimal(std::string_view text);

}  // namespace ombrix::ipv4
