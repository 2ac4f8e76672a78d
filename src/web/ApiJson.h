#pragma once
// The JSON answers of the live API (/api/run, /api/hosts, /api/hosts/ADDRESS) made from a
// step's snapshot. Field names are stable (README lists them); numbers are numbers, times
// ISO 8601 local date-times with the probe's UTC offset in the run state.
//
// Thread: any; pure.

#include <string>
#include <vector>

#include "web/SnapshotBoard.h"
#include "web/WebSnapshot.h"

namespace ombrix {

std::string RunJson(const WebSnapshot& snapshot, const std::string& language);
// At most `limit` hosts in the host list's order; "total" says how many there are.
std::string HostsJson(const WebSnapshot& snapshot, std::size_t limit);
std::string HostJson(const WebSnapshot& snapshot, const WebHost& host, const std::vector<SpeedPoint>& speeds);

// The host list as rows of texts for a CSV download: the columns' headers, then a row per host.
std::vector<std::vector<std::string>> HostListTable(const WebSnapshot& snapshot);

}  // namespace ombrix
