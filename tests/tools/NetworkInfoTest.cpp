/*
 * Tests the helpers that read network facts from kernel text tables. Text is parsed by pure
 * functions, and the file readers are tested against temporary files, so results do not depend on
 * the machine; the loopback and own-machine checks are the exceptions.
 */
#include "tools/NetworkInfo.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"

namespace ombrix {
namespace {

constexpr const char* kSnmp =
    "Ip: Forwarding DefaultTTL\n"
    "Ip: 1 64\n"
    "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails EstabResets "
    "CurrEstab InSegs\n"
    "Tcp: 1 200 120000 -1 12 3 0 1 7 900\n"
    "Udp: InDatagrams\n"
    "Udp: 5\n";

// CurrEstab is the ninth name on the Tcp header line, so the ninth number on the next Tcp line is
// taken: 7.
TEST(CurrEstab, IsReadFromTheTcpLines) {
    EXPECT_EQ(ParseCurrEstab(kSnmp), 7u);
    EXPECT_EQ(ParseCurrEstab("Tcp: CurrEstab\n"), std::nullopt);  // no values line
    // A value that is not a number gives no count, just as a missing values line does.
    EXPECT_EQ(ParseCurrEstab("Tcp: CurrEstab\nTcp: x\n"), std::nullopt);
    EXPECT_EQ(ParseCurrEstab(""), std::nullopt);
}

// A read that fails must leave the caller's earlier count untouched, here 41.
TEST(CurrEstab, AFailedReadKeepsThePreviousCount) {
    testing::TempDir dir;
    uint32_t count = 41;
    EXPECT_FALSE(ReadTcpCurrEstab(count, dir.File("missing")));
    EXPECT_EQ(count, 41u);
    std::ofstream(dir.File("snmp")) << kSnmp;
    EXPECT_TRUE(ReadTcpCurrEstab(count, dir.File("snmp")));
    EXPECT_EQ(count, 7u);
    // With no path, the machine's own table is read; only success is checked, since its count
    // varies.
    EXPECT_TRUE(ReadTcpCurrEstab(count));  // the machine's own
}

constexpr const char* kRoutes =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
    "eth0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
    "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";

// On a little-endian machine, 0100A8C0 stored in memory gives the bytes C0 A8 00 01, that is
// 192.168.0.1.
TEST(DefaultGateway, OfTheInterfaceFromTheRouteTable) {
    // The table prints each address as the number its bytes make in memory.
    if constexpr (std::endian::native == std::endian::little) {
        EXPECT_EQ(ParseDefaultGateway(kRoutes, "eth0"), "192.168.0.1");
        EXPECT_EQ(ParseDefaultGateway(kRoutes, "wlan0"), "192.168.1.1");
    }
    // An interface with no default route, or an empty table, gives the all-zero address rather
    // than failing.
    EXPECT_EQ(ParseDefaultGateway(kRoutes, "eth1"), "0.0.0.0");
    EXPECT_EQ(ParseDefaultGateway("", "eth0"), "0.0.0.0");
    testing::TempDir dir;
    std::ofstream(dir.File("route")) << kRoutes;
    // Both eth0 and wlan0 have a default route, with metrics 600 and 100; the lower one wins.
    EXPECT_EQ(DefaultRouteInterface(dir.File("route")), "wlan0");  // the lower metric
}

TEST(AdapterTexts, OfTheLoopbackInterface) {
    const AdapterTexts texts = ReadAdapterTexts("lo");
    EXPECT_TRUE(texts.description.starts_with("lo"));
    EXPECT_EQ(texts.address, "127.0.0.1");
    EXPECT_EQ(texts.netmask, "255.0.0.0");
    EXPECT_EQ(texts.gateway, "0.0.0.0");
    // An unknown interface still gives texts, with zero addresses.
    const AdapterTexts none = ReadAdapterTexts("no-such-if0");
    EXPECT_EQ(none.address, "0.0.0.0");
    EXPECT_EQ(none.netmask, "0.0.0.0");
}

}  // namespace
}  // namespace ombrix
