#pragma once
// OutageQueue: the engine's rows that wait in memory while the store's server cannot be
// reached (the statistics steps', the visit steps' and the policy checks'), and the
// store's state that the host list and the tray show. What waits is written through a
// RowWriter, oldest first, at the next step once the store answers again. At most
// `Limits::steps` steps, `Limits::visits` visit rows and `Limits::violations` violation
// rows wait; beyond that the oldest are dropped and counted in the state.
//
// Thread: UI thread only.
// Ownership: the writer, the clock and the sink are the caller's and outlive the queue.
// Errors: an unreachable store is kept here (the rows wait, StoreStateChanged says so);
// any other StoreError ends the work that met it as it always has (its rows are
// dropped) and is thrown.

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "common/Problem.h"
#include "engine/EngineRows.h"
#include "engine/PolicyMonitor.h"
#include "engine/Sinks.h"

namespace ombrix {

class Clock;
class RowWriter;
class StoreError;

class OutageQueue {
public:
    struct Limits {
        std::size_t steps;
        std::size_t visits;
        std::size_t violations;
    };
    OutageQueue(RowWriter& writer, const Clock& clock, HostListSink& hostList, Limits limits)
        : writer_(writer), clock_(clock), hostList_(hostList), limits_(limits) {}

    // The step waits behind the steps before it; then everything waiting is written.
    void AddStep(StepRows step);
    // A visit step's rows, and a check's violation row: written at once while the store
    // answers and nothing of their kind waits; otherwise they wait.
    void AddVisits(std::vector<VisitRow> rows);
    void AddViolation(const ViolationRow& row);
    // Writes what waits, oldest first: the steps, then the visit rows, then the violation
    // rows. False when the store is (still) away; the host list hears when it is back.
    bool WriteWaiting();
    // The store could not be reached: the state says since when and why, and the oldest
    // steps beyond the limit are dropped and counted.
    void StoreUnreachable(const StoreError& e);
    // At the end of a run whose store is still away: everything waiting is dropped; what
    // was lost (RowsLostAtEnd: steps, visit rows, violation rows, why).
    Problem DropAtEndOfRun();

    const HostListSink::StoreState& State() const { return state_; }

private:
    void WriteVisitsNow(std::vector<VisitRow> rows);

    RowWriter& writer_;
    const Clock& clock_;
    HostListSink& hostList_;
    const Limits limits_;
    std::deque<StepRows> steps_;
    std::deque<VisitRow> visits_;
    std::deque<ViolationRow> violations_;
    HostListSink::StoreState state_;
};

}  // namespace ombrix
