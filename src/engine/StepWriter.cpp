#include "engine/StepWriter.h"

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/Worker.h"
#include "store/Filter.h"
#include "store/StoreBackend.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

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

// Marks the write of the table `bit` as begun: whether one was begun before and did not
// end known to be committed (its rows are then first looked up by their mark).
bool BeginWrite(StepRows& step, unsigned bit) {
    const bool retry = (step.attempted & bit) != 0;
    step.attempted |= bit;
    return retry;
}

// Whether `table`'s rows of `step` are to be left out: a write of them was begun before
// and did not end known to be committed, and the store holds its mark (the commit's answer
// was lost). Marks the write as begun.
bool CommittedEarlier(CRecordset& table, StepRows& step, unsigned bit) {
    return BeginWrite(step, bit) && table.StepCommitted(step.runStart, step.now);
}

// The row's columns from the step's values; the local ones only under local monitoring.
void FillStatistic(CRecordset_TrafficStatistic& rs, const StepRows& step, const StepRow& r, bool added) {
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
}

// Adds the step's bytes to the run's row of each path (TrafficPath or TrafficPath6), in
// one batch; `runRows` counts the run's rows.
template <class Table>
void WritePathRows(Table& table, const StepRows& step, const std::vector<StepPath>& paths, std::size_t& runRows) {
    if (paths.empty()) return;
    CRecordset::WriteBatch batch(table);
    // The run's rows are walked while they are few beside the step's paths; a run with
    // many more (a flood of sources) is looked up by the steps' sources.
    const bool walk = runRows <= std::max<std::size_t>(kWalkRunPaths, 2 * paths.size());
    runRows += EditOrAddEach(
        table, "[BeginTime]=" + FilterDate(step.runStart), walk, paths,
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
    table.MarkStepCommitted(step.runStart, step.now);
    batch.CommitNow();
}

}  // namespace

StepWriter::StepWriter(const StoreBackend& store, CRecordset_TrafficStatistic& statistic,
                       CRecordset_TrafficPath& path, CRecordset_TrafficPath6& path6)
    : store_(store), statistic_(statistic), path_(path), path6_(path6) {}

StepWriter::~StepWriter() = default;

void StepWriter::Write(StepRows& step) {
    // On a store whose table objects write side by side (each on a connection of its
    // own), the statistic rows beside the paths make both connections' work overlap. The
    // file, and a server's one writer session, take one writer at a time.
    bool statisticsBeside = false;
    if (!(step.committed & StepRows::kStatistics)) {
        // Read here: the worker must not share the flags the paths change meanwhile.
        const bool retry = BeginWrite(step, StepRows::kStatistics);
        if (store_.TakesConcurrentWriters()) {
            if (!worker_) worker_ = std::make_unique<Worker>();
            worker_->Start([this, &step, retry] { WriteStatistics(step, retry); });
            statisticsBeside = true;
        } else {
            WriteStatistics(step, retry);
            step.committed |= StepRows::kStatistics;
        }
    }
    std::exception_ptr pathsFailed;
    try {
        WritePaths(step);
    } catch (...) {
        pathsFailed = std::current_exception();
    }
    if (statisticsBeside) {
        worker_->Wait();
        step.committed |= StepRows::kStatistics;
    }
    if (pathsFailed) std::rethrow_exception(pathsFailed);
}

void StepWriter::WriteStatistics(const StepRows& step, bool retry) {
    if (step.rows.empty()) return;
    if (retry && statistic_.StepCommitted(step.runStart, step.now)) return;
    const std::string B = FilterDate(step.runStart);
    const std::string S = FilterDate(step.stepTime);
    CRecordset::WriteBatch batch(statistic_);
    // The hour's rows of the run: at most one per host of the range.
    EditOrAddEach(
        statistic_, "[BeginTime]=" + B + " and [StepTime]=" + S, true, step.rows,
        [](const StepRow& r) { return "[IP]=" + FilterQuote(r.ip); },
        [](const StepRow& r) { return FoldCase(r.ip); },
        [](const CRecordset_TrafficStatistic& rs) { return FoldCase(rs.m_IP); },
        [&](CRecordset_TrafficStatistic& rs, const StepRow& r, bool added) { FillStatistic(rs, step, r, added); });
    statistic_.MarkStepCommitted(step.runStart, step.now);
    batch.CommitNow();
}

void StepWriter::WritePaths(StepRows& step) {
    if (step.runStart != pathRowsRun_) {
        pathRowsRun_ = step.runStart;
        runPathRows_[0] = runPathRows_[1] = 0;
    }
    if (!(step.committed & StepRows::kPaths)) {
        if (!CommittedEarlier(path_, step, StepRows::kPaths)) WritePathRows(path_, step, step.paths, runPathRows_[0]);
        step.committed |= StepRows::kPaths;
    }
    if (!(step.committed & StepRows::kPaths6)) {
        if (!CommittedEarlier(path6_, step, StepRows::kPaths6)) {
            WritePathRows(path6_, step, step.paths6, runPathRows_[1]);
        }
        step.committed |= StepRows::kPaths6;
    }
}

}  // namespace ombrix
