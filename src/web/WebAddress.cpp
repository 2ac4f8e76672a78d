#include "web/WebAddress.h"

#include <arpa/inet.h>

#include <charconv>

namespace ombrix {

namespace {

bool IsLoopback(const std::string& host, bool& valid) {
    in_addr v4{};
    in6_addr v6{};
    valid = true;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    valid = false;
    return false;
}

}  // namespace

std::optional<WebEndpoint> ParseWebAddress(std::string_view text, std::string& error) {
    WebEndpoint out;
    std::string_view portText;
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            error = "an IPv6 address is written [ADDRESS]:PORT";
            return std::nullopt;
        }
        out.host = std::string(text.substr(1, close - 1));
        portText = text.substr(close + 2);
    } else {
        const size_t colon = text.rfind(':');
        // Exactly one colon is required, so an unbracketed IPv6 text such as ::1:8080 is refused
        // rather than split at its last colon.
        if (colon == std::string_view::npos || text.find(':') != colon) {
            error = "the address is written ADDRESS:PORT ([ADDRESS]:PORT for IPv6)";
            return std::nullopt;
        }
        out.host = std::string(text.substr(0, colon));
        portText = text.substr(colon + 1);
    }
    if (out.host == "localhost") out.host = "127.0.0.1";
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), out.port);
    if (ec != std::errc() || end != portText.data() + portText.size() || out.port < 1 || out.port > 65535) {
        error = "the port must be a number from 1 to 65535";
        return std::nullopt;
    }
    bool valid = false;
    out.loopback = IsLoopback(out.host, valid);
    if (!valid) {
        error = "\"" + out.host + "\" is not an IPv4 or IPv6 address";
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> BindRefusal(const WebEndpoint& endpoint, const WebSecurityFiles& files) {
    if (files.cert.empty() != files.key.empty()) {
        return std::string("--web-cert and --web-key are given together");
    }
    // The key's presence follows from the check above, so only users and cert need testing here.
    if (endpoint.loopback) return std::nullopt;
    if (files.users.empty() || files.cert.empty()) {
        return "the web server listens on " + endpoint.host +
               ", which is not a loopback address, only with logins and TLS: give --web-users, --web-cert and "
               "--web-key";
    }
    return std::nullopt;
}

}  // namespace ombrix
