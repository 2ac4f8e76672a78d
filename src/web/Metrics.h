#pragma once
// The Prometheus text exposition of a step's snapshot (/metrics): per-host byte counters
// of the monitored range's hosts (the `maxHosts` with the most bytes; the rest summed
// under address="other"), a host_info series per host, the network's bytes per service
// category and the run's label-free totals. No timestamps; a host idle for an hour is
// left out.
//
// Thread: any; pure.

#include <cstddef>
#include <string>
#include <string_view>

#include "web/WebSnapshot.h"

namespace ombrix {

inline constexpr std::size_t kDefaultMetricsHosts = 1024;
inline constexpr int64_t kMetricsIdleSeconds = 3600;

std::string MetricsText(const WebSnapshot& snapshot, std::size_t maxHosts);

// `text` as the inside of a label value: backslash, double quote and line feed escaped.
std::string MetricsLabel(std::string_view text);

}  // namespace ombrix
