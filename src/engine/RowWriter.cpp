#include "engine/RowWriter.h"

#include <map>
#include <optional>
#include <type_traits>

#include "engine/PolicyMonitor.h"
#include "engine/StepWriter.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

// The rows of a family that a batch committed before, though its answer was lost: those
// up to the batch's mark (a batch holds every waiting row of its time and the earlier).
void DropCommitted(CRecordset& table, std::vector<VisitRow>& rows, bool ipv6) {
    std::map<std::pair<double, double>, bool> committed;  // by run and time
    std::erase_if(rows, [&](const VisitRow& v) {
        if (v.ipv6 != ipv6) return false;
        const auto key = std::make_pair(v.runStart.Days(), v.time.Days());
        const auto it = committed.find(key);
        return it != committed.end() ? it->second
                                     : committed.emplace(key, table.StepCommitted(v.runStart, v.time)).first->second;
    });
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

void TableRowWriter::WriteViolation(const ViolationRow& row) { CPolicyMonitor::WriteRow(violation_, row); }

void TableRowWriter::WriteViolations(const std::deque<ViolationRow>& rows) {
    CRecordset::WriteBatch batch(violation_);
    for (const ViolationRow& row : rows) CPolicyMonitor::WriteRow(violation_, row);
    batch.CommitNow();
}

}  // namespace ombrix
