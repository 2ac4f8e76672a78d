#include "ui/core/QtTimerHost.h"

#include <QTimer>

#include "engine/MonitorEngine.h"

namespace ombrix {

QtTimerHost::QtTimerHost() = default;
QtTimerHost::~QtTimerHost() = default;

void QtTimerHost::SetTimer(int id, int milliseconds) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, &context_, [this, id] {
            if (engine_) engine_->OnTimer(id);
        });
    }
    timer->start(milliseconds);
}

void QtTimerHost::KillTimer(int id) {
    const auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
}

void QtTimerHost::PostDbMaintenance() {
    QTimer::singleShot(0, &context_, [this] {
        if (engine_) engine_->OnDbMaintenance();
    });
}

bool QtTimerHost::IsActive(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

}  // namespace ombrix
