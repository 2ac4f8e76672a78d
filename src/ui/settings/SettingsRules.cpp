/*
 * Plain functions over numbers and strings, with no widget or store.
 */
#include "ui/settings/SettingsRules.h"

namespace ombrix {

bool IsStorableRange(uint32_t beginHostOrder, uint32_t endHostOrder) {
    return IsValidRange(beginHostOrder, endHostOrder) && (beginHostOrder >> 8) == (endHostOrder >> 8);
}

PolicyNumbers ReadPolicyNumbers(const std::array<std::string, 4>& texts) {
    PolicyNumbers numbers;
    for (size_t i = 0; i < texts.size(); ++i) numbers.values[i] = ReadPolicyValue(texts[i]);
    // Every zero is reported before any negative value, whichever field comes first.
    for (const bool zeroPass : {true, false}) {
        for (const int32_t value : numbers.values) {
            if ((value == 0) != zeroPass) continue;
            if (auto refusal = CheckPolicyValue(value)) {
                numbers.refusal = std::move(refusal);
                return numbers;
            }
        }
    }
    return numbers;
}

int32_t PackDeleteParam(int ageIndex, int countIndex) {
    // Each index keeps only its low 16 bits, so -1 becomes 65535. Age 3 with count 2 packs to (2
    // << 16) | 3 = 131075.
    const uint32_t age = static_cast<uint32_t>(ageIndex) & 0xFFFFu;
    const uint32_t count = static_cast<uint32_t>(countIndex) & 0xFFFFu;
    return static_cast<int32_t>((count << 16) | age);
}

int32_t DeleteTypeOf(bool ageRule, bool countRule) {
    // Both rules give 16 + 1 = 17, only age gives 16, only count gives 1, and neither gives 0.
    return (ageRule ? 16 : 0) + (countRule ? 1 : 0);
}

DbPolicyValues DbPolicyOf(int32_t deleteType, int32_t deleteParam) {
    // DbPolicyOf(17, 131075) reverses the packing: age 3, count 2, and both rules on.
    return {static_cast<int>(deleteParam & 0xFFFF), static_cast<int>((deleteParam >> 16) & 0xFFFF),
            (deleteType & 16) != 0, (deleteType & 1) != 0};
}

}  // namespace ombrix
