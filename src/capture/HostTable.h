#pragma once
// Per-host traffic counters and the table that keys them by IPv4 address.
//
// Not thread-safe: the analyzer's live table is guarded by its table lock; copies that the
// UI thread owns need no lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/AddressIndex.h"

namespace ombrix {

// One direction pair of byte counters. The step counters restart at every statistics
// step and are 32-bit, as designed. The totals run for the life of the analyzer and are
// 64-bit so that a host that moves more than 4 GiB still shows its real volume.
struct TrafficCounters {
    uint32_t StepUp = 0;
    uint32_t StepDown = 0;
    uint64_t TotalUp = 0;
    uint64_t TotalDown = 0;

    void AddUp(uint32_t bytes) {
        StepUp += bytes;
        TotalUp += bytes;
    }
    void AddDown(uint32_t bytes) {
        StepDown += bytes;
        TotalDown += bytes;
    }
    void ResetStep() {
        StepUp = 0;
        StepDown = 0;
    }
    bool operator==(const TrafficCounters&) const = default;
};

struct HostTraffic {
    std::string AddressText;  // dotted form, e.g. "192.168.0.10"
    TrafficCounters LocalTcp;
    TrafficCounters LocalUdp;
    TrafficCounters InternetTcp;
    TrafficCounters InternetUdp;

    void ResetSteps() {
        LocalTcp.ResetStep();
        LocalUdp.ResetStep();
        InternetTcp.ResetStep();
        InternetUdp.ResetStep();
    }
};

// Address -> HostTraffic. Addresses are 32-bit values in the byte order of the IPv4 header.
//
// Iteration order (what the host list shows): bucket 0 to 16, where the bucket of an
// address is (address >> 4) % 17, and within a bucket the most recently added host first.
// Filling an empty table from another one in that order therefore lists each bucket's
// hosts in the order in which the source table first saw them.
//
// Lookups go through a hash index (one or two probes); entries never move once added,
// except that Clear() drops them all.
class HostTable {
public:
    static constexpr uint32_t kBuckets = 17;
    static constexpr uint32_t BucketOf(uint32_t address) { return (address >> 4) % kBuckets; }

    // The host's record; created with zero counters and its dotted text when absent.
    HostTraffic& FindOrCreate(uint32_t address) {
        const uint32_t position = index_.Find(address);
        if (position != AddressIndex::kNone) return entries_[position].traffic;
        return Create(address);
    }
    HostTraffic* Find(uint32_t address) {
        const uint32_t position = index_.Find(address);
        return position == AddressIndex::kNone ? nullptr : &entries_[position].traffic;
    }
    const HostTraffic* Find(uint32_t address) const {
        const uint32_t position = index_.Find(address);
        return position == AddressIndex::kNone ? nullptr : &entries_[position].traffic;
    }
    // Adds or overwrites the record of `address`.
    void Set(uint32_t address, const HostTraffic& traffic) {
        const uint32_t position = index_.Find(address);
        if (position != AddressIndex::kNone) {
            entries_[position].traffic = traffic;
        } else {
            Insert(address, traffic);
        }
    }

    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }

    // Sets every host's step counters to 0, keeping the totals.
    void ResetAllSteps() {
        for (Entry& e : entries_) e.traffic.ResetSteps();
    }
    void Clear();

    // Calls f(address, const HostTraffic&) for every host in the iteration order above.
    template <class F>
    void ForEach(F&& f) const {
        for (const std::vector<uint32_t>& bucket : buckets_) {
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) {
                const Entry& e = entries_[*it];
                f(e.address, e.traffic);
            }
        }
    }
    // The addresses in iteration order.
    std::vector<uint32_t> Addresses() const;

private:
    struct Entry {
        uint32_t address;
        HostTraffic traffic;
    };
    HostTraffic& Create(uint32_t address);
    HostTraffic& Insert(uint32_t address, const HostTraffic& traffic);

    // A reference returned by FindOrCreate stays valid only until the next creation.
    std::vector<Entry> entries_;
    AddressIndex index_;
    // Positions in entries_, per bucket, in the order of first addition.
    std::array<std::vector<uint32_t>, kBuckets> buckets_;
};

}  // namespace ombrix
