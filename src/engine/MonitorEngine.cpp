#include "engine/MonitorEngine.h"

#include <chrono>

#include "common/Clock.h"
#include "common/Ipv4.h"
#include "common/MessageBox.h"
#include "common/MonitoringActive.h"
#include "common/Strings.h"
#include "engine/DbMaintenance.h"
#include "engine/StepComputation.h"
#include "store/Filter.h"
#include "store/Options.h"

namespace ombrix {
namespace {

constexpr int kStartNoticeMs = 1500;

AnalyzerSettings WithRange(AnalyzerSettings s, const StoreBackend& store) {
    s.rangeBegin = OperationOptions.IpRange_begin;
    s.rangeEnd = OperationOptions.IpRange_end;
    s.recordServerNames = settings::RecordTlsNames();
    s.countIpv6 = settings::CountIpv6();
    s.databaseFile = store.SnapshotAnchor();
    return s;
}

}  // namespace

CMonitorEngine::CMonitorEngine(const AnalyzerSettings& analyzer, const Clock& clock,
                               const EngineSinks& sinks, std::shared_ptr<StoreBackend> store)
    : clock_(clock),
      hostListTee_(sinks.hostList),
      sinks_{hostListTee_, sinks.alert, sinks.violations, sinks.notice, sinks.timers, sinks.messages},
      store_(std::move(store)),
      policies_(clock, sinks.alert, sinks.violations, &aliases_),
      stepWriter_(*store_, statistic_, path_, path6_),
      rowWriter_(stepWriter_, visit_, visit6_, violation_),
      waiting_(rowWriter_, clock, hostListTee_, {kMaxWaitingSteps, kMaxWaitingVisits, kMaxWaitingViolations}) {
    for (CRecordset* t : std::initializer_list<CRecordset*>{&statistic_, &path_, &port_, &alias_,
                                                            &visit_, &violation_, &path6_,
                                                            &visit6_}) {
        if (!t->IsOpen()) t->Open(*store_);
    }
    analyzer_ = std::make_unique<CTrafficAnalyzer>(WithRange(analyzer, *store_), clock, sinks.messages);
}

CMonitorEngine::~CMonitorEngine() {
    analyzer_.reset();  // ends the capture thread before the tables go
}

void CMonitorEngine::Guarded(const std::function<void()>& work) {
    try {
        work();
    } catch (const StoreError& e) {
        if (e.Unreachable()) return waiting_.StoreUnreachable(e);
        sinks_.messages.NotifyProblem(e.What(), LoadString(26));
    }
}

void CMonitorEngine::FillAliases() {
    const auto begin = ipv4::ParseDotted(OperationOptions.IpRange_begin).value_or(0);
    const auto end = ipv4::ParseDotted(OperationOptions.IpRange_end).value_or(0);
    // Only a range that keeps the range rule: a damaged option row must not make this
    // loop over billions of addresses.
    if (IsValidRange(begin, end)) {
        for (uint64_t a = begin; a <= end; ++a) aliases_[static_cast<uint32_t>(a)] = "";
    }
    alias_.m_strFilter.clear();
    alias_.Requery();
    for (; !alias_.IsEOF(); alias_.MoveNext()) {
        aliases_[static_cast<uint32_t>(alias_.m_IP)] = alias_.m_Alias;
    }
}

void CMonitorEngine::StartMonitoring() {
    try {
        const bool local = OperationOptions.bLocalMonitor != 0;
        hostList_.Reset(HostListColumns(local));
        sinks_.hostList.ColumnsRebuilt(hostList_.Columns());

        bandwidth_[0] = static_cast<uint32_t>(StepScale(OperationOptions.Local_MaxDNStep)) * 1000;
        bandwidth_[1] = static_cast<uint32_t>(StepScale(OperationOptions.Local_MaxUPStep)) * 1000;
        bandwidth_[2] = static_cast<uint32_t>(StepScale(OperationOptions.Internet_MaxDNStep)) * 1000;
        bandwidth_[3] = static_cast<uint32_t>(StepScale(OperationOptions.Internet_MaxUPStep)) * 1000;

        FillAliases();

        TimerHost& timers = sinks_.timers;
        timers.SetTimer(kStepTimer, kStepMs);
        timers.SetTimer(kClockTimer, kClockMs);
        timers.SetTimer(kVisitTimer, kVisitFirstMs);
        visitRearm_ = true;
        maintenanceRearm_ = true;
        if (OperationOptions.bExterPolicy) timers.SetTimer(kInternetPolicyTimer, kPolicyMs);
        if (OperationOptions.bInterPolicy) timers.SetTimer(kLocalPolicyTimer, kPolicyMs);
        if (OperationOptions.DB_DeleteType != 0) timers.SetTimer(kMaintenanceTimer, kMaintenanceFirstMs);

        MonitoringActive.store(true);
        analyzer_->StartCapture(OperationOptions.AdapterIdx, FreeRunStart());

        const std::string start = analyzer_->RunStartTime().Format(DateTime::kListFormat);
        sinks_.hostList.StartTimeChanged(start);
        sinks_.hostList.ClockChanged(start);
        stepTime_ = analyzer_->RunStartTime();
        sinks_.notice.ShowTimedNotice(LoadString(92), kStartNoticeMs);
    } catch (const StoreError& e) {
        sinks_.messages.NotifyProblem(e.What(), LoadString(26));
    }
}

DateTime CMonitorEngine::FreeRunStart() {
    // A run is told apart by the second it began, which all its rows carry: one that began
    // in the same second as a run the store holds would merge with it. Runs started within
    // one second (scripted replays) take the following free seconds.
    constexpr int kMaxShift = 60;
    DateTime start = clock_.NowDateTime();
    try {
        for (int shift = 0; shift < kMaxShift; ++shift) {
            statistic_.m_strFilter = "[BeginTime]=" + FilterDate(start);
            statistic_.Requery();
            if (statistic_.GetRecordCount() == 0) break;
            start = start.AddSeconds(1);
        }
    } catch (const StoreError&) {
        // A store that cannot be asked (its server away) holds no run this one could meet.
    }
    return start;
}

void CMonitorEngine::StopMonitoring() {
    analyzer_->StopCapture();
    visitRearm_ = false;
    maintenanceRearm_ = false;
    TimerHost& timers = sinks_.timers;
    timers.KillTimer(kStepTimer);
    timers.KillTimer(kClockTimer);
    if (OperationOptions.bExterPolicy) timers.KillTimer(kInternetPolicyTimer);
    if (OperationOptions.bInterPolicy) timers.KillTimer(kLocalPolicyTimer);
    if (OperationOptions.DB_DeleteType != 0) timers.KillTimer(kMaintenanceTimer);
    sinks_.alert.HideAlert();
    bool lostAtEnd = false;
    try {
        // The rows still waiting when the run ends are lost, and said once, with their count.
        if (!waiting_.WriteWaiting()) {
            sinks_.messages.NotifyProblem(waiting_.DropAtEndOfRun(), LoadString(26));
            lostAtEnd = true;
        }
        statistic_.m_strFilter = "[BeginTime]=" + FilterDate(analyzer_->RunStartTime());
        statistic_.Requery();
        if (statistic_.GetRecordCount() != 0) {
            statistic_.Edit();
            statistic_.m_EndTime = clock_.NowDateTime();
            statistic_.Update();
        }
    } catch (const StoreError& e) {
        // The store that kept the rows waiting cannot close the run either: said already.
        if (!(lostAtEnd && e.Unreachable())) sinks_.messages.NotifyProblem(e.What(), LoadString(26));
    }
    listStyleSet_ = false;
    MonitoringActive.store(false);
}

void CMonitorEngine::OnTimer(int id) {
    if (!MonitoringActive.load()) return;
    switch (id) {
        case kStepTimer: Guarded([this] { StatisticsStep(); }); break;
        case kClockTimer: Guarded([this] { ClockTick(); }); break;
        case kInternetPolicyTimer: Guarded([this] { PolicyCheck(PolicyKind::Internet); }); break;
        case kLocalPolicyTimer: Guarded([this] { PolicyCheck(PolicyKind::Local); }); break;
        case kVisitTimer: Guarded([this] { VisitStep(); }); break;
        case kMaintenanceTimer: Guarded([this] { MaintenanceTrigger(); }); break;
        default: break;
    }
}

void CMonitorEngine::OnDbMaintenance() {
    Guarded([this] { RunDbMaintenance(); });
}

void CMonitorEngine::StatisticsStep() {
    const auto started = std::chrono::steady_clock::now();
    const DateTime now = clock_.NowDateTime();
    if (now.ToLocal().hour != stepTime_.ToLocal().hour) stepTime_ = now;

    // The copy and the reset of the step counters in one hold of the lock: a quiet
    // network's next step reads zeros, not this step's counters again, and nothing counted
    // after the copy is lost to a reset carried out later.
    HostTable hosts;
    analyzer_->TakeHostSteps(hosts);
    const StepFigures figures = Figures(now);
    HostSteps computed = ComputeHostSteps(hosts, figures, maxima_, hostList_, aliases_);
    Announce(computed.changes, figures.local);
    StepRows step{analyzer_->RunStartTime(), stepTime_, now, std::move(computed.rows), {}, {}, 0};

    // Taking the paths empties the live table in the same hold of the lock, so bytes
    // counted between a copy and a separate clear request are not lost.
    PathTable paths;
    analyzer_->TakePathTable(paths);
    std::size_t leftOut = 0;
    step.paths = PathRows(paths, kMaxPathsPerStep, leftOut);
    // The IPv6 paths, as many again at most.
    Ipv6PathTable paths6;
    analyzer_->TakeIpv6PathTable(paths6);
    std::size_t leftOut6 = 0;
    step.paths6 = PathRows(paths6, kMaxPathsPerStep, leftOut6);
    const std::size_t kept = step.paths.size() + step.paths6.size();
    waiting_.AddStep(std::move(step));
    if (leftOut + leftOut6 != 0) sinks_.hostList.PathsLeftOut(leftOut + leftOut6, kept);
    lastStepSeconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    sinks_.hostList.StepTimed(lastStepSeconds_);
    sinks_.hostList.StepFinished();
}

StepFigures CMonitorEngine::Figures(DateTime now) {
    StepFigures f;
    const uint32_t tick = clock_.TickCount();
    f.seconds = static_cast<uint64_t>(static_cast<uint32_t>(tick - previousTick_) * 0.001);
    if (f.seconds == 0) f.seconds = 1;
    previousTick_ = tick;
    // A step within the run's first second would divide by 0; it counts as one second.
    f.runSeconds = now.SecondsSince(analyzer_->RunStartTime());
    if (f.runSeconds < 1) f.runSeconds = 1;
    f.local = OperationOptions.bLocalMonitor != 0;
    for (int i = 0; i < 4; ++i) f.bandwidth[i] = bandwidth_[i];
    return f;
}

void CMonitorEngine::Announce(const std::vector<HostChange>& changes, bool local) {
    for (const HostChange& c : changes) {
        if (!listStyleSet_) {
            sinks_.hostList.ExtendedStyleSet();
            listStyleSet_ = true;
        }
        if (local) policies_.Track(PolicyKind::Local, c.address, c.localSpeed);
        policies_.Track(PolicyKind::Internet, c.address, c.internetSpeed);
        // The window hears of every row before any is written.
        sinks_.hostList.UsageChanged(c.usage, std::to_string(c.usage) + " %");
        const std::vector<std::string>& cells = hostList_.Rows()[static_cast<size_t>(c.row)];
        if (c.appended) sinks_.hostList.RowAppended(c.row, cells);
        else sinks_.hostList.RowChanged(c.row, cells);
    }
}

void CMonitorEngine::ClockTick() {
    sinks_.hostList.ClockChanged(clock_.NowDateTime().Format(DateTime::kListFormat));
}

void CMonitorEngine::PolicyCheck(PolicyKind kind) {
    policies_.Check(kind, [this](const ViolationRow& row) { waiting_.AddViolation(row); }, analyzer_->RunStartTime());
}

void CMonitorEngine::VisitStep() {
    sinks_.timers.KillTimer(kVisitTimer);
    VisitTable visits;
    analyzer_->TakeVisitTable(visits);
    const DateTime now = clock_.NowDateTime();
    const DateTime runStart = analyzer_->RunStartTime();
    // Re-armed even when a row fails, so one bad row does not stop the visit rows for good.
    struct Rearm {
        CMonitorEngine& e;
        ~Rearm() {
            if (e.visitRearm_) e.sinks_.timers.SetTimer(kVisitTimer, kVisitMs);
        }
    } rearm{*this};
    Ipv6VisitTable visits6;
    analyzer_->TakeIpv6VisitTable(visits6);
    std::size_t leftOut = 0;
    waiting_.AddVisits(VisitRows(visits, visits6, now, runStart, kMaxVisitsPerHostAndStep, leftOut));
    if (leftOut != 0) sinks_.hostList.VisitsLeftOut(leftOut, kMaxVisitsPerHostAndStep);
}

void CMonitorEngine::MaintenanceTrigger() {
    sinks_.timers.KillTimer(kMaintenanceTimer);
    sinks_.timers.PostDbMaintenance();
    if (maintenanceRearm_) sinks_.timers.SetTimer(kMaintenanceTimer, kMaintenanceMs);
}

void CMonitorEngine::RunDbMaintenance() {
    sinks_.timers.KillTimer(kMaintenanceTimer);
    RunDbMaintenanceTables(clock_, sinks_.notice);
    sinks_.timers.SetTimer(kMaintenanceTimer, kMaintenanceMs);
}

}  // namespace ombrix
