#pragma once
// Where the UI thread hands each step's snapshot to the web server's threads: the latest
// one, and the hosts' speeds of the last steps for the host pages' charts. Publishing
// swaps a pointer under a short lock; readers copy the pointer and read without a lock.
// Event streams wait here for the next step.
//
// Thread: any.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "web/WebSnapshot.h"

namespace ombrix {

// One point of a host's speed chart.
struct SpeedPoint {
    int64_t unixTime = 0;
    std::array<double, 4> speed{};  // local down, local up, internet down, internet up
};

class SnapshotBoard {
public:
    // Steps kept for the charts: ten minutes of 3-second steps.
    static constexpr std::size_t kChartSteps = 200;

    void Publish(std::shared_ptr<const WebSnapshot> snapshot);
    // The latest snapshot; never null (an empty one before the first step).
    std::shared_ptr<const WebSnapshot> Latest() const;
    // Waits until a snapshot newer than step `seen` is published, `timeout` passes or
    // Close is called; returns the latest.
    std::shared_ptr<const WebSnapshot> WaitNewer(uint64_t seen, std::chrono::milliseconds timeout) const;
    // The speeds of `address` (host order) over the kept steps, oldest first.
    std::vector<SpeedPoint> Speeds(uint32_t address) const;
    // Wakes every waiter for good (the server stops).
    void Close();
    bool Closed() const;

private:
    struct StepSpeeds {
        int64_t unixTime;
        std::vector<std::pair<uint32_t, std::array<float, 4>>> hosts;  // by address
    };
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<const WebSnapshot> latest_ = std::make_shared<WebSnapshot>();
    std::deque<StepSpeeds> history_;
    bool closed_ = false;
};

}  // namespace ombrix
