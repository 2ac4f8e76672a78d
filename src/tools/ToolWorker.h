#pragma once
// The worker state of the network tools window: at most one ping, traceroute or whois run
// at a time on its own thread, started and stopped from the window's thread.
//
// A run ends by itself, or when Stop clears its running flag: every wait of the runs looks
// at the flag at least every 50 ms, so Stop normally finds the thread ended at once. A run
// that is still blocked when the grace period (1000 ms for ping and whois, 5000 ms for
// traceroute) is over, in a name lookup or a notice, is cut off instead of terminated: its
// later list writes and notices are dropped and it can no longer return the window to idle;
// its thread is joined at the next Start or at destruction. Stop returns to idle within the
// grace period in every case.
//
// Return to idle happens exactly once per run: either at the run's own end (on the worker
// thread) or in Stop (on the caller's thread), whichever comes first.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/ToolRun.h"

namespace ombrix {

enum class ToolRunMode { None, Ping, Traceroute, Whois };

class CToolWorker {
public:
    struct Settings {
        const Clock* clock = nullptr;         // the system clock when null
        MessageBoxAsker* messages = nullptr;  // the probe engine's notices; none when null
        ProbeSocketKind socketKind = ProbeSocketKind::Automatic;
        WhoisSettings whois;
    };
    // Called with the mode of the run that went idle; the window restores its captions and
    // buttons. Called on the worker thread at a run's own end, on Stop's caller in Stop.
    using IdleCallback = std::function<void(ToolRunMode)>;

    // `list` and the settings' clock and asker must outlive the worker. ResultList and
    // MessageBoxAsker calls come from the worker thread. List calls must not wait for the
    // thread that calls Stop (forward them with queued calls); a notice may wait for the
    // user, and a Stop meanwhile cuts the run off after the grace period.
    CToolWorker(ResultList& list, IdleCallback onIdle, Settings settings);
    // Clears the running flag, cuts off the run and joins every thread of the worker. A
    // run blocked in a name lookup is waited for; a notice under way must return first (the
    // window's asker gives up its notices once the window is closing).
    ~CToolWorker();
    CToolWorker(const CToolWorker&) = delete;
    CToolWorker& operator=(const CToolWorker&) = delete;

    // Starts a run of `mode` on `host`. False when a run is active or `mode` is None.
    bool Start(ToolRunMode mode, std::string host);
    // Stops the active run and returns to idle within the mode's grace period. Nothing
    // when idle.
    void Stop();
    // The mode of the active run; None when idle.
    ToolRunMode mode() const;

    static std::chrono::milliseconds GracePeriod(ToolRunMode mode);

private:
    struct Run;

    void EndRun(const std::shared_ptr<Run>& run);
    void ReapFinished();

    ResultList& list_;
    IdleCallback onIdle_;
    Settings settings_;

    mutable std::mutex mutex_;
    ToolRunMode mode_ = ToolRunMode::None;  // guarded by mutex_
    std::shared_ptr<Run> current_;          // guarded by mutex_
    // Threads of runs that are over or cut off, joined when they have finished. Only the
    // caller's thread touches them.
    std::vector<std::pair<std::shared_ptr<Run>, std::thread>> threads_;
};

}  // namespace ombrix
