#pragma once
// What a statistics step and a visit step make of the analyzer's tables, without the
// store: the host list's cells and the TrafficStatistic rows from the hosts' step
// counters, the path rows from the path tables, the visit rows from the visit tables.
// Pure apart from the state handed in (the host list, the aliases, the run's maxima),
// which the caller owns and which is changed only as documented.
//
// Thread: any; nothing here is shared. Throws nothing but std::bad_alloc.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/DateTime.h"
#include "engine/EngineRows.h"

namespace ombrix {

class HostListModel;
class HostTable;
class Ipv6PathTable;
class Ipv6VisitTable;
class PathTable;
class VisitTable;

// What a step's figures are measured against.
struct StepFigures {
    uint64_t seconds = 1;      // since the previous step; at least 1
    int64_t runSeconds = 1;    // since the run began; at least 1
    bool local = false;        // bLocalMonitor: the local columns and values
    uint32_t bandwidth[4] = {};  // bytes per second: local down, local up, internet down, internet up
};

// A host's part of a step besides its TrafficStatistic row.
struct HostChange {
    uint32_t address = 0;        // IPv4 header byte order
    int row = 0;                 // its row in the host list
    bool appended = false;       // the row was added by this step
    double localSpeed = 0;       // KByte/s down and up inside the LAN (local monitoring only)
    double internetSpeed = 0;    // KByte/s down and up to and from the internet
    int usage = 0;               // the summed internet download usage of the hosts so far, percent
};

// One entry of each per host, in the host table's order.
struct HostSteps {
    std::vector<StepRow> rows;
    std::vector<HostChange> changes;
};

// Sets every host's cells in `list` from column 2 on (a host without a row gets one, with
// its alias from `aliases`, where a host without an alias gets an empty one) and raises
// `maxima` (KByte/s as the rows store them: local down, local up, internet down, internet
// up; truncated, never lowered) by the hosts' speeds.
HostSteps ComputeHostSteps(const HostTable& hosts, const StepFigures& figures, uint32_t (&maxima)[4],
                           HostListModel& list, std::unordered_map<uint32_t, std::string>& aliases);

// The `limit` paths with the most bytes (of equal ones, the lower source) as rows ordered
// by source; `leftOut` gets how many others there were. O(paths), whatever their number.
std::vector<StepPath> PathRows(const PathTable& paths, std::size_t limit, std::size_t& leftOut);
std::vector<StepPath> PathRows(const Ipv6PathTable& paths, std::size_t limit, std::size_t& leftOut);

// Visit rows of one host that a visit step writes. A row stands for one source address,
// and a host has few: one IPv4 address, and over IPv6 a link-local, a stable and a
// temporary address per prefix, the temporary ones renewed daily and kept for a week (some
// 20 to 40 with two or three prefixes). A host that routes for a few containers or
// virtual machines under its Ethernet address has some dozens more. 256 leaves that
// a wide margin while a device that makes every request from a new source (200,000 in a
// few seconds) writes no more than 256 rows a step instead of one a request.
inline constexpr std::size_t kMaxVisitsPerHostAndStep = 256;

// The visit rows of a visit step: the IPv4 table's, then the IPv6 table's, in source order,
// their texts cut to VisitRecord::kMaxText bytes. At most `perHost` rows per host: of a
// host with more, the rows with the most hits (of equal ones, the lower source) are kept
// and the others counted in `leftOut`. The host of an IPv4 visit is its source; of an IPv6
// visit, the IPv4 host of its Ethernet address, and IPv6 visits without one share a bound.
std::vector<VisitRow> VisitRows(const VisitTable& visits, const Ipv6VisitTable& visits6, DateTime now,
                                DateTime runStart, std::size_t perHost, std::size_t& leftOut);

}  // namespace ombrix
