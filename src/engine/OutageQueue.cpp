/*
 * Holds the engine's step, visit and violation rows in three queues while the store cannot be
 * reached, and writes them back in order once it answers. Steps always pass through the queue,
 * while visit and violation rows skip it only when the store answers and none of their kind wait,
 * so no row overtakes an older one. WriteWaiting drains steps, then visits, then violations. An
 * unreachable error goes to StoreUnreachable, which records the outage and trims old steps. Any
 * other error drops the batch that met it and is rethrown.
 */
#include "engine/OutageQueue.h"

#include "common/Clock.h"
#include "engine/RowWriter.h"
#include "store/StoreError.h"

namespace ombrix {

// Queued first, so the new step lands behind any older one. WriteWaiting's false result is dropped
// here because StoreUnreachable has already recorded the outage.
void OutageQueue::AddStep(StepRows step) {
    steps_.push_back(std::move(step));
    WriteWaiting();
}

void OutageQueue::AddVisits(std::vector<VisitRow> rows) {
    // Any visit rows already waiting force new ones into the queue behind them.
    if (state_.reachable && visits_.empty()) return WriteVisitsNow(std::move(rows));
    for (VisitRow& row : rows) {
        visits_.push_back(std::move(row));
        // Trimmed one row at a time. With a limit of 100000, 99990 waiting and 20 arriving, the 10
        // oldest go and droppedVisits rises by 10.
        if (visits_.size() > limits_.visits) {
            visits_.pop_front();
            ++state_.droppedVisits;
        }
    }
}

void OutageQueue::WriteVisitsNow(std::vector<VisitRow> rows) {
    try {
        writer_.WriteVisits(rows);
    } catch (const StoreError& e) {
        // Only an unreachable store keeps the rows. With visits_ empty on entry, they become the
        // whole queue.
        if (!e.Unreachable()) throw;
        visits_.assign(rows.begin(), rows.end());
        StoreUnreachable(e);
    }
}

void OutageQueue::AddViolation(const ViolationRow& row) {
    if (state_.reachable && violations_.empty()) {
        try {
            return writer_.WriteViolation(row);
        } catch (const StoreError& e) {
            if (!e.Unreachable()) throw;
            // The row that failed falls through and is queued below.
            StoreUnreachable(e);
        }
    }
    violations_.push_back(row);
    if (violations_.size() > limits_.violations) {
        violations_.pop_front();
        ++state_.droppedViolations;
    }
}

bool OutageQueue::WriteWaiting() {
    // Tells the catch which kind was being written, so it knows what to keep or drop.
    enum { kSteps, kVisits, kViolations } stage = kSteps;
    std::vector<VisitRow> visits;
    try {
        while (!steps_.empty()) {
            writer_.WriteStep(steps_.front());
            // Popped only after its write returns, so a failed step stays at the front and is
            // retried first.
            steps_.pop_front();
        }
        stage = kVisits;
        if (!visits_.empty()) {
            visits.assign(visits_.begin(), visits_.end());
            writer_.WriteVisits(visits);
            visits_.clear();
        }
        stage = kViolations;
        if (!violations_.empty()) {
            writer_.WriteViolations(violations_);
            violations_.clear();
        }
    } catch (const StoreError& e) {
        if (e.Unreachable()) {
            // The visit rows of a table that was committed are not written again.
            if (stage == kVisits) visits_.assign(visits.begin(), visits.end());
            StoreUnreachable(e);
            return false;
        }
        // For a non-unreachable error, only the failing step is dropped, or else the whole visit
        // or violation batch.
        if (stage == kSteps) steps_.pop_front();
        else if (stage == kVisits) visits_.clear();
        else violations_.clear();
        throw;
    }
    // The outage ends here: the sink hears once. The dropped counts are kept.
    if (!state_.reachable) {
        state_.reachable = true;
        state_.waitingSteps = 0;
        hostList_.StoreStateChanged(state_);
    }
    return true;
}

void OutageQueue::StoreUnreachable(const StoreError& e) {
    // Set only on the change from reachable, so repeated failures keep the first failure's time.
    if (state_.reachable) state_.since = clock_.NowDateTime();
    // With a limit of 1200 and 1201 steps waiting, the oldest one is dropped and counted.
    while (steps_.size() > limits_.steps) {
        steps_.pop_front();
        ++state_.droppedSteps;
    }
    state_.reachable = false;
    state_.waitingSteps = steps_.size();
    state_.reason = e.what();
    hostList_.StoreStateChanged(state_);
}

Problem OutageQueue::DropAtEndOfRun() {
    // The counts are taken before the queues are cleared, and the reason is the last failure's.
    Problem lost(ProblemCode::RowsLostAtEnd,
                 {std::to_string(steps_.size()), std::to_string(visits_.size()), std::to_string(violations_.size())},
                 Cause::Other, state_.reason);
    steps_.clear();
    visits_.clear();
    violations_.clear();
    return lost;
}

}  // namespace ombrix
