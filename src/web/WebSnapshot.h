#pragma once
// What the web server shows of one statistics step: an immutable copy made on the UI
// thread when the step has finished, read by the server's threads without a lock (they
// hold it through a shared_ptr to const; nothing changes it after it is published).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ombrix {

// Byte counters of one host since the run began, and its speeds over the last step.
struct WebHost {
    uint32_t address = 0;   // host order
    std::string text;       // dotted form, e.g. "192.168.0.10"
    std::string alias;
    std::vector<std::string> cells;  // the host list's cells, as the monitor window shows them
    // Totals: local TCP, local UDP, internet TCP, internet UDP; each up and down.
    uint64_t localTcpUp = 0, localTcpDown = 0, localUdpUp = 0, localUdpDown = 0;
    uint64_t internetTcpUp = 0, internetTcpDown = 0, internetUdpUp = 0, internetUdpDown = 0;
    // Bytes per second over the last step: local down, local up, internet down, internet up.
    std::array<double, 4> speed{};
    int64_t lastActive = 0;  // Unix seconds of the last step whose totals grew
    uint64_t TotalBytes() const {
        return localTcpUp + localTcpDown + localUdpUp + localUdpDown + internetTcpUp + internetTcpDown +
               internetUdpUp + internetUdpDown;
    }
};

struct WebColumn {
    int stringId = 0;    // the string table entry of its header
    std::string header;  // in the program's language
};

struct WebStoreState {
    bool reachable = true;
    std::string since;  // ISO 8601 local date-time, empty while reachable
    uint64_t waitingSteps = 0;
    uint64_t droppedSteps = 0;
    uint64_t droppedVisits = 0;
    uint64_t droppedViolations = 0;
    std::string reason;
};

struct WebSnapshot {
    uint64_t step = 0;          // steps published this run, from 1
    int64_t unixTime = 0;       // when the step finished
    std::string time;           // the same as an ISO 8601 local date-time
    std::string utcOffset;      // the probe's current offset, "+09:00"
    std::string runStart;       // ISO 8601 local date-time
    bool localMonitoring = false;
    std::string usage;          // the summed internet download usage, "12 %"
    double stepSeconds = 0;     // how long the engine's step took: computation and writes
    uint64_t droppedFrames = 0;
    uint64_t suspectFrames = 0;
    uint64_t frames = 0;        // the frames the analyzer has seen this run
    uint64_t pathsLeftOut = 0;       // of this step
    uint64_t pathsLeftOutTotal = 0;  // of the run
    uint64_t visitsLeftOut = 0;      // by the visit steps since the previous step
    uint64_t visitsLeftOutTotal = 0;
    WebStoreState store;
    // The network's internet bytes per service category (web, mail, news, file sharing,
    // UDP, other), down and up.
    std::array<uint64_t, 6> categoryDown{};
    std::array<uint64_t, 6> categoryUp{};
    std::vector<WebColumn> columns;
    std::vector<WebHost> hosts;  // in the host list's order

    // The host with `address` (host order), or null.
    const WebHost* Find(uint32_t address) const;
};

}  // namespace ombrix
