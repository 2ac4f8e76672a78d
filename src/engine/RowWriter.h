#pragma once
// RowWriter: what the engine's rows are written through: the statistics steps', the visit
// steps' and the policy checks'. TableRowWriter writes them into the engine's table
// objects; tests of the outage queue put their own in its place.
//
// Thread: the caller's (the engine's UI thread), one call at a time.
// Errors: every call throws StoreError; Unreachable() says the store's server could not
// be reached, and the rows may be written again later.

#include <deque>
#include <vector>

#include "engine/EngineRows.h"

namespace ombrix {

class CRecordset_ViolationLog;
class CRecordset_VisitSite;
class CRecordset_VisitSite6;
class StepWriter;
struct ViolationRow;

class RowWriter {
public:
    virtual ~RowWriter() = default;
    // The tables of the step not yet committed; each committed one is marked in
    // step.committed, also when a later one fails (StepWriter).
    virtual void WriteStep(StepRows& step) = 0;
    // The IPv4 rows into VisitSite, then the IPv6 ones into VisitSite6, one commit each;
    // the rows of a committed table leave `rows`, so that the rows kept for later are not
    // written twice. `rows` hold the waiting rows in the order of their time.
    virtual void WriteVisits(std::vector<VisitRow>& rows) = 0;
    // One row on its own (a check's row while nothing waits).
    virtual void WriteViolation(const ViolationRow& row) = 0;
    // Rows that waited, in one commit; in the order of their alarm time.
    virtual void WriteViolations(const std::deque<ViolationRow>& rows) = 0;
};

// Ownership: the step writer and the table objects are the caller's; they must be open
// and outlive this object.
class TableRowWriter final : public RowWriter {
public:
    TableRowWriter(StepWriter& steps, CRecordset_VisitSite& visit, CRecordset_VisitSite6& visit6,
                   CRecordset_ViolationLog& violation)
        : steps_(steps), visit_(visit), visit6_(visit6), violation_(violation) {}

    void WriteStep(StepRows& step) override;
    void WriteVisits(std::vector<VisitRow>& rows) override;
    void WriteViolation(const ViolationRow& row) override;
    void WriteViolations(const std::deque<ViolationRow>& rows) override;

private:
    StepWriter& steps_;
    CRecordset_VisitSite& visit_;
    CRecordset_VisitSite6& visit6_;
    CRecordset_ViolationLog& violation_;
    // A visit batch (VisitSite, VisitSite6) was begun and not known to be committed: its
    // commit's answer may have been lost, so the rows written again are first looked up
    // by the batch's mark (CRecordset::StepCommitted).
    bool visitsBegun_[2] = {false, false};
    bool violationsBegun_ = false;  // the same for ViolationLog
};

}  // namespace ombrix
