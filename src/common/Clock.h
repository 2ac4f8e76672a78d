#pragma once
// The clock seam: every reading of time in the program goes through a Clock, so tests can
// drive an hour of steps in milliseconds with FakeClock (tests/support).

#include <cstdint>

#include "common/DateTime.h"

namespace ombrix {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like a tick count.
    virtual uint32_t TickCount() const = 0;
    // High-resolution counter and its ticks per second.
    virtual int64_t PerfCounter() const = 0;
    virtual int64_t PerfFrequency() const = 0;
    // The local date and time now, to the second.
    virtual LocalTime Now() const = 0;
    // Seconds since the epoch (UTC), for the snapshot's time of writing.
    virtual int64_t UnixSeconds() const = 0;

    DateTime NowDateTime() const { return DateTime::FromLocal(Now()); }
};

// CLOCK_MONOTONIC for ticks and the counter, the process's time zone for local time.
class SystemClock final : public Clock {
public:
    uint32_t TickCount() const override;
    int64_t PerfCounter() const override;
    int64_t PerfFrequency() const override { return 1'000'000'000; }
    LocalTime Now() const override;
    int64_t UnixSeconds() const override;

    // The shared instance; lives for the whole process.
    static const SystemClock& Instance();
};

}  // namespace ombrix
