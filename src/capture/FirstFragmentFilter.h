#pragma once
// FirstFragmentFilter: tells a first fragment that repeats one seen within the last second,
// so that the analyzer counts the two once. Equal means the same family, source,
// destination, transport, identification and counted length. Only first fragments come
// here (DatagramSummary::firstFragment); whole datagrams and later fragments never do.
//
// Why the window is short and the memory small: identifications are only 16 bits in IPv4
// and repeat legitimately at high rates, so a repeat is one only when it is close in time,
// and a table that remembered more would take more legitimate repeats for copies. A first
// fragment of another key replaces the entry in its slot, so under many first fragments
// the filter forgets sooner: copies are then counted as they were before it, and a
// legitimate repeat of an identification is only taken for a copy when nothing took its
// slot in between.
//
// State: a fixed table of kEntries slots, allocated with the filter; Repeated allocates
// nothing and reads no clock (the time is the frame's capture record's). The slot of a key
// is chosen by a hash keyed with random multipliers when the filter is made, so a sender
// cannot aim its frames at another's slot.
//
// Thread: the capture thread only (no lock of its own).

#include <array>
#include <cstddef>
#include <cstdint>

#include "capture/FrameDecoder.h"
#include "common/Ipv6.h"

namespace ombrix {

class FirstFragmentFilter {
public:
    static constexpr std::size_t kEntries = 256;
    static constexpr uint64_t kWindowMicroseconds = 1'000'000;

    // The hash's multipliers and addend. Default: random, from the kernel's generator.
    struct HashKey {
        std::array<uint64_t, 11> multipliers;
        uint64_t addend;
    };
    static HashKey RandomHashKey();

    FirstFragmentFilter() : FirstFragmentFilter(RandomHashKey()) {}
    explicit FirstFragmentFilter(const HashKey& key) : hashKey_(key) {}

    // True when `fragment` (a counted first fragment) equals one seen less than a second
    // before or after `microseconds` (its capture time, since any fixed origin); its slot
    // then keeps the newer time. Otherwise it takes its slot and false.
    bool Repeated(const DatagramSummary& fragment, uint64_t microseconds);

    // The capture time of a record, in microseconds since the record's origin.
    static uint64_t Microseconds(uint32_t seconds, uint32_t microseconds) {
        return uint64_t{seconds} * 1'000'000 + microseconds;
    }

private:
    struct Entry {
        ipv6::Address source{};  // IPv4 in its mapped form
        ipv6::Address destination{};
        uint32_t identification = 0;
        uint32_t length = 0;
        uint64_t seen = 0;  // microseconds
        DatagramSummary::Transport transport = DatagramSummary::Transport::None;
        DatagramSummary::Family family = DatagramSummary::Family::Ipv4;
        bool used = false;
    };

    HashKey hashKey_;
    std::array<Entry, kEntries> entries_{};
};

}  // namespace ombrix
