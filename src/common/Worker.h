#pragma once
// Worker: a thread of its own, kept for the owner's life, that runs one job at a time
// beside the owner's thread. A job costs a wake-up, not a thread's start and end. The
// thread starts with the first job; the destructor lets a running job finish and joins it.
//
// Thread: Start and Wait from the owner's thread; the job runs on the worker's. Everything
// of a job, its exception included, has left the worker's thread when Wait returns.

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace ombrix {

class Worker {
public:
    Worker() = default;
    ~Worker();
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Hands `job` over; the job before it must have been waited for.
    void Start(std::function<void()> job);
    // Waits until the job has run; throws what it threw.
    void Wait();

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;      // a job, or the end
    std::condition_variable finished_;  // the job has run
    std::function<void()> job_;
    bool running_ = false;  // handed over and not yet waited for
    bool done_ = false;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace ombrix
