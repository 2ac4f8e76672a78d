#include "engine/RowWriter.h"

#include <optional>
#include <type_traits>

#include "engine/PolicyMonitor.h"
#include "engine/StepWriter.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

// The rows of one family (`ipv6` or not) into `table`, in one commit, then out of `rows`.
template <class Table>
void WriteVisitRows(Table& table, std::vector<VisitRow>& rows, bool ipv6) {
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
        if constexpr (std::is_same_v<Table, CRecordset_VisitSite6>) table.m_HostIP = v.hostIp;
        table.Update();
    }
    if (batch) batch->CommitNow();
    std::erase_if(rows, [ipv6](const VisitRow& v) { return v.ipv6 == ipv6; });
}

}  // namespace

void TableRowWriter::WriteStep(StepRows& step) { steps_.Write(step); }

void TableRowWriter::WriteVisits(std::vector<VisitRow>& rows) {
    WriteVisitRows(visit_, rows, false);
    WriteVisitRows(visit6_, rows, true);
}

void TableRowWriter::WriteViolation(const ViolationRow& row) { CPolicyMonitor::WriteRow(violation_, row); }

void TableRowWriter::WriteViolations(const std::deque<ViolationRow>& rows) {
    CRecordset::WriteBatch batch(violation_);
    for (const ViolationRow& row : rows) CPolicyMonitor::WriteRow(violation_, row);
    batch.CommitNow();
}

}  // namespace ombrix
