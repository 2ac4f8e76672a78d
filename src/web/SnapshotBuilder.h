#pragma once
// Makes the web server's WebSnapshot of a statistics step from the engine, on the UI
// thread, right after the step: the host list's rows and the hosts' byte totals (copied
// from the analyzer under its table lock, as the step itself does), the speeds measured
// against the previous snapshot, and the run state that the step line says.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "web/WebSnapshot.h"

namespace ombrix {

class CMonitorEngine;

// What the program knows of a step beyond the engine.
struct StepExtras {
    uint64_t droppedFrames = 0;
    uint64_t pathsLeftOut = 0;
    uint64_t visitsLeftOut = 0;  // by the visit steps since the previous step
    std::string usage;
};

class SnapshotBuilder {
public:
    std::shared_ptr<const WebSnapshot> Build(CMonitorEngine& engine, const StepExtras& extras, int64_t nowUnix);

private:
    void AddHosts(CMonitorEngine& engine, WebSnapshot& out) const;

    std::shared_ptr<const WebSnapshot> previous_;
    int64_t runStartUnix_ = 0;
    uint64_t pathsLeftOutTotal_ = 0;
    uint64_t visitsLeftOutTotal_ = 0;
};

// "YYYY-MM-DDTHH:MM:SS" in local time, and the local offset from UTC at that time
// ("+09:00"), as the API gives them.
std::string IsoLocal(int64_t unixSeconds);
std::string UtcOffset(int64_t unixSeconds);

}  // namespace ombrix
