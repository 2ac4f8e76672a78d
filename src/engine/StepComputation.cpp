/*
 * Turns one step's analyzer tables into host-list cells and store rows. ComputeHostSteps walks the
 * host table and, per host, fills cells through RowCells in a fixed order: speeds, usages,
 * volumes, then run averages. Because RowCells advances its column on every Put, that call order
 * decides which column each figure lands in. The run's maxima and the summed download usage carry
 * from host to host, so each host's HostChange sees the totals so far. PathRows keeps the heaviest
 * paths by bytes, and VisitRows caps the visit rows per host before building them.
 */
#include "engine/StepComputation.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "capture/HostTable.h"
#include "capture/Ipv6Tables.h"
#include "capture/PathTable.h"
#include "capture/VisitTable.h"
#include "common/Ipv4.h"
#include "common/Ipv6.h"
#include "engine/HostList.h"

namespace ombrix {
namespace {

template <class... A>
std::string Format(const char* format, A... args) {
    // snprintf cuts any longer text to 127 characters plus the terminator, so the formats here
    // must stay short.
    char text[128];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// One host's cells, set one after the other from column 2 on, each with the figure it
// shows in base units.
class RowCells {
public:
    RowCells(HostListModel& list, int row) : list_(list), row_(row) {}
    void Put(std::string text, int64_t figure) { list_.SetCell(row_, column_++, std::move(text), figure); }

private:
    HostListModel& list_;
    int row_;
    // Columns 0 and 1 hold the address and alias set by HostListModel::Append. Without local
    // monitoring the four local cells and the local average are skipped, so the internet cells
    // move left.
    int column_ = 2;
};

void PutPercent(RowCells& cells, int percent) { cells.Put(Format("%d %%", percent), percent); }

// The speed cells (KByte/s): local down and up (local monitoring), internet down and up.
// The upload speeds and the local ones divide the bytes by the seconds as integers before
// the factor; the internet download divides as floating point.
void PutSpeeds(const HostTraffic& h, const StepFigures& f, uint32_t (&maxima)[4], RowCells& cells, StepRow& rs,
               HostChange& change) {
    const uint64_t t = f.seconds;
    const auto raise = [&](int which, double speed) {
        // The maximum is stored truncated, so speeds 3.7 then 3.5 both leave it at 3 (3.5 > 3
        // still raises it to 3). It is never lowered.
        if (speed > maxima[which]) maxima[which] = static_cast<uint32_t>(speed);
    };
    if (f.local) {
        const uint64_t down = uint64_t{h.LocalTcp.StepDown} + h.LocalUdp.StepDown;
        const uint64_t up = uint64_t{h.LocalTcp.StepUp} + h.LocalUdp.StepUp;
        // The integer division truncates before scaling: 2,500 bytes over 2 seconds gives 1,250
        // B/s, shown as 1.25 KByte/s, with the figure 1250.
        const double ld = down ? static_cast<double>(down / t) * 0.001 : 0.0;
        const double lu = up ? static_cast<double>(up / t) * 0.001 : 0.0;
        cells.Put(Format("%0.1f KByte/s", ld), static_cast<int64_t>(down / t));
        rs.curDown[0] = ld;
        raise(0, ld);
        cells.Put(Format("%0.1f KByte/s", lu), static_cast<int64_t>(up / t));
        rs.curUp[0] = lu;
        raise(1, lu);
        // Left at 0 when local monitoring is off.
        change.localSpeed = ld + lu;
    }
    // Unlike the other speeds, nothing is truncated before the factor, which keeps the fraction
    // shown with two decimals.
    const double id = h.InternetTcp.StepDown * 0.001 / static_cast<double>(t);
    const uint64_t iuBytes = uint64_t{h.InternetTcp.StepUp} + h.InternetUdp.StepUp;
    const double iu = static_cast<double>(iuBytes / t) * 0.001;
    // Its figure is in whole bytes per second, as the other speeds'.
    cells.Put(Format("%0.2f KByte/s", id), static_cast<int64_t>(h.InternetTcp.StepDown / t));
    rs.curDown[1] = id;
    raise(2, id);
    cells.Put(Format("%0.1f KByte/s", iu), static_cast<int64_t>(iuBytes / t));
    rs.curUp[1] = iu;
    raise(3, iu);
    for (int i = 0; i < 4; ++i) rs.maxima[i] = maxima[i];
    change.internetSpeed = id + iu;
}

// The usage cells (percent of the bandwidth, UDP included); the internet download's
// usage is added to `usageSum`.
void PutUsages(const HostTraffic& h, const StepFigures& f, RowCells& cells, double& usageSum) {
    const double td = static_cast<double>(f.seconds);
    if (f.local) {
        const double down = static_cast<double>(uint64_t{h.LocalTcp.StepDown} + h.LocalUdp.StepDown);
        const double up = static_cast<double>(uint64_t{h.LocalTcp.StepUp} + h.LocalUdp.StepUp);
        // Percent is bytes × 100 / bandwidth / seconds. For example, 500,000 bytes over 2 s
        // against 1,250,000 B/s gives 20 %.
        PutPercent(cells, static_cast<int>(down * 100 / f.bandwidth[0] / td));
        PutPercent(cells, static_cast<int>(up * 100 / f.bandwidth[1] / td));
    }
    const double down = static_cast<double>(uint64_t{h.InternetTcp.StepDown} + h.InternetUdp.StepDown);
    const double up = static_cast<double>(uint64_t{h.InternetTcp.StepUp} + h.InternetUdp.StepUp);
    const double downUsage = down * 100 / f.bandwidth[2] / td;
    // The sum keeps the untruncated value, so the truncation happens only once per host, in
    // ComputeHostSteps.
    usageSum += downUsage;
    PutPercent(cells, static_cast<int>(downUsage));
    PutPercent(cells, static_cast<int>(up * 100 / f.bandwidth[3] / td));
}

// The accumulated volumes (MByte: two cells each, and the Acc and Ave columns of the row),
// then the averages per second of the run.
void PutVolumes(const HostTraffic& h, const StepFigures& f, RowCells& cells, StepRow& rs) {
    const uint64_t localDown = h.LocalTcp.TotalDown + h.LocalUdp.TotalDown;
    const uint64_t localUp = h.LocalTcp.TotalUp + h.LocalUdp.TotalUp;
    const uint64_t netDown = h.InternetTcp.TotalDown + h.InternetUdp.TotalDown;
    const uint64_t netUp = h.InternetTcp.TotalUp + h.InternetUdp.TotalUp;
    const auto volumes = [&](uint64_t down, uint64_t up, int which) {
        // MByte here is 10^6 bytes; the cell's figure stays in raw bytes for sorting.
        const double d = static_cast<double>(down) * 0.000001;
        const double u = static_cast<double>(up) * 0.000001;
        cells.Put(Format("%0.1f MByte", d), static_cast<int64_t>(down));
        cells.Put(Format("%0.1f MByte", u), static_cast<int64_t>(up));
        rs.accDown[which] = d;
        rs.accUp[which] = u;
    };
    if (f.local) volumes(localDown, localUp, 0);
    volumes(netDown, netUp, 1);
    // The cell shows the bytes per second of the run times 0.00001 as MByte; its figure is
    // the same amount in bytes.
    const auto average = [&](uint64_t sum) {
        // runSeconds is at least 1 (StepFigures), so the division is defined. For example,
        // 3,000,000 bytes over 60 s gives 50,000, shown as "0.5000 MByte" with the figure 500,000.
        const uint64_t perSecond = sum / static_cast<uint64_t>(f.runSeconds);
        cells.Put(Format("%.4f MByte", sum ? static_cast<double>(perSecond) * 0.00001 : 0.0),
                  static_cast<int64_t>(perSecond * 10));
    };
    if (f.local) average(localDown + localUp);
    average(netDown + netUp);
}

// The `limit` entries with the most bytes, ordered by source. For the IPv4 (PathTable,
// PathEntry) and the IPv6 paths (Ipv6PathTable, Ipv6PathEntry).
template <class Entry, class Table>
std::vector<Entry> Heaviest(const Table& paths, std::size_t limit, std::size_t& leftOut) {
    std::vector<Entry> entries;
    entries.reserve(paths.Count());
    paths.ForEachUnordered([&](const Entry& e) { entries.push_back(e); });
    leftOut = 0;
    // At or below the limit every entry is kept and only sorted by source.
    if (entries.size() > limit) {
        const auto more = [](const Entry& a, const Entry& b) {
            return a.Bytes != b.Bytes ? a.Bytes > b.Bytes : a.Source < b.Source;
        };
        // nth_element puts the `limit` heaviest in front in linear average time, without a full
        // sort. Ties go to the lower source, so the cut does not depend on the table's iteration
        // order.
        std::nth_element(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(limit),
                         entries.end(), more);
        // For example, 5 paths with a limit of 3 give leftOut 2.
        leftOut = entries.size() - limit;
        entries.resize(limit);
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.Source < b.Source; });
    return entries;
}

// Which of `entries` (in source order) a visit step writes: at most `perHost` per host
// (`hostOf`), those with the most hits, of equal ones the earlier. Adds the others to
// `leftOut`.
template <class Entry, class HostOf>
std::vector<bool> KeptVisits(const std::vector<const Entry*>& entries, HostOf hostOf, std::size_t perHost,
                             std::size_t& leftOut) {
    std::vector<bool> kept(entries.size(), true);
    std::unordered_map<uint64_t, std::vector<std::size_t>> byHost;
    // Indices are pushed in ascending order, so the `a < b` tie-break in `more` favours the entry
    // met earlier.
    for (std::size_t i = 0; i < entries.size(); ++i) byHost[hostOf(*entries[i])].push_back(i);
    const auto more = [&](std::size_t a, std::size_t b) {
        return entries[a]->Count != entries[b]->Count ? entries[a]->Count > entries[b]->Count : a < b;
    };
    for (auto& [host, indices] : byHost) {
        // A host within its quota keeps every row and adds nothing to leftOut.
        if (indices.size() <= perHost) continue;
        const auto bound = indices.begin() + static_cast<std::ptrdiff_t>(perHost);
        std::nth_element(indices.begin(), bound, indices.end(), more);
        for (auto it = bound; it != indices.end(); ++it) kept[*it] = false;
        // leftOut is only added to; VisitRows resets it once and then both tables add their
        // counts.
        leftOut += indices.size() - perHost;
    }
    return kept;
}

// IPv6 visits without a host share one key, above every IPv4 address.
uint64_t Ipv6VisitHost(const Ipv6VisitEntry& v) {
    // 1 << 32 lies above every 32-bit address, so this shared key cannot merge with a real host.
    return v.Record.Host ? uint64_t{*v.Record.Host} : uint64_t{1} << 32;
}

}  // namespace

HostSteps ComputeHostSteps(const HostTable& hosts, const StepFigures& figures, uint32_t (&maxima)[4],
                           HostListModel& list, std::unordered_map<uint32_t, std::string>& aliases) {
    HostSteps out;
    out.rows.reserve(hosts.Count());
    out.changes.reserve(hosts.Count());
    double usageSum = 0;
    hosts.ForEach([&](uint32_t address, const HostTraffic& h) {
        HostChange change;
        change.address = address;
        // A negative row means the address text is not in the list yet.
        change.row = list.Find(h.AddressText);
        change.appended = change.row < 0;
        if (change.appended) {
            // try_emplace inserts an empty alias for an unknown host, so aliases grows with every
            // new host. The key is the host-order address, while the host table's key is in header
            // order.
            auto [it, inserted] = aliases.try_emplace(ipv4::HostFromHeaderOrder(address));
            change.row = list.Append(h.AddressText, it->second);
        }
        StepRow rs;
        rs.ip = h.AddressText;
        rs.local = figures.local;
        RowCells cells(list, change.row);
        PutSpeeds(h, figures, maxima, cells, rs, change);
        PutUsages(h, figures, cells, usageSum);
        PutVolumes(h, figures, cells, rs);
        // This is the running total up to this host, truncated. For example, hosts at 30.6 % and
        // 45.7 % give 30, then 76.
        change.usage = static_cast<int>(usageSum);
        out.rows.push_back(std::move(rs));
        out.changes.push_back(change);
    });
    return out;
}

std::vector<StepPath> PathRows(const PathTable& paths, std::size_t limit, std::size_t& leftOut) {
    std::vector<StepPath> rows;
    for (const PathEntry& p : Heaviest<PathEntry>(paths, limit, leftOut)) {
        // IPv4 path rows have no separate host, so the last field stays empty.
        rows.push_back({ipv4::FormatHeaderOrder(p.Source), ipv4::FormatHeaderOrder(p.Destination),
                        static_cast<int64_t>(p.Bytes), {}});
    }
    return rows;
}

std::vector<StepPath> PathRows(const Ipv6PathTable& paths, std::size_t limit, std::size_t& leftOut) {
    std::vector<StepPath> rows;
    for (const Ipv6PathEntry& p : Heaviest<Ipv6PathEntry>(paths, limit, leftOut)) {
        rows.push_back({ipv6::Format(p.Source), ipv6::Format(p.Destination), static_cast<int64_t>(p.Bytes),
                        p.Host ? ipv4::FormatHeaderOrder(*p.Host) : std::string()});
    }
    return rows;
}

std::vector<VisitRow> VisitRows(const VisitTable& visits, const Ipv6VisitTable& visits6, DateTime now,
                                DateTime runStart, std::size_t perHost, std::size_t& leftOut) {
    // Reset here because both KeptVisits calls below accumulate into it.
    leftOut = 0;
    std::vector<VisitRow> rows;
    std::vector<const VisitEntry*> entries;
    visits.ForEach([&](const VisitEntry& v) { entries.push_back(&v); });
    const std::vector<bool> kept = KeptVisits(entries, [](const VisitEntry& v) { return uint64_t{v.Record.Source}; },
                                              perHost, leftOut);
    // Rows keep the visit table's iteration order; kept only filters it.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!kept[i]) continue;
        const VisitEntry& v = *entries[i];
        // The texts are cut to kMaxText with substr, so longer names are stored truncated. Every
        // row of the step gets the same `now` as its time.
        rows.push_back({ipv4::FormatHeaderOrder(v.Record.Source), ipv4::FormatHeaderOrder(v.Record.Destination),
                        v.Record.HostName.substr(0, VisitRecord::kMaxText),
                        v.Record.RequestPath.substr(0, VisitRecord::kMaxText), static_cast<int32_t>(v.Count), now,
                        runStart, false, {}});
    }
    std::vector<const Ipv6VisitEntry*> entries6;
    visits6.ForEach([&](const Ipv6VisitEntry& v) { entries6.push_back(&v); });
    const std::vector<bool> kept6 = KeptVisits(entries6, [](const Ipv6VisitEntry& v) { return Ipv6VisitHost(v); },
                                               perHost, leftOut);
    for (std::size_t i = 0; i < entries6.size(); ++i) {
        if (!kept6[i]) continue;
        const Ipv6VisitEntry& v = *entries6[i];
        rows.push_back({ipv6::Format(v.Record.Source), ipv6::Format(v.Record.Destination),
                        v.Record.HostName.substr(0, VisitRecord::kMaxText),
                        v.Record.RequestPath.substr(0, VisitRecord::kMaxText), static_cast<int32_t>(v.Count), now,
                        runStart, true, v.Record.Host ? ipv4::FormatHeaderOrder(*v.Record.Host) : std::string()});
    }
    return rows;
}

}  // namespace ombrix
