#pragma once
// The rows the monitoring engine writes to the store, as plain values: made by the
// statistics step and the visit step (StepComputation.h), kept while the store is away
// (OutageQueue.h) and written by the row writers (RowWriter.h). Copies own everything.

#include <cstdint>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace ombrix {

// One TrafficStatistic row as the step writes it.
struct StepRow {
    std::string ip;
    bool local = false;                     // the local columns are written
    double curDown[2] = {}, curUp[2] = {};  // KByte/s: [0] local, [1] internet
    double accDown[2] = {}, accUp[2] = {};  // MByte
    double maxima[4] = {};                  // KByte/s: local dn, local up, internet dn, internet up
};

// The bytes of one path (TrafficPath or TrafficPath6) in one step.
struct StepPath {
    std::string source, destination;
    int64_t bytes = 0;
    std::string hostIp;  // IPv6 paths: the host counted (TrafficPath6.HostIP)
};

// Everything one statistics step writes, and how much of it the store has committed.
struct StepRows {
    DateTime runStart, stepTime, now;
    std::vector<StepRow> rows;
    std::vector<StepPath> paths;
    std::vector<StepPath> paths6;  // TrafficPath6
    // The tables already committed (StepWriter sets them): a step written again after the
    // store failed part-way writes only the others.
    unsigned committed = 0;
    // The tables whose writing was begun: one begun but not known to be committed (its
    // commit's answer may have been lost) is looked up by its mark before it is written.
    unsigned attempted = 0;
    static constexpr unsigned kStatistics = 1, kPaths = 2, kPaths6 = 4;
};

// One VisitSite or VisitSite6 row.
struct VisitRow {
    std::string source, destination, host, path;
    int32_t count = 0;
    DateTime time, runStart;
    bool ipv6 = false;   // a VisitSite6 row
    std::string hostIp;  // its HostIP
};

}  // namespace ombrix
