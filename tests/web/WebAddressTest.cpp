/*
 * Checks ParseWebAddress, which turns host:port text into a host, a port and a loopback flag. Also
 * checks BindRefusal, which decides from that endpoint and the security files whether the server
 * may bind.
 */
#include <gtest/gtest.h>

#include "web/WebAddress.h"

namespace ombrix {
namespace {

// localhost is the only name accepted, and it becomes 127.0.0.1. Any 127 address counts as
// loopback, an IPv6 host needs brackets, and the port must be 1 to 65535 with nothing after it;
// every refusal must fill error.
TEST(WebAddress, ParsesAndClassifies) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:8080", true, "127.0.0.1", 8080, true},
        {"127.1.2.3:1", true, "127.1.2.3", 1, true},
        {"localhost:80", true, "127.0.0.1", 80, true},
        {"[::1]:8080", true, "::1", 8080, true},
        {"[fd00::5]:443", true, "fd00::5", 443, false},
        {"10.0.0.1:65535", true, "10.0.0.1", 65535, false},
        {"0.0.0.0:8080", true, "0.0.0.0", 8080, false},
        {"::1:8080", false, "", 0, false},
        {"[::1]8080", false, "", 0, false},
        {"127.0.0.1", false, "", 0, false},
        {"127.0.0.1:0", false, "", 0, false},
        {"127.0.0.1:65536", false, "", 0, false},
        {"127.0.0.1:80x", false, "", 0, false},
        {"example.org:80", false, "", 0, false},
        {"", false, "", 0, false},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto endpoint = ParseWebAddress(c.text, error);
        ASSERT_EQ(endpoint.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(endpoint->host, c.host);
        EXPECT_EQ(endpoint->port, c.port);
        EXPECT_EQ(endpoint->loopback, c.loopback) << c.text;
    }
}

// BindRefusal is true when binding must be refused. A non-loopback endpoint needs users,
// certificate and key, and even loopback is refused when it has a certificate but no key.
TEST(WebAddress, OnlyLoopbackWithoutLoginsAndTls) {
    const WebEndpoint loopback{"127.0.0.1", 80, true};
    const WebEndpoint wide{"10.0.0.1", 80, false};
    const WebSecurityFiles none, all{"users", "cert", "key"}, noUsers{"", "cert", "key"}, noKey{"users", "cert", ""};
    EXPECT_FALSE(BindRefusal(loopback, none));
    EXPECT_FALSE(BindRefusal(loopback, all));
    EXPECT_FALSE(BindRefusal(wide, all));
    EXPECT_TRUE(BindRefusal(wide, none));
    EXPECT_TRUE(BindRefusal(wide, noUsers));
    EXPECT_TRUE(BindRefusal(wide, noKey));
    EXPECT_TRUE(BindRefusal(loopback, noKey));
}

}  // namespace
}  // namespace ombrix
