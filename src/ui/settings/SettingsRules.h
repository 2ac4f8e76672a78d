#pragma once
// The rules of the settings dialogs that need no widget: the values a dialog tracks, the
// checks before a store and the packing of the clean-up columns. Tests call them directly.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "store/Options.h"

namespace ombrix {

// What COperationInfoDlg shows and compares: -1 is "no selection" in a list.
struct OperationInfoValues {
    uint32_t begin = 0;  // host order
    uint32_t end = 0;
    std::array<int, 4> steps{-1, -1, -1, -1};  // local down, local up, line down, line up
    int adapter = -1;
    bool localMonitor = false;
    bool operator==(const OperationInfoValues&) const = default;
};

// The range that COperationInfoDlg stores: the range rule of the options (begin not
// above end, at most 256 addresses) within one network of 256 addresses, as the dialog's
// explanation says two separate networks cannot be monitored at once
// (192.168.0.200 to 192.168.1.10 is refused).
bool IsStorableRange(uint32_t beginHostOrder, uint32_t endHostOrder);

// The four policy numbers of CMonitorPolicyDlg, in the order local time, local speed,
// line time, line speed.
struct PolicyNumbers {
    std::array<int32_t, 4> values{};
    // Set when a value is refused: the first 0 ("오류") before the first negative ("경고").
    std::optional<PolicyRefusal> refusal;
};
PolicyNumbers ReadPolicyNumbers(const std::array<std::string, 4>& texts);

// DB_DeleteParam and DB_DeleteType as CDbPolicyDlg stores them. A selection of -1 (none)
// is taken as its lowest 16 bits, 65535, which the clean-up treats as "no limit".
int32_t PackDeleteParam(int ageIndex, int countIndex);
int32_t DeleteTypeOf(bool ageRule, bool countRule);

// What CDbPolicyDlg shows and compares.
struct DbPolicyValues {
    int age = -1;
    int count = -1;
    bool ageRule = false;
    bool countRule = false;
    bool operator==(const DbPolicyValues&) const = default;
};
// DB_DeleteType and DB_DeleteParam as stored, unpacked: the age index in the lowest 16
// bits of the param, the count index in the next 16; the type's 16 is the age rule, its 1
// the count rule.
DbPolicyValues DbPolicyOf(int32_t deleteType, int32_t deleteParam);

}  // namespace ombrix
