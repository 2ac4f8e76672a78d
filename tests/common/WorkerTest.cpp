#include "common/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace ombrix {
namespace {

// A job runs on a thread other than the caller's, the same one each time; what it threw
// comes back from Wait, and the worker serves on.
TEST(WorkerTest, RunsEachJobOnItsThreadAndHandsBackItsFailure) {
    Worker worker;
    worker.Wait();  // nothing handed over: returns at once
    std::thread::id first, second;
    worker.Start([&] { first = std::this_thread::get_id(); });
    worker.Wait();
    worker.Start([] { throw std::runtime_error("the store is away"); });
    try {
        worker.Wait();
        ADD_FAILURE() << "the job's exception is lost";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "the store is away");
    }
    worker.Start([&] { second = std::this_thread::get_id(); });
    EXPECT_THROW(worker.Start([] {}), std::logic_error) << "one job at a time";
    worker.Wait();
    EXPECT_NE(first, std::this_thread::get_id());
    EXPECT_EQ(first, second);
}

// A job still running when the worker ends finishes first.
TEST(WorkerTest, EndsAfterTheRunningJob) {
    std::atomic<bool> ran{false};
    {
        Worker worker;
        worker.Start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ran = true;
        });
    }
    EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace ombrix
