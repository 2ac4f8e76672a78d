#pragma once
// The address the web server listens on (--web ADDR:PORT, "[::1]:8080" for IPv6) and the
// rule that keeps it private: loopback by default, any other address only with logins and
// TLS configured.
//
// Thread: any; pure.

#include <optional>
#include <string>
#include <string_view>

namespace ombrix {

struct WebEndpoint {
    std::string host;  // a literal IPv4 or IPv6 address, without brackets
    int port = 0;
    bool loopback = false;
};

// The endpoint of `text`, or nullopt with `error` set. Host names other than "localhost"
// are refused: the address must say by itself where the server listens.
std::optional<WebEndpoint> ParseWebAddress(std::string_view text, std::string& error);

// The files of the server's login and TLS (empty when not given).
struct WebSecurityFiles {
    std::string users;
    std::string cert;
    std::string key;
};

// Why the server must not listen on `endpoint` with `files`, or nullopt. A certificate
// without its key (or the other way round) is refused anywhere.
std::optional<std::string> BindRefusal(const WebEndpoint& endpoint, const WebSecurityFiles& files);

}  // namespace ombrix
