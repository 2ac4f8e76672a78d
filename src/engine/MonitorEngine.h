#pragma once
// CMonitorEngine: the monitoring work of the main monitor window without the window.
// It owns the traffic analyzer and the window's six table objects, starts and stops runs
// of monitoring, and does the work of the six timers: the 3-second statistics step (host
// list, TrafficStatistic and TrafficPath rows, policy tracking), the clock, the two policy
// checks, the visit rows and the clean-up trigger. What a step computes lies in
// StepComputation.h, how its rows are written in StepWriter.h and RowWriter.h, and the
// rows that wait while the store's server is away in OutageQueue.h.
//
// Thread: UI thread only. The analyzer's capture thread is reached only through the
// analyzer's copy, take and request operations. On a store that takes concurrent writers
// a statistics step writes its TrafficStatistic rows on the step writer's thread, beside
// its path rows, and waits for them before it ends; only that table object is used there.
// (A server's table objects share one writer session, store/SessionBudget.h: one after
// the other there.)
// Errors: the step functions throw StoreError; OnTimer, OnDbMaintenance, StartMonitoring
// and StopMonitoring catch it and show its text once through the message box (the rest of
// that handler is abandoned, what was written stays).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/TrafficAnalyzer.h"
#include "common/DateTime.h"
#include "engine/HostList.h"
#include "engine/HostListTee.h"
#include "engine/OutageQueue.h"
#include "engine/PolicyMonitor.h"
#include "engine/RowWriter.h"
#include "engine/Sinks.h"
#include "engine/StepWriter.h"
#include "store/StoreBackend.h"
#include "store/Tables.h"

namespace ombrix {

class Clock;
class MessageBoxAsker;
struct HostChange;
struct StepFigures;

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

    // Opens the table objects on `store` and creates the analyzer over the range of
    // OperationOptions (load it first); the run's statistics snapshot lies where the store
    // says. Throws StoreError when a table cannot be opened. `clock` and every sink must
    // outlive the engine.
    CMonitorEngine(const AnalyzerSettings& analyzer, const Clock& clock, const EngineSinks& sinks,
                   std::shared_ptr<StoreBackend> store = DefaultStoreShared());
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
    // `listener` hears every host list call after the window does (the step's figures and
    // StepFinished among them); null stops it. It must outlive the engine or be unset.
    void SetStepListener(HostListSink* listener) { hostListTee_.SetSecond(listener); }
    // Seconds the last statistics step took (StepTimed told the sinks); 0 before the first.
    double LastStepSeconds() const { return lastStepSeconds_; }
    DateTime RunStart() const { return analyzer_->RunStartTime(); }
    // Host-order address -> alias, as the host list uses it.
    const std::unordered_map<uint32_t, std::string>& Aliases() const { return aliases_; }
    // Bytes per second: local down, local up, internet down, internet up.
    const uint32_t* Bandwidths() const { return bandwidth_; }

    // While the store's server cannot be reached, the statistics steps', the visit steps'
    // and the policy checks' rows wait in memory, in order, and are written when it is
    // back: at most kMaxWaitingSteps steps (an hour), kMaxWaitingVisits visit rows and as
    // many violation rows; beyond that the oldest are dropped and counted. Capture, the
    // host list and the violation announcements go on meanwhile.
    static constexpr size_t kMaxWaitingSteps = 3600 * 1000 / kStepMs;
    static constexpr size_t kMaxWaitingVisits = 100000;
    static constexpr size_t kMaxWaitingViolations = kMaxWaitingVisits;
    const HostListSink::StoreState& StoreState() const { return waiting_.State(); }

private:
    // Runs `work`; a store error is shown once in a message box and ends it (an
    // unreachable server is shown by StoreStateChanged instead, not at every timer).
    void Guarded(const std::function<void()>& work);
    void FillAliases();
    // The clock's second, or the next one that no run in the store began at.
    DateTime FreeRunStart();
    // The step's figures: the seconds since the previous step and since the run began.
    StepFigures Figures(DateTime now);
    // Tells the sinks and the policies of the hosts' changes, in the hosts' order.
    void Announce(const std::vector<HostChange>& changes, bool local);

    const Clock& clock_;
    HostListTee hostListTee_;  // the window, and the step listener when one is set
    EngineSinks sinks_;        // its host list is hostListTee_
    std::shared_ptr<StoreBackend> store_;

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
    double lastStepSeconds_ = 0;
    bool listStyleSet_ = false;
    bool visitRearm_ = false;
    bool maintenanceRearm_ = false;
    // After the table objects they use: they go first.
    StepWriter stepWriter_;
    TableRowWriter rowWriter_;
    OutageQueue waiting_;
};

}  // namespace ombrix
