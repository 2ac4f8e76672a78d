/*
 * Tests the option helpers: index tables with their fallbacks for out-of-range indexes, amount
 * text and user settings read from a registry folder redirected into a temporary directory, the
 * monitored-range rule and the default range taken from an interface list, policy number parsing,
 * alias numbers and their filters checked against the store, and loading the operation options
 * from the first stored row. The registry tests depend on the fixture setting its environment
 * variable before any setting is read. The load test changes the global OperationOptions and
 * resets it at the end.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cmath>
#include <cstdlib>

#include "TempDir.h"
#include "common/Registry.h"
#include "store/Options.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

TEST(OptionTables, StepTimeUnitAlertAndCleanUpTables) {
    const int scales[] = {16, 32, 64, 96, 128, 256, 640, 1280, 2560};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(StepScale(i), scales[i]);
    // An index past the table's end or below zero falls back to 128, the same value as index 4.
    EXPECT_EQ(StepScale(9), 128);
    EXPECT_EQ(StepScale(-1), 128);
    EXPECT_STREQ(StepText(7), "8 MBit/s(1MByte)");
    EXPECT_EQ(TimeUnitSeconds(0), 3600);
    EXPECT_EQ(TimeUnitSeconds(1), 60);
    EXPECT_EQ(TimeUnitSeconds(2), 1);
    // An unknown time unit falls back to 60 seconds, the value of index 1.
    EXPECT_EQ(TimeUnitSeconds(7), 60);
    EXPECT_EQ(EffectiveAlertType(4), 4);
    EXPECT_EQ(EffectiveAlertType(7), kAlertNone);
    EXPECT_EQ(EffectiveAlertType(-1), kAlertNone);
    EXPECT_EQ(CleanupAgeDays(1), 7);
    EXPECT_EQ(CleanupAgeDays(6), 30);
    EXPECT_EQ(CleanupAgeDays(11), 180);
    // Past the end of each cleanup table the limit is 0, including the largest 16-bit index,
    // 65535.
    EXPECT_EQ(CleanupAgeDays(12), 0);
    EXPECT_EQ(CleanupRowLimit(1), 1000);
    EXPECT_EQ(CleanupRowLimit(15), 100000);
    EXPECT_EQ(CleanupRowLimit(16), 0);
    EXPECT_EQ(CleanupRowLimit(65535), 0);
    EXPECT_EQ(CleanupAgeText(0), "------");
    EXPECT_EQ(CleanupAgeText(2), "2 주");
    EXPECT_EQ(CleanupAgeText(7), "2 월");
    EXPECT_EQ(CleanupCountText(14), "80000 갯수");
    const COperationOptions d = DefaultOperationOptions();
    EXPECT_EQ(d.DB_DeleteParam, 131073);
    EXPECT_EQ(d.Internet_MaxDNStep, 6);
    EXPECT_EQ(d.AlramType, 5);
}

class RegistryFixture : public ::testing::Test {
protected:
    // Members are built before the constructor body runs, so dir_ already exists when the variable
    // points the registry at it; the destructor removes the variable again so later tests do not
    // share the folder.
    RegistryFixture() { setenv("OMBRIX_REGISTRY_DIR", dir_.path().c_str(), 1); }
    ~RegistryFixture() override { unsetenv("OMBRIX_REGISTRY_DIR"); }
    void SetUser(const char* name, uint32_t v) {
        // ASSERT_TRUE inside a void helper only leaves the helper on failure, not the calling
        // test.
        ASSERT_TRUE(Registry::WriteDword(RegistryRoot::CurrentUser, settings::kUserKey, name, v));
    }
    testing::TempDir dir_;
};

using FormatAmountTest = RegistryFixture;

// Both settings are rewritten before each case, so FormatAmount has to read them anew on every
// call rather than keep a cached copy.
TEST_F(FormatAmountTest, FollowsBitsAndIecAtEveryCall) {
    struct Case {
        float bytes;
        uint32_t bits, iec;
        const char* text;
    };
    // Worked examples: 1536 bytes with iec 0 is 1536/1000 = 1.536, shown as "1.54 kBytes", and
    // with iec 1 it is 1536/1024 = 1.5, shown as "1.50 KiBytes". 125 bytes with bits set is 1000
    // bits, shown as "1.00 kBits". 2^50 in decimal units is about 1.126e15, shown as "1.13
    // PBytes". Past the largest unit the number just keeps growing, so 1e21 is shown as "1000.00
    // EBytes".
    const Case cases[] = {
        {0, 0, 0, "0.00 Bytes"},        {512, 0, 0, "512.00 Bytes"},   {999, 0, 0, "999.00 Bytes"},
        {1000, 0, 0, "1.00 kBytes"},     {1000, 0, 1, "1000.00 Bytes"}, {1024, 0, 1, "1.00 KiBytes"},
        {1536, 0, 0, "1.54 kBytes"},     {1536, 0, 1, "1.50 KiBytes"},  {125, 1, 0, "1.00 kBits"},
        {2.5e6f, 0, 0, "2.50 MBytes"},   {0x1p50f, 0, 1, "1.00 PiBytes"}, {0x1p50f, 0, 0, "1.13 PBytes"},
        {0x1p60f, 0, 1, "1.00 EiBytes"}, {1e21f, 0, 0, "1000.00 EBytes"}, {0x1p80f, 0, 1, "1048576.00 EiBytes"},
    };
    for (const Case& c : cases) {
        SetUser("bits", c.bits);
        SetUser("iec", c.iec);
        EXPECT_EQ(FormatAmount(c.bytes), c.text) << c.bytes << " bits=" << c.bits << " iec=" << c.iec;
    }
}

// With an empty registry folder each setting returns its default: empty strings, bits and iec off,
// the three switches on, and no view position.
TEST_F(RegistryFixture, RegistryValuesWithTheirDefaults) {
    EXPECT_EQ(settings::InstallPath(), "");
    EXPECT_EQ(settings::InstallLanguage(), "");
    EXPECT_FALSE(settings::DisplayBits());
    EXPECT_FALSE(settings::DisplayIec());
    EXPECT_TRUE(settings::RecordTlsNames());
    EXPECT_TRUE(settings::NotifyViolations());
    EXPECT_TRUE(settings::CountIpv6());
    EXPECT_EQ(settings::ViewPos(), std::nullopt);

    ASSERT_TRUE(Registry::WriteString(RegistryRoot::LocalMachine, settings::kInstallKey, "Path", "/opt/ombrix"));
    ASSERT_TRUE(Registry::WriteString(RegistryRoot::LocalMachine, settings::kInstallKey, "Language",
                                      std::string(300, 'L')));
    EXPECT_EQ(settings::InstallPath(), "/opt/ombrix");
    // A stored string longer than 255 characters is read back cut to 255.
    EXPECT_EQ(settings::InstallLanguage(), std::string(255, 'L'));

    EXPECT_TRUE(settings::SetDisplayBits(true));
    EXPECT_TRUE(settings::DisplayBits());
    EXPECT_EQ(Registry::ReadDword(RegistryRoot::CurrentUser, settings::kUserKey, "bits"), 1u);
    EXPECT_TRUE(settings::SetDisplayBits(false));
    EXPECT_FALSE(settings::DisplayBits());
    ASSERT_TRUE(Registry::WriteDword(RegistryRoot::CurrentUser, settings::kUserKey, "tls", 0));
    EXPECT_FALSE(settings::RecordTlsNames());
    EXPECT_TRUE(settings::SetNotifyViolations(false));
    EXPECT_FALSE(settings::NotifyViolations());
    EXPECT_EQ(Registry::ReadDword(RegistryRoot::CurrentUser, settings::kUserKey, "notify"), 0u);
    ASSERT_TRUE(Registry::WriteDword(RegistryRoot::CurrentUser, settings::kUserKey, "ipv6", 0));
    EXPECT_FALSE(settings::CountIpv6());
    ASSERT_TRUE(Registry::WriteDword(RegistryRoot::CurrentUser, settings::kUserKey, "ipv6", 2));
    // Any nonzero value reads as true, not only 1.
    EXPECT_TRUE(settings::CountIpv6());

    // Sixteen bytes hold the four values of the view rectangle, and the second one comes back
    // negative.
    ASSERT_TRUE(Registry::WriteBinary(RegistryRoot::CurrentUser, settings::kUserKey, "viewpos",
                                      {10, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x20, 3, 0, 0, 40, 0, 0, 0}));
    EXPECT_EQ(settings::ViewPos(), (settings::ViewRect{10, -2, 800, 40}));
    // A value of any other length reads as no position.
    ASSERT_TRUE(Registry::WriteBinary(RegistryRoot::CurrentUser, settings::kUserKey, "viewpos", {1, 2, 3}));
    EXPECT_EQ(settings::ViewPos(), std::nullopt);
}

TEST(MonitoredRange, RangeRule) {
    EXPECT_TRUE(IsValidRange("192.168.0.0", "192.168.0.255"));
    EXPECT_FALSE(IsValidRange("192.168.0.0", "192.168.1.0"));
    EXPECT_FALSE(IsValidRange("192.168.0.10", "192.168.0.9"));
    EXPECT_TRUE(IsValidRange("192.168.0.9", "192.168.0.9"));
    EXPECT_TRUE(IsValidRange("127.255.255.200", "128.0.0.10"));  // unsigned across the sign bit
    EXPECT_FALSE(IsValidRange("0.0.0.0", "255.255.255.255"));
    EXPECT_FALSE(IsValidRange("192.168.0.x", "192.168.0.9"));
}

TEST(MonitoredRange, DefaultRangeFromTheFirstAdapterAddress) {
    // The first three octets are kept, and the range runs from .1 to .255 of that block.
    EXPECT_EQ(DefaultRangeFromAddress("192.168.10.37").begin, "192.168.10.1");
    EXPECT_EQ(DefaultRangeFromAddress("192.168.10.37").end, "192.168.10.255");

    sockaddr_in lo{}, eth{}, eth2{};
    lo.sin_family = eth.sin_family = eth2.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &lo.sin_addr);
    inet_pton(AF_INET, "10.1.2.3", &eth.sin_addr);
    inet_pton(AF_INET, "172.16.0.9", &eth2.sin_addr);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    ifaddrs second{};
    second.ifa_addr = reinterpret_cast<sockaddr*>(&eth2);
    ifaddrs first{};
    first.ifa_next = &second;
    first.ifa_addr = reinterpret_cast<sockaddr*>(&eth);
    ifaddrs ipv6{};
    ipv6.ifa_next = &first;
    ipv6.ifa_addr = reinterpret_cast<sockaddr*>(&v6);
    ifaddrs loop{};
    loop.ifa_next = &ipv6;
    loop.ifa_flags = IFF_LOOPBACK;
    loop.ifa_addr = reinterpret_cast<sockaddr*>(&lo);
    const DefaultRange r = DefaultRangeFromInterfaces(&loop);
    EXPECT_EQ(r.begin, "10.1.2.1");
    EXPECT_EQ(r.end, "10.1.2.255");
    EXPECT_EQ(r.error, "");

    // Only the loopback entry and IPv6 entries are left, so no range can be found. A null list
    // gives a different error text and an empty range.
    second.ifa_next = nullptr;
    first.ifa_addr = nullptr;
    second.ifa_addr = reinterpret_cast<sockaddr*>(&v6);
    EXPECT_EQ(DefaultRangeFromInterfaces(&loop).error, "ERROR_NO_DATA:GetAdaptersInfo");
    EXPECT_EQ(DefaultRangeFromInterfaces(nullptr).error, "ERROR_NOT_SUPPORTED:GetAdaptersInfo");
    EXPECT_EQ(DefaultRangeFromInterfaces(nullptr).begin, "");

    // The real machine gives either a range or one of the texts, never both.
    const DefaultRange real = DefaultMonitoredRange();
    EXPECT_NE(real.begin.empty(), real.error.empty());
}

TEST(PolicyValues, LeadingNumberAndRefusals) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // Parsing skips leading spaces, takes an optional sign and then the leading digits. A sign
    // followed by a space, or no digits at all, gives 0. Values beyond the int32 limits are
    // clamped to those limits.
    const Case cases[] = {{"12abc", 12}, {"abc", 0},      {"-3", -3},        {"  +7", 7},
                          {"", 0},       {"0010", 10},    {"- 5", 0},        {"99999999999", 2147483647},
                          {"-99999999999", -2147483647 - 1}};
    for (const Case& c : cases) EXPECT_EQ(ReadPolicyValue(c.text), c.value) << c.text;
    // Only positive values pass. Zero and negative values each get their own message and caption
    // id.
    EXPECT_EQ(CheckPolicyValue(12), std::nullopt);
    ASSERT_TRUE(CheckPolicyValue(0));
    EXPECT_EQ(CheckPolicyValue(0)->text, "유효한 값이 아닙니다. 다시 입력하여 주십시요.");
    EXPECT_EQ(CheckPolicyValue(0)->captionId, 26);
    EXPECT_EQ(CheckPolicyValue(-3)->text, "'0' 이하의 값으로 설정할 수 없습니다.");
    EXPECT_EQ(CheckPolicyValue(-3)->captionId, 28);
}

TEST(AliasNumbers, ConversionsAndFilters) {
    // 0xC0A80001 is 3232235521, and minus 2^32 that gives the signed -1062731775.
    EXPECT_EQ(AliasNumber("192.168.0.1"), -1062731775);
    EXPECT_EQ(AliasNumber("1.2.3"), std::nullopt);
    EXPECT_EQ(AliasAddress(-1062731775), "192.168.0.1");
    EXPECT_EQ(AliasAddress(16909060), "1.2.3.4");
    EXPECT_EQ(AliasFilterOne(0xC0A80001u), "[IP] = -1062731775");
    EXPECT_EQ(AliasFilterRange(0xC0A80001u, 0xC0A800FFu), "[IP] >= -1062731775 and [IP] <= -1062731521");
    // An empty alias is stored as a single space.
    EXPECT_EQ(AliasStoredText(""), " ");
    EXPECT_EQ(AliasStoredText("pc"), "pc");
}

// The alias filter finds its row through the store: the signed number compares as a long.
TEST(AliasNumbers, FilterFindsTheRowInTheTable) {
    testing::TempDir dir(true);
    CRecordset_OptionIPAlias rs;
    rs.Open();
    for (uint32_t host = 0xC0A80000u; host <= 0xC0A80003u; ++host) {
        rs.AddNew();
        rs.m_IP = static_cast<int32_t>(host);
        rs.m_Alias = AliasStoredText(host == 0xC0A80001u ? "gw" : "");
        rs.Update();
    }
    rs.m_strFilter = AliasFilterOne(0xC0A80001u);
    rs.Requery();
    EXPECT_EQ(rs.m_Alias, "gw");
    // The range filter includes both of its ends, so .1 and .2 are both found.
    rs.m_strFilter = AliasFilterRange(0xC0A80001u, 0xC0A80002u);
    rs.Requery();
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    EXPECT_EQ(n, 2);
}

TEST(OperationOptionsLoad, CopiesTheFirstRowAndKeepsContentsWithoutOne) {
    testing::TempDir dir(true);
    // Reset the global first, so that the unchanged value checked below is the one set here.
    OperationOptions = {};
    OperationOptions.AdapterIdx = 42;
    LoadOperationOptions();  // no row yet: unchanged
    EXPECT_EQ(OperationOptions.AdapterIdx, 42);

    CRecordset_OptionOperation rs;
    rs.Open();
    rs.AddNew();
    rs.m_IpRange_begin = "192.168.0.1";
    rs.m_IpRange_end = "192.168.0.255";
    rs.m_Internet_MaxDNStep = 4;
    rs.m_bExterPolicy = 1;
    rs.m_AlramType = 7;
    rs.m_DB_DeleteParam = 131073;
    rs.Update();
    rs.Close();
    LoadOperationOptions();
    EXPECT_EQ(OperationOptions.IpRange_begin, "192.168.0.1");
    EXPECT_EQ(OperationOptions.IpRange_end, "192.168.0.255");
    EXPECT_EQ(OperationOptions.Internet_MaxDNStep, 4);
    EXPECT_EQ(OperationOptions.bExterPolicy, 1);
    EXPECT_EQ(OperationOptions.AlramType, 7);
    EXPECT_EQ(OperationOptions.DB_DeleteParam, 131073);
    EXPECT_EQ(OperationOptions.AdapterIdx, 0);  // never written: an empty column reads as 0
    // Reset the global so that tests run later start from an empty struct.
    OperationOptions = {};
}

}  // namespace
}  // namespace ombrix
