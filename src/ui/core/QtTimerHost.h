#pragma once
// QtTimerHost: the engine's timers as QTimers on the UI thread's event loop. A fired timer
// calls the engine's OnTimer; the posted clean-up message calls OnDbMaintenance after the
// current handler returns.
//
// Thread: UI thread only. The engine must outlive the host or be detached (SetEngine with
// nullptr) first.

#include <QObject>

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

    void SetEngine(CMonitorEngine* engine) { engine_ = engine; }

    void SetTimer(int id, int milliseconds) override;
    void KillTimer(int id) override;
    void PostDbMaintenance() override;

    // True while timer `id` is armed.
    bool IsActive(int id) const;

private:
    CMonitorEngine* engine_ = nullptr;
    std::map<int, std::unique_ptr<QTimer>> timers_;
    QObject context_;  // owns the queued calls, so none runs after the host is gone
};

}  // namespace ombrix
