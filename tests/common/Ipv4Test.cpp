#include <gtest/gtest.h>

#include "common/Ipv4.h"

namespace ombrix::ipv4 {
namespace {

TEST(Ipv4Test, DottedTextParsesStrictly) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    };
    const Case cases[] = {
        {"192.168.0.1", 0xC0A80001u}, {"0.0.0.0", 0u},     {"255.255.255.255", 0xFFFFFFFFu},
        {"256.0.0.1", std::nullopt},  {"1.2.3", std::nullopt}, {"1.2.3.4.", std::nullopt},
        {"1.2.3.4 ", std::nullopt},   {"", std::nullopt},   {"a.b.c.d", std::nullopt},
        {"1..2.3", std::nullopt},     {"1234.1.1.1", std::nullopt}, {"-1.2.3.4", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDotted(c.text), c.value) << c.text;
}

TEST(Ipv4Test, ThreeFormsConvert) {
    EXPECT_EQ(FormatDotted(0xC0A80001u), "192.168.0.1");
    EXPECT_EQ(SignedDecimal(0xC0A80001u), "-1062731775");
    EXPECT_EQ(SignedDecimal(0x0A000001u), "167772161");
    EXPECT_EQ(ParseSignedDecimal("-1062731775"), 0xC0A80001u);
    EXPECT_EQ(ParseSignedDecimal("3232235521"), 0xC0A80001u);
    EXPECT_EQ(ParseSignedDecimal("x"), std::nullopt);
    EXPECT_EQ(ParseSignedDecimal("99999999999"), std::nullopt);

    const uint8_t header[4] = {192, 168, 0, 1};
    uint32_t headerOrder;
    memcpy(&headerOrder, header, 4);
    EXPECT_EQ(HostFromHeaderOrder(headerOrder), 0xC0A80001u);
    EXPECT_EQ(HeaderOrderFromHost(0xC0A80001u), headerOrder);
    EXPECT_EQ(FormatHeaderOrder(headerOrder), "192.168.0.1");
}

}  // namespace
}  // namespace ombrix::ipv4
