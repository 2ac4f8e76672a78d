#pragma once
// CMonitorEngine: the monitoring work of the main monitor window without the window.
// It owns the traffic analyzer and the window's six table objects, starts and stops runs
// of monitoring, and does the work of the six timers: the 3-second statistics step (host
// list, TrafficStatistic and TrafficPath rows, policy tracking), the clock, the two policy
// checks, the visit rows and the clean-up trigger.
//
// Thread: UI thread only. The analyzer's capture thread is reached only through the
// analyzer's copy, take and request operations.
// Errors: the step functions throw StoreError; OnTimer, OnDbMaintenance, StartMonitoring
// and StopMonitoring catch it and show its text once through the message box (the rest of
// that handler is abandoned, what was written stays).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "capture/TrafficAnalyzer.h"
#include "common/DateTime.h"
#include "engine/HostList.h"
#include "engine/PolicyMonitor.h"
#include "engine/Sinks.h"
#include "store/Tables.h"

namespace ombrix {

class Clock;
class MessageBoxAsker;

struct EngineSinks {
    HostListSink& hostList;
    AlertSink& alert;
    ViolationListSink& violations;
    NoticeSink& notice;
    TimerHost& timers;
    MessageBoxAsker& messages;
};

class CMonitorEngine {
public:
    enum TimerId { kStepTimer = 0, kClockTimer = 1, kInternetPolicyTimer = 2,
                   kLocalPolicyTimer = 3, kVisitTimer = 4, kMaintenanceTimer = 5 };
    static constexpr int kStepMs = 3000;
    static constexpr int kClockMs = 1000;
    static constexpr int kPolicyMs = 10000;
    static constexpr int kVisitFirstMs = 5000;
    static constexpr int kVisitMs = 2000;
    static constexpr int kMaintenanceFirstMs = 1000;
    static constexpr int kMaintenanceMs = 300000;
    // TrafficPath rows written per step: the paths with the most bytes. A flood from
    // spoofed sources would otherwise make one step write a row per source (a million
    // sources: minutes of work that a stop has to wait for). The rest of the step's paths
    // are left out, and the host list hears how many.
    static constexpr std::size_t kMaxPathsPerStep = 4096;

    // Opens the six table objects and creates the analyzer over the range of
    // OperationOptions (load it first). Throws StoreError when a table cannot be opened.
    // `clock` and every sink must outlive the engine.
    CMonitorEngine(const AnalyzerSettings& analyzer, const Clock& clock, const EngineSinks& sinks);
    ~CMonitorEngine();
    CMonitorEngine(const CMonitorEngine&) = delete;
    CMonitorEngine& operator=(const CMonitorEngine&) = delete;

    void StartMonitoring();
    void StopMonitoring();
    // A timer fired. Nothing at all while MonitoringActive is false.
    void OnTimer(int id);
    // The clean-up message posted by the maintenance timer.
    void OnDbMaintenance();

    // The timers' work; each throws StoreError.
    void StatisticsStep();
    void ClockTick();
    void PolicyCheck(PolicyKind kind);
    void VisitStep();
    void MaintenanceTrigger();
    void RunDbMaintenance();

    CTrafficAnalyzer& Analyzer() { return *analyzer_; }
    const HostListModel& HostList() const { return hostList_; }
    CPolicyMonitor& Policies() { return policies_; }
    DateTime StepTime() const { return stepTime_; }
    DateTime RunStart() const { return analyzer_->RunStartTime(); }
    // Host-order address -> alias, as the host list uses it.
    const std::unordered_map<uint32_t, std::string>& Aliases() const { return aliases_; }
    // Bytes per second: local down, local up, internet down, internet up.
    const uint32_t* Bandwidths() const { return bandwidth_; }

private:
    // Runs `work`; a store error is shown once in a message box and ends it.
    void Guarded(const std::function<void()>& work);
    void FillAliases();
    void SetCell(int row, int column, std::string text);

    const Clock& clock_;
    EngineSinks sinks_;

    CRecordset_TrafficStatistic statistic_;
    CRecordset_TrafficPath path_;
    CRecordset_PortStatistic port_;
    CRecordset_OptionIPAlias alias_;
    CRecordset_VisitSite visit_;
    CRecordset_ViolationLog violation_;
    CRecordset_TrafficPath6 path6_;
    CRecordset_VisitSite6 visit6_;
    std::unique_ptr<CTrafficAnalyzer> analyzer_;

    HostListModel hostList_;
    std::unordered_map<uint32_t, std::string> aliases_;
    CPolicyMonitor policies_;
    uint32_t bandwidth_[4] = {128000, 128000, 128000, 128000};
    uint32_t maxima_[4] = {0, 0, 0, 0};  // KByte/s: local dn, local up, internet dn, internet up
    uint32_t previousTick_ = 0;
    DateTime stepTime_;
    bool listStyleSet_ = false;
    bool visitRearm_ = false;
    bool maintenanceRearm_ = false;
};

}  // namespace ombrix
