/*
 * Turns the engine's state after a step into a WebSnapshot handed out as a const shared pointer.
 * Build copies the run counters and store state. AddHosts copies the host list rows and matches
 * each row to the analyzer's traffic counters by address text. MeasureSpeeds then derives each
 * host's rates from the previous snapshot. The builder keeps that previous snapshot and the
 * running left-out totals between calls, and resets them when the run start changes, so step
 * numbers and speeds count from each run's start.
 */
#include "web/SnapshotBuilder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "capture/HostTable.h"
#include "common/DateTime.h"
#include "common/Ipv4.h"
#include "engine/MonitorEngine.h"
#include "store/Options.h"

namespace ombrix {

const WebHost* WebSnapshot::Find(uint32_t address) const {
    // A linear scan that returns the first host with this address.
    for (const WebHost& h : hosts) {
        if (h.address == address) return &h;
    }
    return nullptr;
}

std::string IsoLocal(int64_t unixSeconds) {
    // Local time without an offset; UtcOffset gives the offset separately.
    return DateTime::FromUnix(static_cast<std::time_t>(unixSeconds)).Format("%Y-%m-%dT%H:%M:%S");
}

std::string UtcOffset(int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_gmtoff is in seconds east of UTC. For example, -12600 is -210 minutes, printed as -03:30
    // once the sign is taken and the value made positive.
    long offset = local.tm_gmtoff / 60;
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char text[32];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", sign, offset / 60, offset % 60);
    return text;
}

namespace {

void CopyCounters(const HostTraffic& t, WebHost& h) {
    h.localTcpUp = t.LocalTcp.TotalUp;
    h.localTcpDown = t.LocalTcp.TotalDown;
    h.localUdpUp = t.LocalUdp.TotalUp;
    h.localUdpDown = t.LocalUdp.TotalDown;
    h.internetTcpUp = t.InternetTcp.TotalUp;
    h.internetTcpDown = t.InternetTcp.TotalDown;
    h.internetUdpUp = t.InternetUdp.TotalUp;
    h.internetUdpDown = t.InternetUdp.TotalDown;
}

// Bytes per second since the previous snapshot of the same run; the first step of a host
// counts from the run's start.
void MeasureSpeeds(const WebHost* before, double seconds, int64_t now, WebHost& h) {
    const WebHost zero;
    const WebHost& b = before ? *before : zero;
    auto rate = [seconds](uint64_t now_, uint64_t then) {
        // A counter smaller than before gives 0 rather than a wrapped huge rate. For example,
        // local down going from 6000 to 12000 bytes over 3 seconds is 2000 bytes per second.
        return now_ >= then ? static_cast<double>(now_ - then) / seconds : 0.0;
    };
    h.speed[0] = rate(h.localTcpDown + h.localUdpDown, b.localTcpDown + b.localUdpDown);
    h.speed[1] = rate(h.localTcpUp + h.localUdpUp, b.localTcpUp + b.localUdpUp);
    h.speed[2] = rate(h.internetTcpDown + h.internetUdpDown, b.internetTcpDown + b.internetUdpDown);
    h.speed[3] = rate(h.internetTcpUp + h.internetUdpUp, b.internetTcpUp + b.internetUdpUp);
    // A host keeps its previous lastActive while its total is unchanged, and a host new to the
    // snapshot counts as active now.
    h.lastActive = (before && h.TotalBytes() == before->TotalBytes()) ? before->lastActive : now;
}

WebStoreState StoreOf(const HostListSink::StoreState& s) {
    WebStoreState out;
    out.reachable = s.reachable;
    // since is filled only while the store is unreachable and its time is known.
    if (!s.reachable && !s.since.IsNull()) out.since = s.since.Format("%Y-%m-%dT%H:%M:%S");
    out.waitingSteps = s.waitingSteps;
    out.droppedSteps = s.droppedSteps;
    out.droppedVisits = s.droppedVisits;
    out.droppedViolations = s.droppedViolations;
    out.reason = s.reason;
    return out;
}

}  // namespace

void SnapshotBuilder::AddHosts(CMonitorEngine& engine, WebSnapshot& out) const {
    HostTable hosts;
    engine.Analyzer().CopyHostTable(hosts);
    std::unordered_map<std::string, const HostTraffic*> byText;
    // byText points into hosts, which lives until the function returns. A repeated address text
    // keeps its first entry.
    hosts.ForEach([&byText](uint32_t, const HostTraffic& t) { byText.emplace(t.AddressText, &t); });
    for (const HostListColumn& c : engine.HostList().Columns()) out.columns.push_back({c.stringId, c.header});
    out.hosts.reserve(engine.HostList().Rows().size());
    for (const std::vector<std::string>& row : engine.HostList().Rows()) {
        // Column 0 of a row is the address text and column 1 the alias; empty rows are skipped.
        if (row.empty()) continue;
        WebHost h;
        h.text = row[0];
        h.alias = row.size() > 1 ? row[1] : std::string();
        h.cells = row;
        if (const auto address = ipv4::ParseDotted(h.text)) h.address = *address;
        // A row without a matching traffic entry keeps a default WebHost's counters.
        if (auto it = byText.find(h.text); it != byText.end()) CopyCounters(*it->second, h);
        out.hosts.push_back(std::move(h));
    }
}

std::shared_ptr<const WebSnapshot> SnapshotBuilder::Build(CMonitorEngine& engine, const StepExtras& extras,
                                                          int64_t nowUnix) {
    auto out = std::make_shared<WebSnapshot>();
    const int64_t runStart = engine.RunStart().ToUnix();
    if (runStart != runStartUnix_) {  // a new run: counts start again
        previous_.reset();
        pathsLeftOutTotal_ = 0;
        visitsLeftOutTotal_ = 0;
        runStartUnix_ = runStart;
    }
    // Steps count from 1 in each run.
    out->step = previous_ ? previous_->step + 1 : 1;
    out->unixTime = nowUnix;
    out->time = IsoLocal(nowUnix);
    out->utcOffset = UtcOffset(nowUnix);
    out->runStart = IsoLocal(runStart);
    out->localMonitoring = OperationOptions.bLocalMonitor != 0;
    out->usage = extras.usage;
    out->stepSeconds = engine.LastStepSeconds();
    out->droppedFrames = extras.droppedFrames;
    out->suspectFrames = engine.Analyzer().SuspectFrames();
    out->frames = engine.Analyzer().Frames();
    out->pathsLeftOut = extras.pathsLeftOut;
    pathsLeftOutTotal_ += extras.pathsLeftOut;
    out->pathsLeftOutTotal = pathsLeftOutTotal_;
    out->visitsLeftOut = extras.visitsLeftOut;
    visitsLeftOutTotal_ += extras.visitsLeftOut;
    out->visitsLeftOutTotal = visitsLeftOutTotal_;
    out->store = StoreOf(engine.StoreState());
    for (int i = 0; i < 6; ++i) {
        out->categoryDown[static_cast<size_t>(i)] = engine.Analyzer().RunDown().Get(static_cast<Category>(i));
        out->categoryUp[static_cast<size_t>(i)] = engine.Analyzer().RunUp().Get(static_cast<Category>(i));
    }
    AddHosts(engine, *out);
    // At least one second, so the rates never divide by zero. For example, a previous snapshot at
    // 1000 and now 1003 gives 3, and two builds in one second give 1. The first build of a run
    // measures from the run's start.
    const double seconds = previous_ ? static_cast<double>(std::max<int64_t>(1, nowUnix - previous_->unixTime))
                                     : static_cast<double>(std::max<int64_t>(1, nowUnix - runStart));
    std::unordered_map<uint32_t, const WebHost*> before;  // one look-up per host, not a scan
    if (previous_) {
        // emplace keeps only the first host of each address when several share one.
        for (const WebHost& h : previous_->hosts) before.emplace(h.address, &h);
    }
    for (WebHost& h : out->hosts) {
        const auto it = before.find(h.address);
        MeasureSpeeds(it != before.end() ? it->second : nullptr, seconds, nowUnix, h);
    }
    // Kept for the next call's speeds and step number.
    previous_ = out;
    return out;
}

}  // namespace ombrix
