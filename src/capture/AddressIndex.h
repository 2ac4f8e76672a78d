#pragma once
// An open-addressing index from a 32-bit IPv4 value to a dense position (0, 1, 2, ...).
// The traffic tables keep their entries in dense arrays and find them through this index,
// so the capture thread's lookups are one or two probes with no allocation.
//
// Crafted addresses: the hash multiplies by a random odd number chosen once per process
// and mixes the product, so spoofed sources chosen to crowd one part of the table under a
// fixed hash spread like any others.
//
// Not thread-safe: the owning table's lock guards it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "capture/HashKey.h"

namespace ombrix {

class AddressIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    AddressIndex() : multiplier_(ProcessHashMultiplier()) {}

    // The position stored for `key`, or kNone.
    uint32_t Find(uint32_t key) const {
        if (count_ == 0) return kNone;
        for (std::size_t i = Home(key);; i = (i + 1) & mask_) {
            const uint64_t slot = slots_[i];
            if (static_cast<uint32_t>(slot) == 0) return kNone;
            if (static_cast<uint32_t>(slot >> 32) == key) return static_cast<uint32_t>(slot) - 1;
        }
    }

    // REQUIRES: `key` is not in the index; position < kNone - 1.
    void Insert(uint32_t key, uint32_t position) {
        if ((count_ + 1) * 2 > slots_.size()) Grow();
        Place(key, position);
        ++count_;
    }

    // Empties the index and keeps its capacity.
    void Clear() {
        if (count_ == 0) return;
        std::fill(slots_.begin(), slots_.end(), 0);
        count_ = 0;
    }

    std::size_t Count() const { return count_; }
    // The most slots a look-up of a stored key reads now (tests and benches).
    std::size_t MaxProbes() const {
        std::size_t most = 0;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (static_cast<uint32_t>(slots_[i]) == 0) continue;
            const std::size_t home = Home(static_cast<uint32_t>(slots_[i] >> 32));
            most = std::max(most, ((i - home) & mask_) + 1);
        }
        return most;
    }

    void swap(AddressIndex& other) noexcept {
        slots_.swap(other.slots_);
        std::swap(multiplier_, other.multiplier_);
        std::swap(mask_, other.mask_);
        std::swap(shift_, other.shift_);
        std::swap(count_, other.count_);
    }

private:
    // The key times the random multiplier, then mixed (so that keys in an arithmetic
    // progression, which a product alone keeps in step, land apart); the top bits spread
    // the low-entropy addresses of one subnet over the whole table.
    std::size_t Home(uint32_t key) const {
        uint64_t x = uint64_t{key} * multiplier_;
        x ^= x >> 32;
        x *= 0xD6E8FEB86659FD93ull;
        x ^= x >> 29;
        return static_cast<std::size_t>(x >> shift_);
    }
    void Place(uint32_t key, uint32_t position) {
        std::size_t i = Home(key);
        while (static_cast<uint32_t>(slots_[i]) != 0) i = (i + 1) & mask_;
        slots_[i] = (uint64_t{key} << 32) | (uint64_t{position} + 1);
    }
    void Grow() {
        std::vector<uint64_t> old;
        old.swap(slots_);
        const std::size_t size = old.empty() ? 64 : old.size() * 2;
        slots_.assign(size, 0);
        mask_ = size - 1;
        shift_ = 64;
        for (std::size_t s = size; s > 1; s >>= 1) --shift_;
        for (const uint64_t slot : old) {
            if (static_cast<uint32_t>(slot) != 0) {
                Place(static_cast<uint32_t>(slot >> 32), static_cast<uint32_t>(slot) - 1);
            }
        }
    }

    // Each slot: key in the high half, position + 1 in the low half (0 = empty).
    std::vector<uint64_t> slots_;
    uint64_t multiplier_;
    std::size_t mask_ = 0;
    unsigned shift_ = 64;
    std::size_t count_ = 0;
};

}  // namespace ombrix
