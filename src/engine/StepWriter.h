#pragma once
// StepWriter: writes a statistics step's rows (StepRows) into the engine's TrafficStatistic,
// TrafficPath and TrafficPath6 table objects. Each table's rows go in one batch (one
// commit); a step written again after the store failed part-way writes only the tables
// not yet committed (StepRows::committed), so that no path's bytes are added twice. Each
// batch carries the step's mark (CRecordset::MarkStepCommitted); a table whose commit's
// answer was lost is found committed by its mark and not written again.
// On a store that takes concurrent writers (StoreBackend::TakesConcurrentWriters) the
// statistic rows are written on the writer's worker thread, beside the path rows, and
// waited for before Write returns; on the file, and on a server (whose table objects
// share one writer session), one after the other.
//
// Thread: Write from one thread at a time (the engine's UI thread). The TrafficStatistic
// object is used on the worker, and only while Write runs; the path objects on the
// caller's thread. The worker starts with the first step written beside and ends with the
// writer.
// Ownership: the store and the table objects are the caller's; they must be open and
// outlive the writer.
// Errors: Write throws StoreError; with the statistics beside the paths, the statistics'
// error is the one thrown when both fail.

#include <cstddef>
#include <memory>

#include "common/DateTime.h"
#include "engine/EngineRows.h"

namespace ombrix {

class CRecordset_TrafficPath;
class CRecordset_TrafficPath6;
class CRecordset_TrafficStatistic;
class StoreBackend;
class Worker;

class StepWriter {
public:
    StepWriter(const StoreBackend& store, CRecordset_TrafficStatistic& statistic, CRecordset_TrafficPath& path,
               CRecordset_TrafficPath6& path6);
    ~StepWriter();
    StepWriter(const StepWriter&) = delete;
    StepWriter& operator=(const StepWriter&) = delete;

    // Writes the tables of `step` not yet committed and marks each one committed, also
    // when a later one fails.
    void Write(StepRows& step);

private:
    void WriteStatistics(const StepRows& step, bool retry);
    void WritePaths(StepRows& step);

    const StoreBackend& store_;
    CRecordset_TrafficStatistic& statistic_;
    CRecordset_TrafficPath& path_;
    CRecordset_TrafficPath6& path6_;
    // The path rows (TrafficPath, TrafficPath6) added for the run that began at
    // pathRowsRun_: a step walks a run's rows while they are few.
    DateTime pathRowsRun_;
    std::size_t runPathRows_[2] = {0, 0};
    // Last: it ends before anything its job uses.
    std::unique_ptr<Worker> worker_;
};

}  // namespace ombrix
