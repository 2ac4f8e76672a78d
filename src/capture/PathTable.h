#pragma once
// Traffic paths: (source, destination) -> bytes since the table was last emptied.
//
// Key rule: paths are keyed and ordered by the source address alone (unsigned 32-bit
// values in the byte order of the IPv4 header); the destination takes no part. So the
// table holds at most one entry per source, and the first destination seen for a source
// since the last clearing keeps the bytes of all the source's later datagrams.
//
// Not thread-safe: the analyzer's live table is guarded by its table lock.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "capture/AddressIndex.h"

namespace ombrix {

struct PathEntry {
    uint32_t Source = 0;
    uint32_t Destination = 0;
    uint32_t Bytes = 0;
    bool operator==(const PathEntry&) const = default;
};

class PathTable {
public:
    // Adds `bytes` to the entry of `source`, creating it as (source, destination) with 0.
    void Add(uint32_t source, uint32_t destination, uint32_t bytes) {
        const uint32_t position = index_.Find(source);
        if (position != AddressIndex::kNone) {
            entries_[position].Bytes += bytes;
            return;
        }
        index_.Insert(source, static_cast<uint32_t>(entries_.size()));
        entries_.push_back({source, destination, bytes});
    }
    // Sets the byte count of the entry of `source` (created as (source, destination)).
    void Set(uint32_t source, uint32_t destination, uint32_t bytes) {
        const uint32_t position = index_.Find(source);
        if (position != AddressIndex::kNone) {
            entries_[position].Bytes = bytes;
            return;
        }
        index_.Insert(source, static_cast<uint32_t>(entries_.size()));
        entries_.push_back({source, destination, bytes});
    }
    const PathEntry* Find(uint32_t source) const {
        const uint32_t position = index_.Find(source);
        return position == AddressIndex::kNone ? nullptr : &entries_[position];
    }

    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    // Empties the table and keeps its storage, so refilling it allocates nothing.
    void Clear() {
        entries_.clear();
        index_.Clear();
    }
    void swap(PathTable& other) noexcept {
        entries_.swap(other.entries_);
        index_.swap(other.index_);
    }

    // Calls f(const PathEntry&) in order of creation (cheaper than Entries()).
    template <class F>
    void ForEachUnordered(F&& f) const {
        for (const PathEntry& e : entries_) f(e);
    }
    // The entries ordered by source.
    std::vector<PathEntry> Entries() const;

private:
    std::vector<PathEntry> entries_;  // in order of creation
    AddressIndex index_;              // source -> position in entries_
};

}  // namespace ombrix
