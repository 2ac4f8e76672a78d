#pragma once
// What the monitoring engine tells the windows, and the timers it asks them to run. The
// main monitor window implements these with widgets and QTimers, the headless program
// with stdout, stderr and a QCoreApplication, tests with fakes. All calls come on the UI
// thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace ombrix {

struct HostListColumn {
    int stringId;        // header text: string `stringId`
    std::string header;
    int width;           // pixels
    unsigned color;      // 0xRRGGBB; kDefaultColor for the list's default
    static constexpr unsigned kDefaultColor = 0xFFFFFFFFu;
};

// The host list and the other controls the statistics step fills.
class HostListSink {
public:
    virtual ~HostListSink() = default;
    // The columns were rebuilt for a new run; every row is gone.
    virtual void ColumnsRebuilt(const std::vector<HostListColumn>& columns) = 0;
    // Row `row` was appended (first cells: address and alias) or changed; `cells` holds
    // every column's text. `row` counts in the order hosts were first met in this run; a
    // list the user has re-sorted must find the row by cells[0], the address text.
    virtual void RowAppended(int row, const std::vector<std::string>& cells) = 0;
    virtual void RowChanged(int row, const std::vector<std::string>& cells) = 0;
    // First host of a run: grid lines, full-row selection and hot tracking.
    virtual void ExtendedStyleSet() = 0;
    // The summed internet download usage bar: position (may exceed 100) and its text.
    virtual void UsageChanged(int percent, const std::string& text) = 0;
    virtual void StartTimeChanged(const std::string& text) = 0;
    virtual void ClockChanged(const std::string& text) = 0;
    // The step had more traffic paths than it stores: `leftOut` paths with the fewest
    // bytes were not written, `kept` were. Comes before the step's StepFinished.
    virtual void PathsLeftOut(std::size_t /*leftOut*/, std::size_t /*kept*/) {}
    // A visit step had more visit rows of some host than it stores: `leftOut` rows with the
    // fewest hits were not written; at most `perHost` rows per host were.
    virtual void VisitsLeftOut(std::size_t /*leftOut*/, std::size_t /*perHost*/) {}
    // How long the step took, in seconds: its computation and its writes (or the queueing
    // of its rows while the store is away), on a steady clock. Comes right before the
    // step's StepFinished.
    virtual void StepTimed(double /*seconds*/) {}
    // One statistics step has been written (all rows are up to date), or kept to be
    // written once the store can be reached again (StoreStateChanged said so first).
    virtual void StepFinished() {}
    // The store's server went away or came back (state.reachable); while it is away, the
    // steps' rows wait in memory (at most an hour of steps; older ones are dropped and
    // counted). Called at every step while away, and once when it is back.
    struct StoreState {
        bool reachable = true;
        DateTime since;              // when it went away
        size_t waitingSteps = 0;     // steps whose rows wait in memory
        uint64_t droppedSteps = 0;   // steps dropped from memory this run (oldest first)
        uint64_t droppedVisits = 0;  // visit rows dropped the same way
        uint64_t droppedViolations = 0;  // violation rows dropped the same way
        std::string reason;          // the store's text
    };
    virtual void StoreStateChanged(const StoreState&) {}
};

// One violation that a policy check announces.
struct ViolationAlert {
    std::string address;  // dotted
    std::string alias;    // the host's alias; empty when it has none
    std::string message;  // the one-line violation message
    int32_t type = 0;     // as the ViolationLog row: 1 internet, 2 local traffic
    int32_t average = 0;  // KByte/s
    int32_t seconds = 0;  // the time limit
    DateTime when;
};

// The violation alert window.
class AlertSink {
public:
    virtual ~AlertSink() = default;
    // Shows `message`; closes itself after `countdownSeconds` when above 0.
    virtual void ShowAlert(const std::string& message, int countdownSeconds, bool beep) = 0;
    // The violations one check found (one or more, in the order found) in one alert. By
    // default each message in turn; the desktop shows them together.
    virtual void ShowAlerts(const std::vector<ViolationAlert>& violations, int countdownSeconds, bool beep) {
        for (const ViolationAlert& v : violations) ShowAlert(v.message, countdownSeconds, beep);
    }
    virtual void HideAlert() = 0;
    // Once per check that announced its violations (in the alert window or the violation
    // list), after the announcement: the desktop also hands them to its notifications.
    virtual void ViolationsAnnounced(const std::vector<ViolationAlert>& /*violations*/) {}
};

// The violation list window.
class ViolationListSink {
public:
    virtual ~ViolationListSink() = default;
    // Shows the violations of the run that began at `runStart`.
    virtual void ShowRunViolations(DateTime runStart) = 0;
};

// The timed notice: shows `text` for `milliseconds` and returns after that time (the
// window's other timers keep running meanwhile).
class NoticeSink {
public:
    virtual ~NoticeSink() = default;
    virtual void ShowTimedNotice(const std::string& text, int milliseconds) = 0;
};

// The window's timers and its private clean-up message.
class TimerHost {
public:
    virtual ~TimerHost() = default;
    // Arms (or re-arms) timer `id` to fire every `milliseconds` until killed.
    virtual void SetTimer(int id, int milliseconds) = 0;
    virtual void KillTimer(int id) = 0;
    // Queues a call of CMonitorEngine::OnDbMaintenance after the current handler returns.
    virtual void PostDbMaintenance() = 0;
};

}  // namespace ombrix
