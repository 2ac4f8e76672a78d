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
    slotEntry_.assign(hosts, kNone);
    const std::size_t buckets = std::bit_ceil(2 * entries_.size());
    buckets_.assign(buckets, kNone);
    bucketShift_ = 64u - static_cast<unsigned>(std::countr_zero(buckets));
}

std::size_t LinkTable::MemoryBytes() const {
    return sizeof *this + entries_.capacity() * sizeof(Entry) +
           buckets_.capacity() * sizeof(uint32_t) + slotEntry_.capacity() * sizeof(uint32_t);
}

uint32_t LinkTable::Slot(uint32_t address) const {
    const uint32_t offset = ipv4::HostFromHeaderOrder(address) - rangeFirst_;
    return offset < slotEntry_.size() ? offset : kNone;
}

void LinkTable::LearnHostSlow(Mac mac, uint32_t address, uint32_t slot) {
    if (!IsUnicast(mac)) return;
    const uint32_t i = FindOrClaim(mac);
    Touch(i);
    if (slot != kNone) slotEntry_[slot] = i;  // a forwarder's too: it is not learned again
    Entry& e = entries_[i];
    if (e.flags & kForwarder) return;
    // An address that moves to another host leaves its old slot behind: the check of the
    // fast path fails there, so the old host's address learns afresh.
    e.flags |= kHost;
    e.address = address;
}

void LinkTable::LearnForwarderSlow(Mac mac) {
    if (!IsUnicast(mac)) return;
    const uint32_t i = FindOrClaim(mac);
    Touch(i);
    Entry& e = entries_[i];
    e.flags = static_cast<uint8_t>((e.flags & ~kHost) | kForwarder);
    lastForwarder_ = i;
}

void LinkTable::LearnAdvertiser(Mac mac) {
    if (!IsUnicast(mac)) return;
    // Any host can send an advertisement, with its own Ethernet address or another's: it
    // is only remembered, and counts for an address that shows no host of its own.
    const uint32_t i = FindOrClaim(mac);
    Touch(i);
    Entry& e = entries_[i];
    e.flags |= kAdvertiser;
    e.lastAdvertised = now_;
}

void LinkTable::TouchSlow(uint32_t i) {
    entries_[i].lastSeen = now_;
    if (i == newestActive_) return;
    Unlink(i);
    LinkNewest(i);
}

void LinkTable::Unlink(uint32_t i) {
    Entry& e = entries_[i];
    (e.newer == kNone ? newestActive_ : entries_[e.newer].older) = e.older;
    (e.older == kNone ? oldestActive_ : entries_[e.older].newer) = e.newer;
    e.newer = e.older = kNone;
}

void LinkTable::LinkNewest(uint32_t i) {
    Entry& e = entries_[i];
    e.older = newestActive_;
    e.newer = kNone;
    if (newestActive_ != kNone) entries_[newestActive_].newer = i;
    newestActive_ = i;
    if (oldestActive_ == kNone) oldestActive_ = i;
}

uint32_t LinkTable::Victim() const {
    // Ordered by last use, the list's far end is idle if any entry is. When none is, the
    // entry claimed last gives way: under a flood of new addresses that is the flood's
    // own, and the hosts it found active stay.
    if (Age(entries_[oldestActive_].lastSeen) >= kActiveWindow) return oldestActive_;
    return lastClaimed_;
}

uint32_t LinkTable::FindOrClaim(Mac mac) {
    uint32_t i = Find(mac);
    if (i != kNone) return i;
    if (used_ < entries_.size()) {
        i = used_++;
    } else {
        i = Victim();
        Forget(i);
        Unlink(i);
    }
    Entry& e = entries_[i];
    e = Entry{};
    e.mac = mac;
    e.lastSeen = now_;
    uint32_t& head = buckets_[Bucket(mac)];
    e.next = head;
    head = i;
    LinkNewest(i);
    lastClaimed_ = i;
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
        if (slot != kNone && slotEntry_[slot] == index) slotEntry_[slot] = kNone;
    }
    if (lastForwarder_ == index) lastForwarder_ = kNone;
}

}  // namespace ombrix
