#include "common/Ipv6.h"

#include <arpa/inet.h>

namespace ombrix::ipv6 {

std::string Format(const Address& address) {
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(AF_INET6, address.data(), text, sizeof text)) return {};
    return text;
}

std::optional<Address> Parse(std::string_view text) {
    if (text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string copy(text);
    Address a;
    if (inet_pton(AF_INET6, copy.c_str(), a.data()) != 1) return std::nullopt;
    return a;
}

}  // namespace ombrix::ipv6
