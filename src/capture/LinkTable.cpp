#include "capture/LinkTable.h"

#include <algorithm>
#include <bit>

#include "capture/HashKey.h"
#include "common/Ipv4.h"

namespace ombrix {

LinkTable::LinkTable(uint32_t rangeFirst, uint32_t rangeLast)
    : rangeFirst_(rangeFirst), multiplier_(ProcessHashMultiplier()) {
    const uint64_t rangeSize = rangeLast >= rangeFirst ? uint64_t{rangeLast} - rangeFirst + 1 : 0;
    const std::size_t hosts = static_cast<std::size_t>(std::min<uint64_t>(rangeSize, kMaxHosts));
    entries_.resize(hosts + kRouters);
    lastMac_.assign(hosts, 0);
    const std::size_t buckets = std::bit_ceil(2 * entries_.size());
    buckets_.assign(buckets, kNone);
    bucketShift_ = 64u - static_cast<unsigned>(std::countr_zero(buckets));
}

std::size_t LinkTable::MemoryBytes() const {
    return sizeof *this + entries_.capacity() * sizeof(Entry) +
           buckets_.capacity() * sizeof(uint32_t) + lastMac_.capacity() * sizeof(Mac);
}

uint32_t LinkTable::Slot(uint32_t address) const {
    const uint32_t offset = ipv4::HostFromHeaderOrder(address) - rangeFirst_;
    return offset < lastMac_.size() ? offset : kNone;
}

void LinkTable::LearnHostSlow(Mac mac, uint32_t address, uint32_t slot) {
    if (!IsUnicast(mac)) return;
    const uint32_t i = FindOrClaim(mac);
    Entry& e = entries_[i];
    if (slot != kNone) lastMac_[slot] = mac;  // a forwarder's too: it is not learned again
    if (e.flags & kForwarder) return;
    if ((e.flags & kHost) && e.address != address) {
        // The Ethernet address moves to another host: its old address forgets it.
        const uint32_t old = Slot(e.address);
        if (old != kNone && lastMac_[old] == mac) lastMac_[old] = 0;
    }
    e.flags |= kHost;
    e.address = address;
}

void LinkTable::LearnForwarderSlow(Mac mac) {
    if (!IsUnicast(mac)) return;
    Entry& e = entries_[FindOrClaim(mac)];
    e.flags = static_cast<uint8_t>((e.flags & ~kHost) | kForwarder);
    lastForwarder_ = mac;
}

void LinkTable::LearnAdvertiser(Mac mac) {
    if (!IsUnicast(mac)) return;
    // Any host can send an advertisement, with its own Ethernet address or another's: it
    // is only remembered, and counts for an address that shows no host of its own.
    Entry& e = entries_[FindOrClaim(mac)];
    e.flags |= kAdvertiser;
    e.lastAdvertised = now_;
}

uint32_t LinkTable::FindOrClaim(Mac mac) {
    uint32_t i = Find(mac);
    if (i != kNone) return i;
    if (used_ < entries_.size()) {
        i = used_++;
    } else {
        // Second chance: an entry used since the hand last passed is spared once, so the
        // walk ends within two turns.
        while (entries_[hand_].flags & kReferenced) {
            entries_[hand_].flags &= static_cast<uint8_t>(~kReferenced);
            hand_ = (hand_ + 1) % static_cast<uint32_t>(entries_.size());
        }
        i = hand_;
        hand_ = (hand_ + 1) % static_cast<uint32_t>(entries_.size());
        Forget(i);
    }
    Entry& e = entries_[i];
    e = Entry{};
    e.mac = mac;
    uint32_t& head = buckets_[Bucket(mac)];
    e.next = head;
    head = i;
    return i;
}

void LinkTable::Forget(uint32_t index) {
    Entry& e = entries_[index];
    for (uint32_t* link = &buckets_[Bucket(e.mac)]; *link != kNone; link = &entries_[*link].next) {
        if (*link == index) {
            *link = e.next;
            break;
        }
    }
    if (e.flags & kHost) {
        const uint32_t slot = Slot(e.address);
        if (slot != kNone && lastMac_[slot] == e.mac) lastMac_[slot] = 0;
    }
    if (lastForwarder_ == e.mac) lastForwarder_ = 0;
}

}  // namespace ombrix
