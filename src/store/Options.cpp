/*
 * Holds the program's configuration: the Option_Operation row in memory, the lookup tables behind
 * the option dialogs, amount formatting, the monitored-range rule and the registry values.
 * LoadOperationOptions fills the global OperationOptions through one shared table object.
 * OptionsFromRow and AssignOptionsToRow copy the same twenty columns in the two directions. The
 * index tables below are read only through their accessors, which turn an index outside a table
 * into a fixed fallback. The settings functions read the registry again on every call, and nothing
 * here caches those values.
 */
#include "store/Options.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstdio>
#include <limits>

#include "common/Ipv4.h"
#include "common/Registry.h"
#include "common/Strings.h"
#include "store/Tables.h"

namespace ombrix {

COperationOptions OperationOptions;

namespace {

// The one Option_Operation object of the program; open only during a load.
CRecordset_OptionOperation& SharedOptionTable() {
    // A function-local static, built on first use and reused by every later load;
    // LoadOperationOptions closes it after each load but never destroys it.
    static CRecordset_OptionOperation table;
    return table;
}

// Each accessor falls back to a value when the index is out of range: StepScale gives 128, the
// same value as index 4.
constexpr int kStepScales[kStepCount] = {16, 32, 64, 96, 128, 256, 640, 1280, 2560};
constexpr const char* kStepTexts[kStepCount] = {
    "64 KBit/s", "128 Kbit/s", "256 KBit/s", "512 KBit/s", "1 MBit/s",
    "2 MBit/s",  "4 MBit/s",   "8 MBit/s(1MByte)", "16 MBit/s"};
// Indexes 1-5 give weeks of days (7 to 35) and indexes 6-11 give months of 30 days (30 to 180);
// CleanupAgeText splits its text at index 5 in the same way.
constexpr int kAgeDays[kCleanupAgeCount] = {0, 7, 14, 21, 28, 35, 30, 60, 90, 120, 150, 180};
constexpr int kRowLimits[kCleanupCountCount] = {0,     1000,  3000,  5000,  8000,  10000,
                                                12000, 15000, 18000, 20000, 25000, 30000,
                                                40000, 50000, 80000, 100000};

// An absent value gives an empty string.
std::string Truncated255(std::optional<std::string> s) {
    if (!s) return {};
    // At most 255 characters; never cut inside a UTF-8 sequence.
    size_t chars = 0, i = 0;
    for (; i < s->size(); ++i) {
        // Only bytes that start a character are counted (not 10xxxxxx). The loop stops at the
        // start byte of the 256th character, so the resize keeps 255 whole characters with all
        // their continuation bytes. For example, 300 ASCII bytes stop at i = 255.
        if ((static_cast<unsigned char>((*s)[i]) & 0xC0) != 0x80 && ++chars > 255) break;
    }
    s->resize(i);
    return *s;
}

}  // namespace

void LoadOperationOptions() {
    CRecordset_OptionOperation& rs = SharedOptionTable();
    if (!rs.IsOpen()) rs.Open();
    try {
        // With the filter cleared, the requery reads every row, and only the first one is copied.
        rs.m_strFilter.clear();
        rs.Requery();
        if (rs.GetRecordCount() > 0) {
            // The copy is built in a local first, so OperationOptions is assigned only after the
            // whole row has been read.
            COperationOptions o = OptionsFromRow(rs);
            OperationOptions = std::move(o);
        }
    } catch (...) {
        // The table is closed on the error path and on the normal path, so the next load opens it
        // afresh.
        rs.Close();
        throw;
    }
    rs.Close();
}

// ID is never copied, so a row written back with AssignOptionsToRow keeps its own ID.
COperationOptions OptionsFromRow(const CRecordset_OptionOperation& rs) {
    COperationOptions o;
    o.IpRange_begin = rs.m_IpRange_begin;
    o.IpRange_end = rs.m_IpRange_end;
    o.Local_MaxDNStep = rs.m_Local_MaxDNStep;
    o.Local_MaxUPStep = rs.m_Local_MaxUPStep;
    o.Internet_MaxDNStep = rs.m_Internet_MaxDNStep;
    o.Internet_MaxUPStep = rs.m_Internet_MaxUPStep;
    o.bLocalMonitor = rs.m_bLocalMonitor;
    o.Local_LimitedTime = rs.m_Local_LimitedTime;
    o.Local_LimitedTime_Unit = rs.m_Local_LimitedTime_Unit;
    o.Local_LimitedSpeed = rs.m_Local_LimitedSpeed;
    o.bInterPolicy = rs.m_bInterPolicy;
    o.Internet_LimitedTime = rs.m_Internet_LimitedTime;
    o.Internet_LimitedTime_Unit = rs.m_Internet_LimitedTime_Unit;
    o.Internet_LimitedSpeed = rs.m_Internet_LimitedSpeed;
    o.bExterPolicy = rs.m_bExterPolicy;
    o.AdapterIdx = rs.m_AdapterIdx;
    o.AlramType = rs.m_AlramType;
    o.DB_DeleteType = rs.m_DB_DeleteType;
    o.DB_DeleteParam = rs.m_DB_DeleteParam;
    o.bDBDeletePolicy = rs.m_bDBDeletePolicy;
    return o;
}

void AssignOptionsToRow(const COperationOptions& o, CRecordset_OptionOperation& rs) {
    rs.m_IpRange_begin = o.IpRange_begin;
    rs.m_IpRange_end = o.IpRange_end;
    rs.m_Local_MaxDNStep = o.Local_MaxDNStep;
    rs.m_Local_MaxUPStep = o.Local_MaxUPStep;
    rs.m_Internet_MaxDNStep = o.Internet_MaxDNStep;
    rs.m_Internet_MaxUPStep = o.Internet_MaxUPStep;
    rs.m_bLocalMonitor = o.bLocalMonitor;
    rs.m_Local_LimitedTime = o.Local_LimitedTime;
    rs.m_Local_LimitedTime_Unit = o.Local_LimitedTime_Unit;
    rs.m_Local_LimitedSpeed = o.Local_LimitedSpeed;
    rs.m_bInterPolicy = o.bInterPolicy;
    rs.m_Internet_LimitedTime = o.Internet_LimitedTime;
    rs.m_Internet_LimitedTime_Unit = o.Internet_LimitedTime_Unit;
    rs.m_Internet_LimitedSpeed = o.Internet_LimitedSpeed;
    rs.m_bExterPolicy = o.bExterPolicy;
    rs.m_AdapterIdx = o.AdapterIdx;
    rs.m_AlramType = o.AlramType;
    rs.m_DB_DeleteType = o.DB_DeleteType;
    rs.m_DB_DeleteParam = o.DB_DeleteParam;
    rs.m_bDBDeletePolicy = o.bDBDeletePolicy;
}

COperationOptions DefaultOperationOptions() {
    COperationOptions o;
    o.Local_MaxDNStep = 8;
    o.Local_MaxUPStep = 8;
    o.Internet_MaxDNStep = 6;
    o.Internet_MaxUPStep = 5;
    o.bLocalMonitor = 0;
    o.Local_LimitedTime = 10;
    o.Local_LimitedTime_Unit = 1;
    o.Local_LimitedSpeed = 800;
    o.bInterPolicy = 0;
    o.Internet_LimitedTime = 5;
    o.Internet_LimitedTime_Unit = 1;
    o.Internet_LimitedSpeed = 100;
    o.bExterPolicy = 0;
    o.AdapterIdx = 0;
    o.AlramType = 5;
    o.DB_DeleteType = 17;
    // The upper 16 bits hold 2 and the lower 16 bits hold 1, which gives 131073.
    o.DB_DeleteParam = (2 << 16) | 1;
    return o;
}

// Default steps map as follows: Local 8 gives 2560, Internet down 6 gives 640 and up 5 gives 256.
int StepScale(int index) { return index >= 0 && index < kStepCount ? kStepScales[index] : 128; }

const char* StepText(int index) { return index >= 0 && index < kStepCount ? kStepTexts[index] : ""; }

// Any index other than 0 or 2 counts in minutes. With the default unit 1, Local_LimitedTime 10
// lasts 600 seconds.
int TimeUnitSeconds(int index) {
    switch (index) {
        case 0: return 3600;
        case 2: return 1;
        default: return 60;
    }
}

// Negative values and values above 4 both become kAlertNone, so the default AlramType of 5 raises
// no alert.
int EffectiveAlertType(int32_t stored) { return stored >= 0 && stored <= 4 ? stored : kAlertNone; }

int CleanupAgeDays(int ageIndex) {
    // Index 0 is refused like an out-of-range index and gives 0, meaning no age limit.
    return ageIndex > 0 && ageIndex < kCleanupAgeCount ? kAgeDays[ageIndex] : 0;
}

int CleanupRowLimit(int countIndex) {
    return countIndex > 0 && countIndex < kCleanupCountCount ? kRowLimits[countIndex] : 0;
}

std::string CleanupAgeText(int ageIndex) {
    if (ageIndex <= 0 || ageIndex >= kCleanupAgeCount) return "------";
    char text[64];
    // Index 3 gives "3" with string 45 (21 days), and index 7 gives "2" with string 10 (60 days).
    // snprintf cuts a text that is longer than 63 bytes.
    if (ageIndex <= 5) std::snprintf(text, sizeof text, "%d %s", ageIndex, LoadString(45).c_str());
    else std::snprintf(text, sizeof text, "%d %s", ageIndex - 5, LoadString(10).c_str());
    return text;
}

std::string CleanupCountText(int countIndex) {
    if (countIndex <= 0 || countIndex >= kCleanupCountCount) return "------";
    // Index 3 gives "5000 " followed by string 78.
    return std::to_string(kRowLimits[countIndex]) + " " + LoadString(78);
}

std::string FormatAmount(float bytes) { return FormatAmount(bytes, ReadDisplayUnits()); }

DisplayUnits ReadDisplayUnits() { return {settings::DisplayBits(), settings::DisplayIec()}; }

std::string FormatAmount(float bytes, DisplayUnits units) {
    const bool iec = units.iec;
    const bool bits = units.bits;
    static constexpr const char* kDecimal[] = {"k", "M", "G", "T", "P", "E"};
    static constexpr const char* kBinary[] = {"Ki", "Me", "Gi", "Ti", "Pi", "Ei"};
    const double base = iec ? 1024.0 : 1000.0;
    const char* const* prefixes = iec ? kBinary : kDecimal;
    double amount = bytes;
    // The bit count is multiplied by 8 before the base comparison, so 125 bytes becomes 1000 bits
    // and prints as "1.00 kBits".
    if (bits) amount *= 8;
    const char* unit = bits ? "Bits" : "Bytes";
    char text[96];
    if (amount < base) {
        std::snprintf(text, sizeof text, "%.2f %s", amount, unit);
        return text;
    }
    // The first division moves to prefix 0 (k or Ki). Each further step can raise the prefix up to
    // index 5, and amounts beyond that stay at or above base in the last prefix. For example, 1580
    // bytes in decimal units gives "1.58 kBytes".
    amount /= base;
    int prefix = 0;
    while (amount >= base && prefix < 5) {
        amount /= base;
        ++prefix;
    }
    std::snprintf(text, sizeof text, "%.2f %s%s", amount, prefixes[prefix], unit);
    return text;
}

bool IsValidRange(uint32_t beginHostOrder, uint32_t endHostOrder) {
    // Begin is checked first so that the subtraction cannot wrap. A difference of 255 allows 256
    // addresses: x.y.z.0 to x.y.z.255 passes, and x.y.z.0 to x.y.(z+1).0 is refused.
    return beginHostOrder <= endHostOrder && endHostOrder - beginHostOrder <= 255;
}

bool IsValidRange(std::string_view begin, std::string_view end) {
    const auto b = ipv4::ParseDotted(begin);
    const auto e = ipv4::ParseDotted(end);
    return b && e && IsValidRange(*b, *e);
}

std::optional<Problem> StoredRangeRefusal(const COperationOptions& options) {
    if (IsValidRange(options.IpRange_begin, options.IpRange_end)) return std::nullopt;
    return Problem(ProblemCode::StoredRangeInvalid, {options.IpRange_begin, options.IpRange_end});
}

DefaultRange DefaultRangeFromAddress(std::string_view dotted) {
    const size_t dot = dotted.rfind('.');
    const std::string stem(dotted.substr(0, dot == std::string_view::npos ? 0 : dot + 1));
    return {stem + "1", stem + "255", {}};
}

DefaultRange DefaultRangeFromInterfaces(const ifaddrs* list) {
    if (!list) return {{}, {}, "ERROR_NOT_SUPPORTED:GetAdaptersInfo"};
    // Entries are taken in list order. The first IPv4 entry that is not loopback decides the
    // range, and entries without an address are skipped.
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        const uint32_t hostOrder = ntohl(in->sin_addr.s_addr);
        return DefaultRangeFromAddress(ipv4::FormatDotted(hostOrder));
    }
    return {{}, {}, "ERROR_NO_DATA:GetAdaptersInfo"};
}

DefaultRange DefaultMonitoredRange() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        // Out-of-memory errors get their own text. Any other getifaddrs failure is reported like
        // an unreadable list.
        if (errno == ENOMEM || errno == ENOBUFS) return {{}, {}, "ERROR_BUFFER_OVERFLOW:GetAdaptersInfo"};
        return DefaultRangeFromInterfaces(nullptr);
    }
    DefaultRange r = DefaultRangeFromInterfaces(list);
    // The result holds copies of the strings, so the list can be freed once the range is built.
    freeifaddrs(list);
    return r;
}

int32_t ReadPolicyValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Accumulation stops just past 2147483648, so the int64 cannot overflow. That magnitude
        // still negates to exactly INT32_MIN, and anything larger clamps. For example,
        // "-2147483649" clamps to INT32_MIN, "12abc" gives 12 and "abc" gives 0.
        if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) break;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

std::optional<PolicyRefusal> CheckPolicyValue(int32_t value) {
    // Zero and negative values are refused with different texts and captions.
    if (value == 0) return PolicyRefusal{LoadString(201), 26};  // "유효한 값이 아닙니다. 다시 입력하여 주십시요."
    if (value < 0) return PolicyRefusal{LoadString(202), 28};   // "'0' 이하의 값으로 설정할 수 없습니다."
    return std::nullopt;
}

std::optional<int32_t> AliasNumber(std::string_view dotted) {
    const auto host = ipv4::ParseDotted(dotted);
    if (!host) return std::nullopt;
    return static_cast<int32_t>(*host);
}

// This is the inverse of AliasNumber: the same 32 bits are read back as an unsigned host-order
// address.
std::string AliasAddress(int32_t number) { return ipv4::FormatDotted(static_cast<uint32_t>(number)); }

std::string AliasFilterOne(uint32_t hostOrder) { return "[IP] = " + ipv4::SignedDecimal(hostOrder); }

std::string AliasFilterRange(uint32_t beginHostOrder, uint32_t endHostOrder) {
    return "[IP] >= " + ipv4::SignedDecimal(beginHostOrder) + " and [IP] <= " +
           ipv4::SignedDecimal(endHostOrder);
}

// An empty text becomes one blank; any other text is kept as it is.
std::string AliasStoredText(std::string_view text) { return text.empty() ? " " : std::string(text); }

namespace settings {

std::string InstallPath() {
    // A missing value gives an empty string through Truncated255.
    return Truncated255(Registry::ReadString(RegistryRoot::LocalMachine, kInstallKey, "Path"));
}

std::string InstallLanguage() {
    return Truncated255(Registry::ReadString(RegistryRoot::LocalMachine, kInstallKey, "Language"));
}

// When the value is missing, bits and iec default to off, while tls, notify and ipv6 default to
// on.
bool DisplayBits() { return Registry::ReadDword(RegistryRoot::CurrentUser, kUserKey, "bits").value_or(0) != 0; }

bool DisplayIec() { return Registry::ReadDword(RegistryRoot::CurrentUser, kUserKey, "iec").value_or(0) != 0; }

bool RecordTlsNames() { return Registry::ReadDword(RegistryRoot::CurrentUser, kUserKey, "tls").value_or(1) != 0; }

bool NotifyViolations() {
    return Registry::ReadDword(RegistryRoot::CurrentUser, kUserKey, "notify").value_or(1) != 0;
}

bool SetNotifyViolations(bool notify) {
    return Registry::WriteDword(RegistryRoot::CurrentUser, kUserKey, "notify", notify ? 1 : 0);
}

std::string DisplayLanguage() {
    return Truncated255(Registry::ReadString(RegistryRoot::CurrentUser, kUserKey, "language"));
}

bool CountIpv6() { return Registry::ReadDword(RegistryRoot::CurrentUser, kUserKey, "ipv6").value_or(1) != 0; }

bool SetDisplayBits(bool bits) {
    return Registry::WriteDword(RegistryRoot::CurrentUser, kUserKey, "bits", bits ? 1 : 0);
}

std::optional<ViewRect> ViewPos() {
    const auto bytes = Registry::ReadBinary(RegistryRoot::CurrentUser, kUserKey, "viewpos");
    // Only exactly 16 bytes are accepted; any other size gives no rectangle.
    if (!bytes || bytes->size() != 16) return std::nullopt;
    auto at = [&](size_t i) {
        // Four bytes are assembled little-endian and then reinterpreted as signed, so FF FF FF FF
        // reads as -1. Offsets 0, 4, 8 and 12 hold left, top, right and bottom.
        const uint32_t v = uint32_t{(*bytes)[i]} | uint32_t{(*bytes)[i + 1]} << 8 |
                           uint32_t{(*bytes)[i + 2]} << 16 | uint32_t{(*bytes)[i + 3]} << 24;
        return static_cast<int32_t>(v);
    };
    return ViewRect{at(0), at(4), at(8), at(12)};
}

}  // namespace settings
}  // namespace ombrix
