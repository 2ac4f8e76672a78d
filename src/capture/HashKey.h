#pragma once
// Random keys for the capture path's hash indexes, so that addresses and ports chosen by a
// sender cannot be made to share a bucket (the indexes are keyed when made; a crafted
// flood then costs what any traffic of its size costs).
//
// Thread: any.

#include <cstddef>
#include <cstdint>

namespace ombrix {

// Fills `size` bytes at `out` from the kernel's generator (or, without one, from the clock
// and the process's addresses).
void FillHashKey(void* out, std::size_t size);

// One random odd 64-bit multiplier, chosen once per process.
uint64_t ProcessHashMultiplier();

}  // namespace ombrix
