#include "common/Ipv4.h"

#include <charconv>
#include <cstdio>

namespace ombrix::ipv4 {

std::optional<uint32_t> ParseDotted(std::string_view text) {
    uint32_t value = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return std::nullopt;
            ++p;
        }
        if (p == end || *p < '0' || *p > '9') return std::nullopt;
        unsigned octet = 0;
        const char* start = p;
        while (p != end && *p >= '0' && *p <= '9' && p - start < 3) {
            octet = octet * 10 + static_cast<unsigned>(*p - '0');
            ++p;
        }
        if (octet > 255 || (p != end && *p >= '0' && *p <= '9')) return std::nullopt;
        value = (value << 8) | octet;
    }
    if (p != end) return std::nullopt;
    return value;
}

std::string FormatDotted(uint32_t hostOrder) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 0xFF,
                  (hostOrder >> 8) & 0xFF, hostOrder & 0xFF);
    return text;
}

std::string FormatHeaderOrder(uint32_t headerOrder) {
    return FormatDotted(HostFromHeaderOrder(headerOrder));
}

std::string SignedDecimal(uint32_t hostOrder) {
    return std::to_string(static_cast<int32_t>(hostOrder));
}

std::optional<uint32_t> ParseSignedDecimal(std::string_view text) {
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < INT32_MIN ||
        value > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace ombrix::ipv4
