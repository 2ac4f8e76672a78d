#pragma once
// QtTimerHost: the engine's timers as QTimers on the UI thread's event loop. A fired timer
// calls the engine's OnTimer; the posted clean-up message calls OnDbMaintenance after the
// current handler returns.
//
// Timing contract: a timer never fires before its interval has passed, measured on the
// monotonic clock from the end of its previous tick (or from SetTimer). The statistics
// step divides by whole elapsed seconds, so one early tick would make every speed of that
// step 1.5 times too high. Each tick is a precise single shot, re-armed when the handler
// returns; a shot that comes early anyway is put off for the rest of the interval. A busy
// event loop therefore makes the ticks late, never short.
//
// Thread: UI thread only. The engine (or the handlers) must outlive the host or be
// detached (SetEngine with nullptr) first.

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "engine/Sinks.h"

class QTimer;

namespace ombrix {

class CMonitorEngine;

class QtTimerHost final : public TimerHost {
public:
    QtTimerHost();
    ~QtTimerHost() override;
    QtTimerHost(const QtTimerHost&) = delete;
    QtTimerHost& operator=(const QtTimerHost&) = delete;

    // Fired timers go to engine->OnTimer, the clean-up message to OnDbMaintenance.
    void SetEngine(CMonitorEngine* engine);
    // The same with plain callbacks (either may be empty).
    void SetHandlers(std::function<void(int)> onTimer, std::function<void()> onDbMaintenance);

    void SetTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;
    void PostDbMaintenance() override;

    // True while timer `id` is armed.
    bool IsActive(int id) const;

private:
    using SteadyClock = std::chrono::steady_clock;
    struct Timer {
        std::unique_ptr<QTimer> shot;
        std::chrono::milliseconds interval{0};
        SteadyClock::time_point armedAt;
        bool armed = false;
        // Counts SetTimer and KillTimer calls, so a tick can tell whether its handler
        // re-armed or killed the timer.
        uint64_t generation = 0;
    };
    void Fired(int id);
    void Arm(Timer& timer, std::chrono::milliseconds wait);

    std::function<void(int)> onTimer_;
    std::function<void()> onDbMaintenance_;
    std::map<int, Timer> timers_;
    QObject context_;  // owns the queued calls, so none runs after the host is gone
};

}  // namespace ombrix
