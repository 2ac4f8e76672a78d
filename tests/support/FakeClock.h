#pragma once
// A Clock that tests set and advance by hand. Advancing moves the tick count, the
// counter and the local time together.

#include "common/Clock.h"

namespace ombrix::testing {

class FakeClock final : public Clock {
public:
    explicit FakeClock(LocalTime start = {2026, 3, 5, 9, 0, 0, 4}) { SetLocal(start); }

    uint32_t TickCount() const override { return static_cast<uint32_t>(ms_); }
    int64_t PerfCounter() const override { return ms_ * 1000; }
    int64_t PerfFrequency() const override { return 1'000'000; }
    LocalTime Now() const override { return start_.AddSeconds(ms_ / 1000).ToLocal(); }
    int64_t UnixSeconds() const override { return startUnix_ + ms_ / 1000; }

    void AdvanceMs(int64_t ms) { ms_ += ms; }
    void AdvanceSeconds(int64_t s) { ms_ += s * 1000; }
    // Jumps the local time to `t`; the tick count keeps running from where it is.
    void SetLocal(LocalTime t) {
        start_ = DateTime::FromLocal(t).AddSeconds(-(ms_ / 1000));
        startUnix_ = static_cast<int64_t>(start_.ToUnix());
    }

private:
    int64_t ms_ = 1'000'000;  // not 0, so code that treats 0 as "unset" is exercised
    DateTime start_;
    int64_t startUnix_ = 0;
};

}  // namespace ombrix::testing
