/*
 * Runs one network tool at a time on its own thread and lets the window stop it within a bounded
 * wait. Start records the run as current under mutex_ and launches a thread that hands RunPing,
 * RunTraceroute or RunWhois a context whose list and notices pass through wrappers that check the
 * run's cutOff flag. The run's normal end and Stop both reach EndRun, which clears the current run
 * and reports idle. Stop clears running, waits for the thread, and only near the end of the grace
 * period sets cutOff so later writes are dropped.
 */
#include "tools/ToolWorker.h"

#include <atomic>
#include <condition_variable>

#include "common/Clock.h"
#include "common/MessageBox.h"

namespace ombrix {
namespace {
// Part of the grace period held back for a write already under way: Stop waits for the thread
// until 100 ms before the end, then up to the end for the guard.
constexpr std::chrono::milliseconds kWriteAllowance{100};
}  // namespace

struct CToolWorker::Run {
    explicit Run(ToolRunMode m) : mode(m) {}

    const ToolRunMode mode;
    // Starts at 1; Stop and the destructor store 0, and the runs read it through ctx.running to
    // end early.
    std::atomic<int> running{1};

    // Held while a list write is forwarded, so that a cut-off can wait a moment for a write
    // already under way.
    std::timed_mutex guard;
    std::atomic<bool> cutOff{false};  // drop the run's writes and notices

    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool finished = false;  // guarded by doneMutex: the thread function has returned
};

namespace {

// Forwards the run's list writes until the run is cut off.
class GuardedList final : public ResultList {
public:
    GuardedList(ResultList& target, std::timed_mutex& guard, const std::atomic<bool>& cutOff)
        : target_(target), guard_(guard), cutOff_(cutOff) {}
    void DeleteAll() override {
        Forward([&] { target_.DeleteAll(); });
    }
    void InsertColumn(int column, const std::string& title) override {
        Forward([&] { target_.InsertColumn(column, title); });
    }
    void InsertRow(int row, const std::string& text) override {
        Forward([&] { target_.InsertRow(row, text); });
    }
    void SetCell(int row, int column, const std::string& text) override {
        Forward([&] { target_.SetCell(row, column, text); });
    }
    void AutoSize() override {
        Forward([&] { target_.AutoSize(); });
    }

private:
    template <typename F>
    void Forward(F call) {
        const std::lock_guard lock(guard_);
        if (!cutOff_.load()) call();
    }
    ResultList& target_;
    std::timed_mutex& guard_;
    const std::atomic<bool>& cutOff_;
};

// Forwards notices until the run is cut off. A notice may wait for the user, so it is not
// shown under the guard; a run cut off meanwhile shows at most the one already begun.
class GuardedMessages final : public MessageBoxAsker {
public:
    GuardedMessages(MessageBoxAsker& target, const std::atomic<bool>& cutOff)
        : target_(target), cutOff_(cutOff) {}
    void Notify(const std::string& text, const std::string& caption) override {
        if (!cutOff_.load()) target_.Notify(text, caption);
    }
    void NotifyProblem(const Problem& problem, const std::string& caption) override {
        if (!cutOff_.load()) target_.NotifyProblem(problem, caption);
    }
    // A cut-off run gets a no without the user being asked.
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        return !cutOff_.load() && target_.AskYesNo(text, caption);
    }

private:
    MessageBoxAsker& target_;
    const std::atomic<bool>& cutOff_;
};

}  // namespace

CToolWorker::CToolWorker(ResultList& list, IdleCallback onIdle, Settings settings)
    : list_(list), onIdle_(std::move(onIdle)), settings_(std::move(settings)) {
    if (settings_.clock == nullptr) settings_.clock = &SystemClock::Instance();
}

// The current run is cut off so that none of its writes or notices reach the list or the user
// after this object is gone; each join then blocks until that run notices its cleared running
// flag.
CToolWorker::~CToolWorker() {
    std::shared_ptr<Run> run;
    {
        const std::lock_guard lock(mutex_);
        run = std::move(current_);
        mode_ = ToolRunMode::None;
    }
    if (run) {
        run->running.store(0);
        run->cutOff.store(true);
    }
    for (auto& [r, thread] : threads_) {
        r->running.store(0);
        if (thread.joinable()) thread.join();
    }
}

// Ping and whois wait for the thread until 900 ms, then up to 1000 ms for the guard; traceroute
// waits until 4900 ms, then up to 5000 ms.
std::chrono::milliseconds CToolWorker::GracePeriod(ToolRunMode mode) {
    return std::chrono::milliseconds(mode == ToolRunMode::Traceroute ? 5000 : 1000);
}

ToolRunMode CToolWorker::mode() const {
    const std::lock_guard lock(mutex_);
    return mode_;
}

bool CToolWorker::Start(ToolRunMode mode, std::string host) {
    if (mode == ToolRunMode::None) return false;
    ReapFinished();
    auto run = std::make_shared<Run>(mode);
    {
        const std::lock_guard lock(mutex_);
        // A run that is still current refuses the new start, even when its thread is ending;
        // ReapFinished above joins only threads whose function has returned.
        if (mode_ != ToolRunMode::None) return false;
        mode_ = mode;
        current_ = run;
    }
    std::thread thread([this, run, host = std::move(host)] {
        GuardedList list(list_, run->guard, run->cutOff);
        std::unique_ptr<GuardedMessages> messages;
        if (settings_.messages != nullptr) {
            messages = std::make_unique<GuardedMessages>(*settings_.messages, run->cutOff);
        }
        // The normal end passes this run to EndRun, so a run that was already stopped or replaced
        // cannot clear a newer one.
        const ToolRunContext ctx{host,
                                 run->running,
                                 list,
                                 [this, run] { EndRun(run); },
                                 *settings_.clock,
                                 messages.get(),
                                 settings_.socketKind,
                                 settings_.whois};
        switch (run->mode) {
            case ToolRunMode::Ping:
                RunPing(ctx);
                break;
            case ToolRunMode::Traceroute:
                RunTraceroute(ctx);
                break;
            case ToolRunMode::Whois:
                RunWhois(ctx);
                break;
            case ToolRunMode::None:
                break;
        }
        {
            // Set only after the run function has returned, so ReapFinished's join of a finished
            // thread returns promptly.
            const std::lock_guard lock(run->doneMutex);
            run->finished = true;
        }
        run->doneChanged.notify_all();
    });
    threads_.emplace_back(std::move(run), std::move(thread));
    return true;
}

void CToolWorker::Stop() {
    std::shared_ptr<Run> run;
    {
        const std::lock_guard lock(mutex_);
        run = current_;
    }
    if (!run) return;
    run->running.store(0);
    // The last part of the grace period is kept for a list write that is under way when
    // the run is cut off, so that it lands before Stop returns rather than after.
    const auto end = std::chrono::steady_clock::now() + GracePeriod(run->mode);
    bool finished;
    {
        std::unique_lock lock(run->doneMutex);
        finished =
            run->doneChanged.wait_until(lock, end - kWriteAllowance, [&] { return run->finished; });
    }
    if (!finished) {
        run->cutOff.store(true);
        // The guard is taken only to wait for a write under way and is released at once; if it is
        // not free by the end, Stop goes on anyway.
        if (run->guard.try_lock_until(end)) run->guard.unlock();
    }
    EndRun(run);
    ReapFinished();
}

void CToolWorker::EndRun(const std::shared_ptr<Run>& run) {
    {
        const std::lock_guard lock(mutex_);
        // The worker's returnToIdle and Stop may both call this for the same run; the identity
        // check lets only the first clear the state and call onIdle_.
        if (current_ != run) return;
        current_.reset();
        mode_ = ToolRunMode::None;
    }
    // Called outside mutex_, so the callback may call mode() without deadlocking on the
    // non-recursive mutex.
    if (onIdle_) onIdle_(run->mode);
}

void CToolWorker::ReapFinished() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        bool finished;
        {
            const std::lock_guard lock(it->first->doneMutex);
            finished = it->first->finished;
        }
        if (finished) {
            it->second.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace ombrix
