#pragma once
// The configuration model: the operation options row and its copy in memory, the step,
// time-unit, alert and clean-up tables, amount formatting, the monitored range rule, the
// alias-number conversions and the registry values of the installation and the user.
// Everything here runs on the UI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Problem.h"

struct ifaddrs;

namespace ombrix {

class CRecordset_OptionOperation;

// The Option_Operation row in memory: the range as text and the eighteen integer columns
// from Local_MaxDNStep to bDBDeletePolicy in table order (bools 0 or nonzero).
struct COperationOptions {
    std::string IpRange_begin;
    std::string IpRange_end;
    int32_t Local_MaxDNStep = 0;
    int32_t Local_MaxUPStep = 0;
    int32_t Internet_MaxDNStep = 0;
    int32_t Internet_MaxUPStep = 0;
    int32_t bLocalMonitor = 0;
    int32_t Local_LimitedTime = 0;
    int32_t Local_LimitedTime_Unit = 0;
    int32_t Local_LimitedSpeed = 0;
    int32_t bInterPolicy = 0;  // policy of the local (internal) network in force
    int32_t Internet_LimitedTime = 0;
    int32_t Internet_LimitedTime_Unit = 0;
    int32_t Internet_LimitedSpeed = 0;
    int32_t bExterPolicy = 0;  // policy of the external line in force
    int32_t AdapterIdx = 0;
    int32_t AlramType = 0;
    int32_t DB_DeleteType = 0;
    int32_t DB_DeleteParam = 0;
    int32_t bDBDeletePolicy = 0;

    bool operator==(const COperationOptions&) const = default;
};

// All zero and empty until the first load; lives for the whole process.
extern COperationOptions OperationOptions;

// Copies the first Option_Operation row (all but ID) into OperationOptions; with no row
// OperationOptions keeps its contents. Opens and closes the shared table object around
// the load. Throws StoreError.
void LoadOperationOptions();

// The row's columns (all but ID) as OperationOptions holds them, and back: assigns every
// column but ID of the current new or edited row (the caller calls AddNew or Edit first
// and Update after).
COperationOptions OptionsFromRow(const CRecordset_OptionOperation& row);
void AssignOptionsToRow(const COperationOptions& options, CRecordset_OptionOperation& row);

// The defaults of the options table; the range is left empty (see DefaultMonitoredRange).
COperationOptions DefaultOperationOptions();

// The step table: index -> KByte/s (128 outside 0-8), and the text the dialog shows.
int StepScale(int index);
const char* StepText(int index);  // "" outside 0-8
inline constexpr int kStepCount = 9;

// The time unit table: index -> seconds per unit (60 outside 0-2).
int TimeUnitSeconds(int index);

// AlramType as it behaves: 0-4 as stored, anything else 5 (no alert).
int EffectiveAlertType(int32_t stored);
inline constexpr int kAlertNone = 5;

// The clean-up tables: age index 1-11 -> days, count index 1-15 -> rows; 0 otherwise.
int CleanupAgeDays(int ageIndex);
int CleanupRowLimit(int countIndex);
// Their dialog texts: "------" for index 0, "%d %s" with "주"/"월", "N 갯수".
std::string CleanupAgeText(int ageIndex);
std::string CleanupCountText(int countIndex);
inline constexpr int kCleanupAgeCount = 12;
inline constexpr int kCleanupCountCount = 16;

// A byte amount as text, following "bits" and "iec" of the user settings, read at every
// call: "512.00 Bytes", "1.54 kBytes", "1.50 KiBytes", "1.00 kBits".
std::string FormatAmount(float bytes);
// The same with the two display settings read once by the caller (settings::Display*), for
// windows that format many amounts at once.
struct DisplayUnits {
    bool bits = false;
    bool iec = false;
};
DisplayUnits ReadDisplayUnits();
std::string FormatAmount(float bytes, DisplayUnits units);

// The range rule: begin not above end and at most 256 addresses (unsigned, host order).
bool IsValidRange(uint32_t beginHostOrder, uint32_t endHostOrder);
// False as well when either text is not a dotted address.
bool IsValidRange(std::string_view begin, std::string_view end);
// The stored range checked by the same rule at every start (a damaged row must not make a
// run monitor nothing, or four billion addresses): nullopt when it holds, otherwise the
// refusal, "유효한 값이 아닙니다." with the stored values.
std::optional<Problem> StoredRangeRefusal(const COperationOptions& options);

// The default monitored range from the first IPv4 address of the first adapter that has
// one (loopback left out): a.b.c.x gives a.b.c.1 to a.b.c.255. When no address is known
// the texts are empty and `error` holds the text to show in a message box.
struct DefaultRange {
    std::string begin;
    std::string end;
    std::string error;
};
DefaultRange DefaultMonitoredRange();
// The same rule over a given adapter list (null: the list could not be read).
DefaultRange DefaultRangeFromInterfaces(const ifaddrs* list);
DefaultRange DefaultRangeFromAddress(std::string_view dotted);

// The policy number fields: the leading decimal number of the text (leading blanks, an
// optional sign, digits; 0 when none; clamped to the 32-bit range).
int32_t ReadPolicyValue(std::string_view text);
// The refusal of a value read that way: none for a positive value.
struct PolicyRefusal {
    std::string text;
    int captionId;  // string id: 26 "오류" or 28 "경고"
};
std::optional<PolicyRefusal> CheckPolicyValue(int32_t value);

// Option_IPAlias: the IP column is the host-order number as a signed 32-bit value.
std::optional<int32_t> AliasNumber(std::string_view dotted);
std::string AliasAddress(int32_t number);
// "[IP] = -1062731775" and "[IP] >= %d and [IP] <= %d".
std::string AliasFilterOne(uint32_t hostOrder);
std::string AliasFilterRange(uint32_t beginHostOrder, uint32_t endHostOrder);
// An empty alias or comment is stored as one blank.
std::string AliasStoredText(std::string_view text);

// Registry values of the installation (read only) and of the user.
namespace settings {
inline constexpr const char* kInstallKey = "SOFTWARE\\VELMORA INTERNATIONAL\\OmbrixViewer";
inline constexpr const char* kUserKey = "SOFTWARE\\Velmora Network Traffic Viewer";

std::string InstallPath();      // "Path", empty when missing; at most 255 characters
std::string InstallLanguage();  // "Language", likewise
bool DisplayBits();             // "bits" nonzero
bool DisplayIec();              // "iec" nonzero
// "tls": nonzero (or missing) records the server names of TLS hellos as visits.
bool RecordTlsNames();
// "notify": nonzero (or missing) also sends each announced violation to the desktop's
// notifications. Set writes 1 or 0, creating the key when missing; false when it cannot.
bool NotifyViolations();
bool SetNotifyViolations(bool notify);
// "language": the desktop program's language ("ko", "en", ...; common/Language.h); empty
// when missing or not a string.
std::string DisplayLanguage();
// "ipv6": nonzero (or missing) steps over VLAN tags and counts IPv6 traffic into the hosts;
// 0 counts untagged IPv4 frames only.
bool CountIpv6();
// Writes "bits" (1 or 0), creating the key when missing. False when it cannot be written.
bool SetDisplayBits(bool bits);

struct ViewRect {
    int32_t left, top, right, bottom;
    bool operator==(const ViewRect&) const = default;
};
// "viewpos": 16 bytes, four signed 32-bit little-endian numbers. Empty when missing or of
// another size.
std::optional<ViewRect> ViewPos();
}  // namespace settings

}  // namespace ombrix
