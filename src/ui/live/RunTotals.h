#pragma once
// The run's internet totals by category as the live windows read them: the analyzer's
// RunDown and RunUp. Windows take them by injection, so tests drive the windows with
// counters of their own and no capture.
//
// Reading: each counter is one atomic 64-bit value, read without the analyzer's table lock.
// Lifetime: the counters must outlive every window that reads them (the analyzer lives as
// long as the monitoring engine, which outlives the windows). Null counters read as zero.

#include <cstdint>

#include "capture/CategoryCounters.h"

namespace ombrix {

struct RunTotals {
    const CategoryCounters* down = nullptr;
    const CategoryCounters* up = nullptr;

    uint64_t Down(int category) const {
        return down ? down->Get(static_cast<Category>(category)) : 0;
    }
    uint64_t Up(int category) const { return up ? up->Get(static_cast<Category>(category)) : 0; }
    uint64_t DownSum() const { return down ? down->Sum() : 0; }
    uint64_t UpSum() const { return up ? up->Sum() : 0; }
};

}  // namespace ombrix
