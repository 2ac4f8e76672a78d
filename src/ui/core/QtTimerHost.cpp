/*
 * Drives numbered timers for the monitor engine with single-shot, precise Qt timers that the host
 * re-arms after each tick, so a timer repeats until it is killed. SetTimer creates or restarts a
 * timer, and Fired delivers each tick to the handler set by SetEngine or SetHandlers. A per-timer
 * generation count lets Fired tell whether the handler killed or re-armed the timer in the
 * meantime. Maintenance requests are posted to the event loop and run later.
 */
#include "ui/core/QtTimerHost.h"

#include <QTimer>

#include <algorithm>

#include "engine/MonitorEngine.h"

namespace ombrix {

QtTimerHost::QtTimerHost() = default;
QtTimerHost::~QtTimerHost() = default;

void QtTimerHost::SetEngine(CMonitorEngine* engine) {
    if (!engine) {
        SetHandlers({}, {});
        return;
    }
    SetHandlers([engine](int id) { engine->OnTimer(id); },
                [engine] { engine->OnDbMaintenance(); });
}

void QtTimerHost::SetHandlers(std::function<void(int)> onTimer,
                              std::function<void()> onDbMaintenance) {
    onTimer_ = std::move(onTimer);
    onDbMaintenance_ = std::move(onDbMaintenance);
}

void QtTimerHost::Arm(Timer& timer, std::chrono::milliseconds wait) {
    // Negative waits become 0, and the count is narrowed to int for QTimer.
    timer.shot->start(static_cast<int>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)));
}

void QtTimerHost::SetTimer(int id, int milliseconds) {
    Timer& timer = timers_[id];
    if (!timer.shot) {
        timer.shot = std::make_unique<QTimer>();
        timer.shot->setSingleShot(true);
        timer.shot->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.shot.get(), &QTimer::timeout, &context_, [this, id] { Fired(id); });
    }
    // Bumping the generation tells a Fired whose handler called SetTimer not to re-arm over the
    // new interval.
    ++timer.generation;
    timer.interval = std::chrono::milliseconds(std::max(milliseconds, 0));
    timer.armedAt = SteadyClock::now();
    timer.armed = true;
    Arm(timer, timer.interval);
}

void QtTimerHost::KillTimer(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end()) return;
    ++it->second.generation;
    it->second.armed = false;
    it->second.shot->stop();
}

void QtTimerHost::Fired(int id) {
    const auto it = timers_.find(id);
    if (it == timers_.end() || !it->second.armed) return;
    Timer& timer = it->second;
    const auto elapsed = SteadyClock::now() - timer.armedAt;
    // With an interval of 1000 ms and 999.4 ms elapsed, the timer is re-armed for 1 ms instead of
    // delivering the tick early.
    if (elapsed < timer.interval) {
        // Early: wait for the rest, rounded up to the next whole millisecond.
        Arm(timer, std::chrono::ceil<std::chrono::milliseconds>(timer.interval - elapsed));
        return;
    }
    const uint64_t generation = timer.generation;
    if (onTimer_) onTimer_(id);
    // The handler may have killed or re-armed this timer (or stopped the whole run);
    // otherwise the next interval starts now, at the end of this tick.
    const auto again = timers_.find(id);
    if (again == timers_.end() || again->second.generation != generation || !again->second.armed) {
        return;
    }
    again->second.armedAt = SteadyClock::now();
    Arm(again->second, again->second.interval);
}

void QtTimerHost::PostDbMaintenance() {
    // Runs on a later pass of the event loop, with whichever handler is set at that time.
    QTimer::singleShot(0, &context_, [this] {
        if (onDbMaintenance_) onDbMaintenance_();
    });
}

bool QtTimerHost::IsActive(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second.armed;
}

}  // namespace ombrix
