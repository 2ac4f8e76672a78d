#include "engine/MonitorEngine.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "common/Clock.h"
#include "common/Ipv4.h"
#include "common/Ipv6.h"
#include "common/MessageBox.h"
#include "common/MonitoringActive.h"
#include "common/Strings.h"
#include "common/Worker.h"
#include "engine/DbMaintenance.h"
#include "store/Connection.h"
#include "store/Filter.h"
#include "store/Options.h"

namespace ombrix {
namespace {

template <class... A>
std::string Format(const char* format, A... args) {
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

constexpr int kStartNoticeMs = 1500;

// Items whose rows one query looks up (see EditOrAddEach).
constexpr std::size_t kLookUpItems = 512;
// A run's path rows that a step walks rather than looking its paths up.
constexpr std::size_t kWalkRunPaths = 8192;

// Text compared as the filters compare it: without regard to (ASCII) case.
std::string FoldCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// For each item, edits the row of `rs` that `base` and the item's own key find, or adds a
// row when there is none; `fill(rs, item, added)` assigns the columns. Returns the number
// of rows added. The rows are matched to the items by `itemKey(item)` and `rowKey(rs)`,
// the whole key as text (FoldCase'd, as the store compares); the items' keys are
// distinct, and of several rows of one key the first in ID order is edited.
// The existing rows are found without a query per item:
//  - `walkBase`: one walk over every row of `base` (in ID order, read ahead in batches),
//    for a base that holds few rows more than the items;
//  - otherwise kLookUpItems items at a time, by one filter "base and ([C]='x' or
//    [C]='y' ...)" over one column (an IN list to the store: the column's index):
//    `narrow(item)` is the item's "[C]='x'" (items may share one).
template <class RS, class Item, class Narrow, class ItemKey, class RowKey, class Fill>
std::size_t EditOrAddEach(RS& rs, const std::string& base, bool walkBase, const std::vector<Item>& items,
                          Narrow narrow, ItemKey itemKey, RowKey rowKey, Fill fill) {
    std::size_t added = 0;
    const std::size_t chunk = walkBase ? std::max<std::size_t>(items.size(), 1) : kLookUpItems;
    for (std::size_t first = 0; first < items.size(); first += chunk) {
        const std::size_t last = std::min(items.size(), first + chunk);
        std::unordered_map<std::string, std::size_t> wanted;
        std::unordered_set<std::string> narrowed;
        std::string filter;
        for (std::size_t i = first; i < last; ++i) {
            wanted.emplace(itemKey(items[i]), i);
            if (walkBase) continue;
            std::string one = narrow(items[i]);
            if (narrowed.insert(one).second) filter += (filter.empty() ? "" : " or ") + one;
        }
        rs.m_strFilter = walkBase ? base : base + " and (" + filter + ")";
        rs.Requery();
        std::vector<bool> done(last - first, false);
        for (; !rs.IsEOF(); rs.MoveNext()) {
            const auto it = wanted.find(rowKey(rs));
            if (it == wanted.end() || done[it->second - first]) continue;
            done[it->second - first] = true;
            rs.Edit();
            fill(rs, items[it->second], false);
            rs.Update();
        }
        for (std::size_t i = first; i < last; ++i) {
            if (done[i - first]) continue;
            rs.AddNew();
            fill(rs, items[i], true);
            rs.Update();
            ++added;
        }
    }
    return added;
}

// The `limit` paths with the most bytes (of equal ones, the lower source), ordered by
// source; `leftOut` gets how many others there were. O(paths), whatever their number.
// For the IPv4 (PathTable, PathEntry) and the IPv6 paths (Ipv6PathTable, Ipv6PathEntry).
template <class Entry, class Table>
std::vector<Entry> PathsToStore(const Table& paths, std::size_t limit, std::size_t* leftOut) {
    std::vector<Entry> entries;
    entries.reserve(paths.Count());
    paths.ForEachUnordered([&](const Entry& e) { entries.push_back(e); });
    *leftOut = 0;
    if (entries.size() > limit) {
        const auto more = [](const Entry& a, const Entry& b) {
            return a.Bytes != b.Bytes ? a.Bytes > b.Bytes : a.Source < b.Source;
        };
        std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(limit),
                         entries.end(), more);
        *leftOut = entries.size() - limit;
        entries.resize(limit);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.Source < b.Source; });
    return entries;
}

}  // namespace

namespace {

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
    : clock_(clock), sinks_(sinks), store_(std::move(store)), policies_(clock, sinks.alert, sinks.violations) {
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
        if (e.Unreachable()) return StoreUnreachable(e);
        sinks_.messages.Notify(e.what(), LoadString(26));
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
        analyzer_->StartCapture(OperationOptions.AdapterIdx);

        const std::string start = analyzer_->RunStartTime().Format(DateTime::kListFormat);
        sinks_.hostList.StartTimeChanged(start);
        sinks_.hostList.ClockChanged(start);
        stepTime_ = analyzer_->RunStartTime();
        sinks_.notice.ShowTimedNotice(LoadString(92), kStartNoticeMs);
    } catch (const StoreError& e) {
        sinks_.messages.Notify(e.what(), LoadString(26));
    }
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
    try {
        if (!WriteWaiting()) {
            sinks_.messages.Notify(std::to_string(waitingSteps_.size()) + " statistics steps, " +
                                       std::to_string(waitingVisits_.size()) + " visit rows and " +
                                       std::to_string(waitingViolations_.size()) +
                                       " violation rows waiting for the store are lost at the end of the run: " +
                                       storeState_.reason,
                                   LoadString(26));
            waitingSteps_.clear();
            waitingVisits_.clear();
            waitingViolations_.clear();
        }
        statistic_.m_strFilter = "[BeginTime]=" + FilterDate(analyzer_->RunStartTime());
        statistic_.Requery();
        if (statistic_.GetRecordCount() != 0) {
            statistic_.Edit();
            statistic_.m_EndTime = clock_.NowDateTime();
            statistic_.Update();
        }
    } catch (const StoreError& e) {
        sinks_.messages.Notify(e.what(), LoadString(26));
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

void CMonitorEngine::SetCell(int row, int column, std::string text) {
    hostList_.SetCell(row, column, std::move(text));
}

void CMonitorEngine::StatisticsStep() {
    const DateTime now = clock_.NowDateTime();
    if (now.ToLocal().hour != stepTime_.ToLocal().hour) stepTime_ = now;

    // The copy and the reset of the step counters in one hold of the lock: a quiet
    // network's next step reads zeros, not this step's counters again, and nothing counted
    // after the copy is lost to a reset carried out later.
    HostTable hosts;
    analyzer_->TakeHostSteps(hosts);

    const uint32_t tick = clock_.TickCount();
    uint64_t t = static_cast<uint64_t>(static_cast<uint32_t>(tick - previousTick_) * 0.001);
    if (t == 0) t = 1;
    previousTick_ = tick;

    const DateTime runStart = analyzer_->RunStartTime();
    // A step within the run's first second would divide by 0; it counts as one second.
    int64_t R = now.SecondsSince(runStart);
    if (R < 1) R = 1;
    double usageSum = 0;
    const bool local = OperationOptions.bLocalMonitor != 0;

    WaitingStep step{runStart, stepTime_, now, {}, {}, {}};
    hosts.ForEach([&](uint32_t address, const HostTraffic& h) {
        if (!listStyleSet_) {
            sinks_.hostList.ExtendedStyleSet();
            listStyleSet_ = true;
        }

        StepRow rs;
        rs.ip = h.AddressText;
        rs.local = local;

        int row = hostList_.Find(h.AddressText);
        const bool appended = row < 0;
        if (appended) {
            const uint32_t hostOrder = ipv4::HostFromHeaderOrder(address);
            auto [it, inserted] = aliases_.try_emplace(hostOrder);
            row = hostList_.Append(h.AddressText, it->second);
        }

        int col = 2;
        if (local) {
            const uint64_t down = uint64_t{h.LocalTcp.StepDown} + h.LocalUdp.StepDown;
            const uint64_t up = uint64_t{h.LocalTcp.StepUp} + h.LocalUdp.StepUp;
            const double ld = down ? static_cast<double>(down / t) * 0.001 : 0.0;
            const double lu = up ? static_cast<double>(up / t) * 0.001 : 0.0;
            SetCell(row, col, Format("%0.1f KByte/s", ld));
            rs.curDown[0] = ld;
            if (ld > maxima_[0]) maxima_[0] = static_cast<uint32_t>(ld);
            SetCell(row, col + 1, Format("%0.1f KByte/s", lu));
            rs.curUp[0] = lu;
            if (lu > maxima_[1]) maxima_[1] = static_cast<uint32_t>(lu);
            policies_.Track(PolicyKind::Local, address, ld + lu);
            col += 2;
        }

        const double id = h.InternetTcp.StepDown * 0.001 / static_cast<double>(t);
        const uint64_t iuBytes = uint64_t{h.InternetTcp.StepUp} + h.InternetUdp.StepUp;
        const double iu = static_cast<double>(iuBytes / t) * 0.001;
        SetCell(row, col, Format("%0.2f KByte/s", id));
        rs.curDown[1] = id;
        if (id > maxima_[2]) maxima_[2] = static_cast<uint32_t>(id);
        SetCell(row, col + 1, Format("%0.1f KByte/s", iu));
        rs.curUp[1] = iu;
        if (iu > maxima_[3]) maxima_[3] = static_cast<uint32_t>(iu);
        for (int i = 0; i < 4; ++i) rs.maxima[i] = maxima_[i];
        policies_.Track(PolicyKind::Internet, address, id + iu);
        col += 2;

        const double td = static_cast<double>(t);
        if (local) {
            const double down = static_cast<double>(uint64_t{h.LocalTcp.StepDown} + h.LocalUdp.StepDown);
            const double up = static_cast<double>(uint64_t{h.LocalTcp.StepUp} + h.LocalUdp.StepUp);
            SetCell(row, col, Format("%d %%", static_cast<int>(down * 100 / bandwidth_[0] / td)));
            SetCell(row, col + 1, Format("%d %%", static_cast<int>(up * 100 / bandwidth_[1] / td)));
            col += 2;
        }
        {
            const double down = static_cast<double>(uint64_t{h.InternetTcp.StepDown} + h.InternetUdp.StepDown);
            const double up = static_cast<double>(uint64_t{h.InternetTcp.StepUp} + h.InternetUdp.StepUp);
            const double downUsage = down * 100 / bandwidth_[2] / td;
            usageSum += downUsage;
            SetCell(row, col, Format("%d %%", static_cast<int>(downUsage)));
            SetCell(row, col + 1, Format("%d %%", static_cast<int>(up * 100 / bandwidth_[3] / td)));
            col += 2;
        }

        const uint64_t localDown = h.LocalTcp.TotalDown + h.LocalUdp.TotalDown;
        const uint64_t localUp = h.LocalTcp.TotalUp + h.LocalUdp.TotalUp;
        const uint64_t netDown = h.InternetTcp.TotalDown + h.InternetUdp.TotalDown;
        const uint64_t netUp = h.InternetTcp.TotalUp + h.InternetUdp.TotalUp;
        // Accumulated volumes in MByte: two cells, and the Acc and Ave columns of the row.
        const auto volumes = [&](uint64_t down, uint64_t up, int which) {
            const double d = static_cast<double>(down) * 0.000001;
            const double u = static_cast<double>(up) * 0.000001;
            SetCell(row, col, Format("%0.1f MByte", d));
            SetCell(row, col + 1, Format("%0.1f MByte", u));
            rs.accDown[which] = d;
            rs.accUp[which] = u;
            col += 2;
        };
        if (local) volumes(localDown, localUp, 0);
        volumes(netDown, netUp, 1);
        const auto average = [&](uint64_t sum) {
            return sum ? static_cast<double>(sum / static_cast<uint64_t>(R)) * 0.00001 : 0.0;
        };
        if (local) {
            SetCell(row, col, Format("%.4f MByte", average(localDown + localUp)));
            col += 1;
        }
        SetCell(row, col, Format("%.4f MByte", average(netDown + netUp)));

        // The window hears of every row before any is written.
        const int usage = static_cast<int>(usageSum);
        sinks_.hostList.UsageChanged(usage, Format("%d %%", usage));
        if (appended) sinks_.hostList.RowAppended(row, hostList_.Rows()[static_cast<size_t>(row)]);
        else sinks_.hostList.RowChanged(row, hostList_.Rows()[static_cast<size_t>(row)]);
        step.rows.push_back(std::move(rs));
    });

    // Taking the paths empties the live table in the same hold of the lock, so bytes
    // counted between a copy and a separate clear request are not lost.
    PathTable paths;
    analyzer_->TakePathTable(paths);
    std::size_t leftOut = 0;
    const std::vector<PathEntry> kept = PathsToStore<PathEntry>(paths, kMaxPathsPerStep, &leftOut);
    for (const PathEntry& p : kept) {
        step.paths.push_back({ipv4::FormatHeaderOrder(p.Source), ipv4::FormatHeaderOrder(p.Destination),
                              static_cast<int64_t>(p.Bytes), {}});
    }
    // The IPv6 paths, as many again at most.
    Ipv6PathTable paths6;
    analyzer_->TakeIpv6PathTable(paths6);
    std::size_t leftOut6 = 0;
    const std::vector<Ipv6PathEntry> kept6 = PathsToStore<Ipv6PathEntry>(paths6, kMaxPathsPerStep, &leftOut6);
    for (const Ipv6PathEntry& p : kept6) {
        step.paths6.push_back({ipv6::Format(p.Source), ipv6::Format(p.Destination), static_cast<int64_t>(p.Bytes),
                               p.Host ? ipv4::FormatHeaderOrder(*p.Host) : std::string()});
    }
    waitingSteps_.push_back(std::move(step));
    WriteWaiting();
    if (leftOut + leftOut6 != 0) sinks_.hostList.PathsLeftOut(leftOut + leftOut6, kept.size() + kept6.size());
    sinks_.hostList.StepFinished();
}

void CMonitorEngine::WriteStep(WaitingStep& step) {
    // Each table's rows in one batch (one commit); a step written again after the store
    // failed part-way writes only the tables not yet committed, so no path's bytes are
    // added twice. On a server each table object has a session, served by a server process
    // of its own: the statistic rows are written on the step writer's thread beside the
    // paths, so that both sessions' work overlaps. The file takes one writer at a time:
    // one after the other.
    bool statisticsBeside = false;
    if (!(step.written & kStatisticsWritten)) {
        if (store_->TakesConcurrentWriters()) {
            if (!stepWriter_) stepWriter_ = std::make_unique<Worker>();
            stepWriter_->Start([this, &step] { WriteStatistics(step); });
            statisticsBeside = true;
        } else {
            WriteStatistics(step);
            step.written |= kStatisticsWritten;
        }
    }
    std::exception_ptr pathsFailed;
    try {
        WritePaths(step);
    } catch (...) {
        pathsFailed = std::current_exception();
    }
    if (statisticsBeside) {
        stepWriter_->Wait();
        step.written |= kStatisticsWritten;
    }
    if (pathsFailed) std::rethrow_exception(pathsFailed);
}

void CMonitorEngine::WriteStatistics(const WaitingStep& step) {
    if (step.rows.empty()) return;
    const std::string B = FilterDate(step.runStart);
    const std::string S = FilterDate(step.stepTime);
    CRecordset::WriteBatch batch(statistic_);
    // The hour's rows of the run: at most one per host of the range.
    EditOrAddEach(
        statistic_, "[BeginTime]=" + B + " and [StepTime]=" + S, true, step.rows,
        [](const StepRow& r) { return "[IP]=" + FilterQuote(r.ip); },
        [](const StepRow& r) { return FoldCase(r.ip); },
        [](const CRecordset_TrafficStatistic& rs) { return FoldCase(rs.m_IP); },
        [&](CRecordset_TrafficStatistic& rs, const StepRow& r, bool added) {
            if (added) {
                rs.m_BeginTime = step.runStart;
                rs.m_StepTime = step.stepTime;
            }
            rs.m_EndTime = step.now;
            rs.m_IP = r.ip;
            if (r.local) {
                rs.m_Local_CurDNSpeed = r.curDown[0];
                rs.m_Local_CurUPSpeed = r.curUp[0];
                rs.m_Local_AccDNBytes = rs.m_Local_AveDNBytes = r.accDown[0];
                rs.m_Local_AccUPBytes = rs.m_Local_AveUPBytes = r.accUp[0];
            }
            rs.m_Internet_CurDNSpeed = r.curDown[1];
            rs.m_Internet_CurUPSpeed = r.curUp[1];
            rs.m_Internet_AccDNBytes = rs.m_Internet_AveDNBytes = r.accDown[1];
            rs.m_Internet_AccUPBytes = rs.m_Internet_AveUPBytes = r.accUp[1];
            rs.m_Local_MaxDNSpeed = r.maxima[0];
            rs.m_Local_MaxUPSpeed = r.maxima[1];
            rs.m_Internet_MaxDNSpeed = r.maxima[2];
            rs.m_Internet_MaxUPSpeed = r.maxima[3];
        });
    batch.CommitNow();
}

void CMonitorEngine::WritePaths(WaitingStep& step) {
    const std::string B = FilterDate(step.runStart);
    const auto writePaths = [&](auto& table, const std::vector<StepPath>& paths, std::size_t& runRows) {
        if (paths.empty()) return;
        using Table = std::decay_t<decltype(table)>;
        CRecordset::WriteBatch batch(table);
        // The run's rows are walked while they are few beside the step's paths; a run
        // with many more (a flood of sources) is looked up by the steps' sources.
        const bool walk = runRows <= std::max<std::size_t>(kWalkRunPaths, 2 * paths.size());
        runRows += EditOrAddEach(
            table, "[BeginTime]=" + B, walk, paths,
            // A step has a path per source: its source finds the run's rows of it.
            [](const StepPath& p) { return "[SourceIP]=" + FilterQuote(p.source); },
            [](const StepPath& p) { return FoldCase(p.source) + '\n' + FoldCase(p.destination); },
            [](const Table& rs) { return FoldCase(rs.m_SourceIP) + '\n' + FoldCase(rs.m_DestinationIP); },
            [&](Table& rs, const StepPath& p, bool added) {
                if (added) {
                    rs.m_BeginTime = step.runStart;
                    rs.m_AccBytes = 0;
                    if constexpr (std::is_same_v<Table, CRecordset_TrafficPath6>) rs.m_HostIP = p.hostIp;
                }
                rs.m_SourceIP = p.source;
                rs.m_DestinationIP = p.destination;
                rs.m_AccBytes += p.bytes;
            });
        batch.CommitNow();
    };
    if (step.runStart != pathRowsRun_) {
        pathRowsRun_ = step.runStart;
        runPathRows_[0] = runPathRows_[1] = 0;
    }
    if (!(step.written & kPathsWritten)) {
        writePaths(path_, step.paths, runPathRows_[0]);
        step.written |= kPathsWritten;
    }
    if (!(step.written & kPaths6Written)) {
        writePaths(path6_, step.paths6, runPathRows_[1]);
        step.written |= kPaths6Written;
    }
}

void CMonitorEngine::WriteVisits(std::vector<VisitRow>& rows) {
    // The IPv4 rows into VisitSite, then the IPv6 ones into VisitSite6, one commit each;
    // the rows of a committed table leave `rows`, so that rows kept for later are not
    // written twice.
    const auto write = [&](auto& table, bool ipv6) {
        std::optional<CRecordset::WriteBatch> batch;
        for (const VisitRow& v : rows) {
            if (v.ipv6 != ipv6) continue;
            if (!batch) batch.emplace(table);
            table.AddNew();
            table.m_SourceIP = v.source;
            table.m_DestinationIP = v.destination;
            table.m_HostName = v.host;
            table.m_SubAddress = v.path;
            table.m_AccCount = v.count;
            table.m_VisitTime = v.time;
            table.m_BeginTime = v.runStart;
            if constexpr (std::is_same_v<std::decay_t<decltype(table)>, CRecordset_VisitSite6>) {
                table.m_HostIP = v.hostIp;
            }
            table.Update();
        }
        if (batch) batch->CommitNow();
        std::erase_if(rows, [ipv6](const VisitRow& v) { return v.ipv6 == ipv6; });
    };
    write(visit_, false);
    write(visit6_, true);
}

bool CMonitorEngine::WriteWaiting() {
    enum { kSteps, kVisits, kViolations } stage = kSteps;
    std::vector<VisitRow> visits;
    try {
        while (!waitingSteps_.empty()) {
            WriteStep(waitingSteps_.front());
            waitingSteps_.pop_front();
        }
        stage = kVisits;
        if (!waitingVisits_.empty()) {
            visits.assign(waitingVisits_.begin(), waitingVisits_.end());
            WriteVisits(visits);
            waitingVisits_.clear();
        }
        stage = kViolations;
        if (!waitingViolations_.empty()) {
            CRecordset::WriteBatch batch(violation_);
            for (const ViolationRow& row : waitingViolations_) CPolicyMonitor::WriteRow(violation_, row);
            batch.CommitNow();
            waitingViolations_.clear();
        }
    } catch (const StoreError& e) {
        if (e.Unreachable()) {
            if (stage == kVisits) waitingVisits_.assign(visits.begin(), visits.end());
            StoreUnreachable(e);
            return false;
        }
        // Any other fault ends that work as it always has: its rows are abandoned.
        if (stage == kSteps) waitingSteps_.pop_front();
        else if (stage == kVisits) waitingVisits_.clear();
        else waitingViolations_.clear();
        throw;
    }
    if (!storeState_.reachable) {
        storeState_.reachable = true;
        storeState_.waitingSteps = 0;
        sinks_.hostList.StoreStateChanged(storeState_);
    }
    return true;
}

void CMonitorEngine::StoreUnreachable(const StoreError& e) {
    if (storeState_.reachable) storeState_.since = clock_.NowDateTime();
    // Beyond an hour of waiting steps the oldest go, counted.
    while (waitingSteps_.size() > kMaxWaitingSteps) {
        waitingSteps_.pop_front();
        ++storeState_.droppedSteps;
    }
    storeState_.reachable = false;
    storeState_.waitingSteps = waitingSteps_.size();
    storeState_.reason = e.what();
    sinks_.hostList.StoreStateChanged(storeState_);
}

void CMonitorEngine::ClockTick() {
    sinks_.hostList.ClockChanged(clock_.NowDateTime().Format(DateTime::kListFormat));
}

void CMonitorEngine::PolicyCheck(PolicyKind kind) {
    policies_.Check(kind, [this](const ViolationRow& row) { StoreViolation(row); }, analyzer_->RunStartTime());
}

void CMonitorEngine::StoreViolation(const ViolationRow& row) {
    if (storeState_.reachable && waitingViolations_.empty()) {
        try {
            return CPolicyMonitor::WriteRow(violation_, row);
        } catch (const StoreError& e) {
            if (!e.Unreachable()) throw;
            StoreUnreachable(e);
        }
    }
    // The server is away: the row waits with the steps' rows.
    waitingViolations_.push_back(row);
    if (waitingViolations_.size() > kMaxWaitingViolations) {
        waitingViolations_.pop_front();
        ++storeState_.droppedViolations;
    }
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
    std::vector<VisitRow> rows;
    visits.ForEach([&](const VisitEntry& v) {
        rows.push_back({ipv4::FormatHeaderOrder(v.Record.Source), ipv4::FormatHeaderOrder(v.Record.Destination),
                        v.Record.HostName.substr(0, VisitRecord::kMaxText),
                        v.Record.RequestPath.substr(0, VisitRecord::kMaxText), static_cast<int32_t>(v.Count), now,
                        runStart, false, {}});
    });
    Ipv6VisitTable visits6;
    analyzer_->TakeIpv6VisitTable(visits6);
    visits6.ForEach([&](const Ipv6VisitEntry& v) {
        rows.push_back({ipv6::Format(v.Record.Source), ipv6::Format(v.Record.Destination),
                        v.Record.HostName.substr(0, VisitRecord::kMaxText),
                        v.Record.RequestPath.substr(0, VisitRecord::kMaxText), static_cast<int32_t>(v.Count), now,
                        runStart, true, v.Record.Host ? ipv4::FormatHeaderOrder(*v.Record.Host) : std::string()});
    });
    if (storeState_.reachable && waitingVisits_.empty()) return WriteVisitsNow(std::move(rows));
    // The server is away: the rows wait for it with the steps' rows.
    for (VisitRow& row : rows) {
        waitingVisits_.push_back(std::move(row));
        if (waitingVisits_.size() > kMaxWaitingVisits) {
            waitingVisits_.pop_front();
            ++storeState_.droppedVisits;
        }
    }
}

void CMonitorEngine::WriteVisitsNow(std::vector<VisitRow> rows) {
    try {
        WriteVisits(rows);
    } catch (const StoreError& e) {
        if (!e.Unreachable()) throw;
        waitingVisits_.assign(rows.begin(), rows.end());
        StoreUnreachable(e);
    }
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
