/*
 * Defines the process-wide monitoring flag, which starts false until a capture begins.
 */
#include "common/MonitoringActive.h"

namespace ombrix {

std::atomic<bool> MonitoringActive{false};

}  // namespace ombrix
