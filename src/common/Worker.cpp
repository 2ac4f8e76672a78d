#include "common/Worker.h"

#include <stdexcept>
#include <utility>

namespace ombrix {

Worker::~Worker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
}

void Worker::Start(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (running_) throw std::logic_error("Worker::Start before the last job was waited for");
        job_ = std::move(job);
        running_ = true;
        done_ = false;
        if (!thread_.joinable()) thread_ = std::thread([this] { Loop(); });
    }
    wake_.notify_one();
}

void Worker::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running_) return;
    finished_.wait(lock, [this] { return done_; });
    running_ = false;
    std::exception_ptr failure = std::move(failure_);
    failure_ = nullptr;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

void Worker::Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || job_; });
        if (!job_) return;  // stopping, and no job left
        std::function<void()> job = std::move(job_);
        job_ = nullptr;
        lock.unlock();
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        // The job's captures end here, before its owner hears that it ran; so does every
        // hold of its exception but the one handed over.
        job = nullptr;
        lock.lock();
        failure_ = std::move(failure);
        done_ = true;
        finished_.notify_one();
    }
}

}  // namespace ombrix
