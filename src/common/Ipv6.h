#pragma once
// IPv6 addresses: the 16 bytes as they stand in the header, and their usual text form
// (RFC 5952: lower case, the longest run of zero groups as "::").

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::ipv6 {

using Address = std::array<uint8_t, 16>;

inline Address Load(const uint8_t* p) {
    Address a;
    std::memcpy(a.data(), p, a.size());
    return a;
}
// The IPv4-mapped form ::ffff:a.b.c.d of a header-order IPv4 value.
inline Address MappedIpv4(uint32_t headerOrder) {
    Address a{};
    a[10] = 0xFF;
    a[11] = 0xFF;
    std::memcpy(a.data() + 12, &headerOrder, sizeof headerOrder);
    return a;
}

std::string Format(const Address& address);
// Accepts what inet_pton accepts for AF_INET6; nothing else.
std::optional<Address> Parse(std::string_view text);

}  // namespace ombrix::ipv6
