#pragma once
// Which Ethernet address stands for which monitored host, and which Ethernet addresses
// belong to routers, as learned from the traffic. IPv6 datagrams are attributed to hosts
// through it: a host is one IPv4 address of the monitored range, and the sender and the
// receiver of an IPv6 frame are known only by their Ethernet addresses.
//
// Rules:
//  - LearnHost: the Ethernet address follows the host (an address that shows up with
//    another host's IPv4 address moves to that host);
//  - LearnForwarder: an Ethernet address once seen forwarding traffic from outside the
//    range is a router for good and never stands for a host, whatever in-range address it
//    also shows up with;
//  - LearnAdvertiser: an Ethernet address that sends Router Advertisements is a router
//    only while it has no host of its own: one that also shows up with an in-range
//    address (before or after) stands for that host, whatever it advertises, so that an
//    advertisement alone never hides a host's traffic. It stays a router for
//    kAdvertisementWindow seconds after its last advertisement, then is forgotten as one;
//  - only unicast Ethernet addresses (group bit clear, not all zeros) are learned;
//  - an entry is active while it was learned or looked up (as either end of an IPv6
//    frame) within the last kActiveWindow seconds. When the table is full, a new Ethernet
//    address takes the place of the entry idle longest when that one is not active; when
//    every entry is active, of the entry claimed last. So an active host is never pushed
//    out while an idle entry exists, and a flood of new addresses replaces its own
//    entries rather than the hosts.
//
// State: a fixed table of Capacity() entries (one per address of the range, at most
// kMaxHosts, plus kRouters), a hash index over it, a list of the entries from the most
// recently to the least recently active, and one remembered entry per range address, all
// allocated by the constructor and never resized. Learning and lookups allocate nothing;
// each costs O(1). MemoryBytes() is the whole of it.
//
// Thread: the capture thread only (no lock of its own).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace ombrix {

class LinkTable {
public:
    // The six bytes of an Ethernet address, the first one most significant.
    using Mac = uint64_t;
    static constexpr std::size_t kMaxHosts = 65536;
    static constexpr std::size_t kRouters = 16;

    static Mac LoadMac(const uint8_t* p) {
        return uint64_t{p[0]} << 40 | uint64_t{p[1]} << 32 | uint64_t{p[2]} << 24 |
               uint64_t{p[3]} << 16 | uint64_t{p[4]} << 8 | p[5];
    }
    static constexpr bool IsUnicast(Mac mac) { return mac != 0 && ((mac >> 40) & 1) == 0; }

    // How long a router known only from its advertisements stays one after the last. A
    // router advertises at least every MaxRtrAdvInterval (600 s by default, at most
    // 1800 s) and its default lifetime is three default intervals (1800 s): a router at
    // its defaults may have two advertisements go unseen, and one at the longest interval
    // is heard again in time. Longer windows (lifetimes reach 9000 s) would only let one
    // forged advertisement last longer.
    static constexpr uint32_t kAdvertisementWindow = 1800;
    // How long an entry stays active (see above) after its last use: long enough for a
    // host that pauses between bursts, short enough that a flood's entries soon give way.
    static constexpr uint32_t kActiveWindow = 300;

    // The monitored range in host order, both ends included (empty when last < first).
    LinkTable(uint32_t rangeFirst, uint32_t rangeLast);
    LinkTable(const LinkTable&) = delete;
    LinkTable& operator=(const LinkTable&) = delete;

    // The capture time, in seconds, of the frame whose lessons and lookups follow (a
    // record's own time). Times may step back: an age is never below 0.
    void SetTime(uint32_t seconds) { now_ = seconds; }

    // `mac` sent an IPv4 datagram, or an ARP frame, from `address` (header byte order),
    // which REQUIRES: lies in the range.
    void LearnHost(Mac mac, uint32_t address) {
        const uint32_t slot = Slot(address);
        if (slot != kNone) {
            const uint32_t i = slotEntry_[slot];
            if (i != kNone && entries_[i].mac == mac && KnownAt(entries_[i], address)) {
                Touch(i);  // already known
                return;
            }
        }
        LearnHostSlow(mac, address, slot);
    }
    // `mac` forwarded traffic from outside the range.
    void LearnForwarder(Mac mac) {
        const uint32_t i = lastForwarder_;
        if (i != kNone && entries_[i].mac == mac && (entries_[i].flags & kForwarder)) {
            Touch(i);
            return;
        }
        LearnForwarderSlow(mac);
    }
    // `mac` sent a Router Advertisement (on the link itself).
    void LearnAdvertiser(Mac mac);
    // The header-order address of the host that `mac` stands for; none for a router or
    // an address never learned. A known `mac` is marked active.
    std::optional<uint32_t> HostOf(Mac mac) {
        const uint32_t i = Find(mac);
        if (i == kNone) return std::nullopt;
        Touch(i);
        const Entry& e = entries_[i];
        if ((e.flags & kHost) == 0) return std::nullopt;
        return e.address;
    }
    bool IsRouter(Mac mac) const {
        const uint32_t i = Find(mac);
        if (i == kNone) return false;
        const uint8_t flags = entries_[i].flags;
        if (flags & kForwarder) return true;
        return (flags & (kAdvertiser | kHost)) == kAdvertiser &&
               Age(entries_[i].lastAdvertised) <= kAdvertisementWindow;
    }

    std::size_t Capacity() const { return entries_.size(); }
    std::size_t Count() const { return used_; }
    std::size_t MemoryBytes() const;

private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    // kForwarder and kHost never go together; kAdvertiser counts only without either.
    static constexpr uint8_t kHost = 1, kForwarder = 2, kAdvertiser = 4;
    struct Entry {
        Mac mac = 0;
        uint32_t address = 0;  // header order; meaningful with kHost
        uint32_t next = kNone;  // next entry of the same bucket
        // Neighbours in the activity list: the more and the less recently active entry.
        uint32_t newer = kNone;
        uint32_t older = kNone;
        uint32_t lastSeen = 0;  // seconds
        uint32_t lastAdvertised = 0;  // seconds; meaningful with kAdvertiser
        uint8_t flags = 0;
    };

    uint32_t Age(uint32_t since) const { return now_ > since ? now_ - since : 0; }
    // True when learning `address` again teaches `e` nothing: a forwarder, or its host.
    static bool KnownAt(const Entry& e, uint32_t address) {
        return (e.flags & kForwarder) || ((e.flags & kHost) && e.address == address);
    }
    // Marks entry `i` active now; it moves to the front of the activity list at most once
    // per second.
    void Touch(uint32_t i) {
        if (entries_[i].lastSeen != now_) TouchSlow(i);
    }
    void TouchSlow(uint32_t i);
    void Unlink(uint32_t i);
    void LinkNewest(uint32_t i);

    uint32_t Slot(uint32_t address) const;  // kNone outside the remembered addresses
    uint32_t Bucket(Mac mac) const {
        return static_cast<uint32_t>((mac * multiplier_) >> bucketShift_);
    }
    uint32_t Find(Mac mac) const {
        for (uint32_t i = buckets_[Bucket(mac)]; i != kNone; i = entries_[i].next) {
            if (entries_[i].mac == mac) return i;
        }
        return kNone;
    }
    void LearnHostSlow(Mac mac, uint32_t address, uint32_t slot);
    void LearnForwarderSlow(Mac mac);
    uint32_t FindOrClaim(Mac mac);
    uint32_t Victim() const;  // the entry a new address replaces in a full table
    void Forget(uint32_t index);  // takes an entry out of the index

    uint32_t rangeFirst_;
    // Keyed at random (multiply-shift), so senders cannot choose Ethernet addresses that
    // crowd one bucket.
    uint64_t multiplier_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> buckets_;
    unsigned bucketShift_ = 64;
    // Per range address (offset from the first), the entry that last showed up with it:
    // learning it again costs a comparison (a stale one fails it: an entry is checked).
    std::vector<uint32_t> slotEntry_;
    uint32_t lastForwarder_ = kNone;
    uint32_t now_ = 0;  // seconds (SetTime)
    uint32_t used_ = 0;
    uint32_t newestActive_ = kNone;  // the ends of the activity list
    uint32_t oldestActive_ = kNone;
    uint32_t lastClaimed_ = kNone;
};

}  // namespace ombrix
