#pragma once
// The IPv6 side of the path and visit tables. Keyed, like their IPv4 counterparts, by the
// source address alone: a source's first destination since the table was last emptied
// keeps the bytes (or the hits) of all its later datagrams (or requests). Each entry also
// names the monitored host the traffic was counted for: the source's host when the sender
// is one, else the destination's; none when neither end is a host.
//
// Not thread-safe: the analyzer's live tables are guarded by its table lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Ipv6.h"

namespace ombrix {

struct Ipv6PathEntry {
    ipv6::Address Source{};
    ipv6::Address Destination{};
    std::optional<uint32_t> Host;  // header-order IPv4 address of the host
    uint32_t Bytes = 0;
    bool operator==(const Ipv6PathEntry&) const = default;
};

class Ipv6PathTable {
public:
    // Adds `bytes` to the entry of `source`, creating it as (source, destination, host).
    // Allocates only when the table grows beyond any size it had before.
    void Add(const ipv6::Address& source, const ipv6::Address& destination,
             std::optional<uint32_t> host, uint32_t bytes);
    const Ipv6PathEntry* Find(const ipv6::Address& source) const {
        const uint32_t i = Position(source);
        return i == kNone ? nullptr : &entries_[i];
    }
    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    void Clear();
    void swap(Ipv6PathTable& other) noexcept {
        entries_.swap(other.entries_);
        slots_.swap(other.slots_);
    }
    // Calls f(const Ipv6PathEntry&) in order of creation.
    template <class F>
    void ForEachUnordered(F&& f) const {
        for (const Ipv6PathEntry& e : entries_) f(e);
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;
    std::size_t Home(const ipv6::Address& a) const;
    uint32_t Position(const ipv6::Address& source) const;
    void Grow();

    std::vector<Ipv6PathEntry> entries_;
    std::vector<uint32_t> slots_;  // position + 1 (0 empty); a power of two, at most half full
};

struct Ipv6VisitRecord {
    ipv6::Address Source{};
    ipv6::Address Destination{};
    std::optional<uint32_t> Host;
    std::string HostName;     // at most VisitRecord::kMaxText bytes of valid UTF-8
    std::string RequestPath;  // likewise
    bool operator==(const Ipv6VisitRecord&) const = default;
};

struct Ipv6VisitEntry {
    Ipv6VisitRecord Record;
    uint32_t Count = 0;
};

class Ipv6VisitTable {
public:
    // As VisitTable::AddHit: the texts are copied only when the source's entry is created.
    void AddHit(const ipv6::Address& source, const ipv6::Address& destination,
                std::optional<uint32_t> host, std::string_view hostName,
                std::string_view requestPath);
    void Set(const Ipv6VisitRecord& record, uint32_t count);
    const Ipv6VisitEntry* Find(const ipv6::Address& source) const {
        const auto it = entries_.find(source);
        return it == entries_.end() ? nullptr : &it->second;
    }
    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    void Clear() { entries_.clear(); }
    void swap(Ipv6VisitTable& other) noexcept { entries_.swap(other.entries_); }
    // Calls f(const Ipv6VisitEntry&) in source order.
    template <class F>
    void ForEach(F&& f) const {
        for (const auto& [source, entry] : entries_) f(entry);
    }

private:
    std::map<ipv6::Address, Ipv6VisitEntry> entries_;
};

}  // namespace ombrix
