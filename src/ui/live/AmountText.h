#pragma once
// Byte amounts and speeds as the live windows write them, in the display units that the
// caller read once for all the texts of one tick.

#include <QString>

#include <cstdint>

#include "store/Options.h"

namespace ombrix::live {

inline QString AmountText(uint64_t bytes, DisplayUnits units) {
    return QString::fromStdString(FormatAmount(static_cast<float>(bytes), units));
}

inline QString SpeedText(uint64_t bytesPerSecond, DisplayUnits units) {
    return AmountText(bytesPerSecond, units) + QStringLiteral("/s");
}

}  // namespace ombrix::live
