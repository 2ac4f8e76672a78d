#include "capture/HashKey.h"

#include <sys/random.h>

#include <chrono>
#include <cstring>

namespace ombrix {

void FillHashKey(void* out, std::size_t size) {
    auto* bytes = static_cast<uint8_t*>(out);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = getrandom(bytes + got, size - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == size) return;
    // No kernel generator (kernels before 3.17): the clock and the stack's place are still
    // unknown to a sender outside this process.
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                 reinterpret_cast<uintptr_t>(&x);
    for (std::size_t i = got; i < size; ++i) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        bytes[i] = static_cast<uint8_t>(z ^ (z >> 31));
    }
}

uint64_t ProcessHashMultiplier() {
    static const uint64_t multiplier = [] {
        uint64_t m = 0;
        FillHashKey(&m, sizeof m);
        return m | 1;
    }();
    return multiplier;
}

}  // namespace ombrix
