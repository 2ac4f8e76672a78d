/*
 * Recognizes a first fragment seen again within a time window. Repeated hashes its addresses,
 * identification, length, transport and family with a random key into one of 256 entries and
 * compares the fragment with what that entry last held. A match inside kWindowMicroseconds is a
 * repeat; anything else overwrites the entry. So a colliding fragment evicts the earlier one, and
 * a later copy of that one is not recognized.
 */
#include "capture/FirstFragmentFilter.h"

#include <cstring>

#include "capture/HashKey.h"

namespace ombrix {
namespace {

uint32_t Word(const ipv6::Address& address, int i) {
    uint32_t w;
    // memcpy reads the word in host byte order without any alignment requirement; the order
    // affects only the slot chosen.
    std::memcpy(&w, address.data() + 4 * i, sizeof w);
    return w;
}

}  // namespace

FirstFragmentFilter::HashKey FirstFragmentFilter::RandomHashKey() {
    HashKey key{};
    FillHashKey(&key, sizeof key);
    return key;
}

bool FirstFragmentFilter::Repeated(const DatagramSummary& fragment, uint64_t microseconds) {
    const ipv6::Address source = fragment.SourceAsIpv6();
    const ipv6::Address destination = fragment.DestinationAsIpv6();
    // Multiply-add over 32-bit words, the slot from the top bits: universal over the keys.
    uint64_t h = hashKey_.addend;
    for (int i = 0; i < 4; ++i) {
        h += hashKey_.multipliers[static_cast<std::size_t>(i)] * Word(source, i);
        h += hashKey_.multipliers[static_cast<std::size_t>(4 + i)] * Word(destination, i);
    }
    h += hashKey_.multipliers[8] * fragment.identification;
    h += hashKey_.multipliers[9] * fragment.length;
    h += hashKey_.multipliers[10] * (uint32_t{static_cast<uint8_t>(fragment.transport)} << 8 |
                                     static_cast<uint8_t>(fragment.family));
    static_assert(kEntries == 256);
    // The top 8 bits of the 64-bit sum select one of the 256 entries; the field comparison below,
    // not the hash, decides sameness.
    Entry& entry = entries_[h >> 56];

    const bool same = entry.used && entry.identification == fragment.identification &&
                      entry.length == fragment.length && entry.transport == fragment.transport &&
                      entry.family == fragment.family && entry.source == source &&
                      entry.destination == destination;
    // Either way round: capture times need not rise (a replayed file, a clock set back).
    const uint64_t apart =
        microseconds >= entry.seen ? microseconds - entry.seen : entry.seen - microseconds;
    if (same && apart < kWindowMicroseconds) {
        // seen only moves forward, so repeats keep the window sliding from the latest time, and an
        // older time never pulls it back.
        if (microseconds > entry.seen) entry.seen = microseconds;
        return true;
    }
    entry = Entry{.source = source,
                  .destination = destination,
                  .identification = fragment.identification,
                  .length = fragment.length,
                  .seen = microseconds,
                  .transport = fragment.transport,
                  .family = fragment.family,
                  .used = true};
    return false;
}

}  // namespace ombrix
