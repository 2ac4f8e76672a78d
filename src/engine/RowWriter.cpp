#include "engine/RowWriter.h"

#include <map>
#include <optional>
#include <type_traits>

#include "engine/PolicyMonitor.h"
#include "engine/StepWriter.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

// Whether a row of a run and time was committed by an earlier batch of `table` whose answer
// was lost: covered by the table's mark (a batch holds every waiting row of its time and
// the earlier ones). The store is asked once per run and time.
class MarkLookup {
public:
    explicit MarkLookup(CRecordset& table) : table_(table) {}
    bool Covered(DateTime run, DateTime time) {
        const auto key = std::make_pair(run.Days(), time.Days());
        const auto it = known_.find(key);
        return it != known_.end() ? it->second : known_.emplace(key, table_.StepCommitted(run, time)).first->second;
    }

private:
    CRecordset& table_;
    std::map<std::pair<double, double>, bool> known_;
};

void DropCommitted(CRecordset& table, std::vector<VisitRow>& rows, bool ipv6) {
    MarkLookup marks(table);
    std::erase_if(rows, [&](const VisitRow& v) { return v.ipv6 == ipv6 && marks.Covered(v.runStart, v.time); });
}

// The rows of one family (`ipv6` or not) into `table`, in one commit with the mark of its
// last row's time, then out of `rows`. `begun`: a write of the family was begun and is
// not known to be committed.
template <class Table>
void WriteVisitRows(Table& table, std::vector<VisitRow>& rows, bool ipv6, bool& begun) {
    if (begun) DropCommitted(table, rows, ipv6);
    begun = true;
    std::optional<CRecordset::WriteBatch> batch;
    const VisitRow* last = nullptr;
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
        if constexpr (std::is_same_v<Table, CRecordset_VisitSite6>) table.m_HostIP = v.hostIp;
        table.Update();
        last = &v;
    }
    if (batch) {
        table.MarkStepCommitted(last->runStart, last->time);
        batch->CommitNow();
    }
    begun = false;
    std::erase_if(rows, [ipv6](const VisitRow& v) { return v.ipv6 == ipv6; });
}

}  // namespace

void TableRowWriter::WriteStep(StepRows& step) { steps_.Write(step); }

void TableRowWriter::WriteVisits(std::vector<VisitRow>& rows) {
    WriteVisitRows(visit_, rows, false, visitsBegun_[0]);
    WriteVisitRows(visit6_, rows, true, visitsBegun_[1]);
}

void TableRowWriter::WriteViolation(const ViolationRow& row) { WriteViolations({row}); }

// One batch with the mark of its last row's alarm time, as the visit rows.
void TableRowWriter::WriteViolations(const std::deque<ViolationRow>& rows) {
    MarkLookup marks(violation_);
    const bool retry = violationsBegun_;
    violationsBegun_ = true;
    CRecordset::WriteBatch batch(violation_);
    const ViolationRow* last = nullptr;
    for (const ViolationRow& row : rows) {
        if (retry && marks.Covered(row.beginTime, row.alarmTime)) continue;
        CPolicyMonitor::WriteRow(violation_, row);
        last = &row;
    }
    if (last) violation_.MarkStepCommitted(last->beginTime, last->alarmTime);
    batch.CommitNow();
    violationsBegun_ = false;
}

}  // namespace ombrix
