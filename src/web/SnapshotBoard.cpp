/*
 * Holds the latest published snapshot and a rolling window of per-host speeds behind one mutex and
 * condition variable. Publish writes both and wakes waiters; readers take the mutex only to copy.
 */
#include "web/SnapshotBoard.h"

#include <algorithm>

namespace ombrix {

void SnapshotBoard::Publish(std::shared_ptr<const WebSnapshot> snapshot) {
    // The light copy for the charts is made before the lock is taken.
    StepSpeeds speeds{snapshot->unixTime, {}};
    speeds.hosts.reserve(snapshot->hosts.size());
    for (const WebHost& h : snapshot->hosts) {
        speeds.hosts.push_back({h.address, {static_cast<float>(h.speed[0]), static_cast<float>(h.speed[1]),
                                            static_cast<float>(h.speed[2]), static_cast<float>(h.speed[3])}});
    }
    // Sorting the float copies by address lets Speeds find a host by binary search.
    std::sort(speeds.hosts.begin(), speeds.hosts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::shared_ptr<const WebSnapshot> old;
    {
        std::lock_guard lock(mutex_);
        // A step number not above the latest one means a new run, whose speeds must not join the
        // old chart.
        if (snapshot->step <= latest_->step) history_.clear();  // a new run
        old = std::move(latest_);  // freed outside the lock
        latest_ = std::move(snapshot);
        history_.push_back(std::move(speeds));
        // At most kChartSteps steps are kept, and the oldest is dropped first.
        if (history_.size() > kChartSteps) history_.pop_front();
    }
    changed_.notify_all();
}

std::shared_ptr<const WebSnapshot> SnapshotBoard::Latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::shared_ptr<const WebSnapshot> SnapshotBoard::WaitNewer(uint64_t seen, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Any different step wakes the waiter, including a lower one from a new run. On timeout, the
    // same snapshot comes back.
    changed_.wait_for(lock, timeout, [&] { return closed_ || latest_->step != seen; });
    return latest_;
}

std::vector<SpeedPoint> SnapshotBoard::Speeds(uint32_t address) const {
    std::vector<SpeedPoint> out;
    std::lock_guard lock(mutex_);
    for (const StepSpeeds& step : history_) {
        auto it = std::lower_bound(step.hosts.begin(), step.hosts.end(), address,
                                   [](const auto& entry, uint32_t a) { return entry.first < a; });
        // Steps without this host are skipped, so a chart's points can have gaps in time.
        if (it == step.hosts.end() || it->first != address) continue;
        out.push_back({step.unixTime, {it->second[0], it->second[1], it->second[2], it->second[3]}});
    }
    return out;
}

void SnapshotBoard::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

bool SnapshotBoard::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace ombrix
