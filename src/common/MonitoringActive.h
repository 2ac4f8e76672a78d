#pragma once
#include <atomic>

namespace ombrix {

// True during a run of monitoring: set by StartCapture, cleared by StopCapture. Read by
// the timers and the settings dialogs on the UI thread, so it is a process-wide atomic.
extern std::atomic<bool> MonitoringActive;

}  // namespace ombrix
