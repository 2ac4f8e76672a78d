#pragma once
// Sinks that take everything the engine says and do nothing: for benchmarks that time the
// engine's own work without a window or a terminal behind it.

#include <string>
#include <vector>

#include "common/DateTime.h"
#include "engine/Sinks.h"

namespace ombrix::bench {

struct NullSinks : HostListSink, AlertSink, ViolationListSink, NoticeSink, TimerHost {
    void ColumnsRebuilt(const std::vector<HostListColumn>&) override {}
    void RowAppended(int, const std::vector<std::string>&) override {}
    void RowChanged(int, const std::vector<std::string>&) override {}
    void ExtendedStyleSet() override {}
    void UsageChanged(int, const std::string&) override {}
    void StartTimeChanged(const std::string&) override {}
    void ClockChanged(const std::string&) override {}
    void ShowAlert(const std::string&, int, bool) override {}
    void HideAlert() override {}
    void ShowRunViolations(DateTime) override {}
    void ShowTimedNotice(const std::string&, int) override {}
    void SetTimer(int, int) override {}
    void KillTimer(int) override {}
    void PostDbMaintenance() override {}
};

}  // namespace ombrix::bench
