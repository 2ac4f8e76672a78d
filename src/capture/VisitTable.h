#pragma once
// Recorded web requests: VisitRecord -> hit count.
//
// Key rule: records are keyed and ordered by the source address alone (unsigned 32-bit
// values in the byte order of the IPv4 header). A source's first request since the table
// was last emptied stands for all its later ones, which only raise the count.
//
// Not thread-safe: the analyzer's live table is guarded by its table lock.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace ombrix {

struct VisitRecord {
    static constexpr std::size_t kMaxText = 254;  // host name and path are cut to this

    uint32_t Source = 0;
    uint32_t Destination = 0;
    std::string HostName;
    std::string RequestPath;
    bool operator==(const VisitRecord&) const = default;
};

struct VisitEntry {
    VisitRecord Record;
    uint32_t Count = 0;
};

class VisitTable {
public:
    // One hit for a request of `source`: creates the entry (count 0) from the given
    // fields when the source has none, then adds 1 to the count of the source's entry.
    // The texts are copied only when the entry is created.
    void AddHit(uint32_t source, uint32_t destination, std::string_view hostName,
                std::string_view requestPath);
    // Sets the count of the record's source, creating the entry from `record` if absent.
    void Set(const VisitRecord& record, uint32_t count);

    const VisitEntry* Find(uint32_t source) const {
        const auto it = entries_.find(source);
        return it == entries_.end() ? nullptr : &it->second;
    }
    std::size_t Count() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    void Clear() { entries_.clear(); }
    void swap(VisitTable& other) noexcept { entries_.swap(other.entries_); }

    // Calls f(const VisitEntry&) in source order.
    template <class F>
    void ForEach(F&& f) const {
        for (const auto& [source, entry] : entries_) f(entry);
    }

private:
    std::map<uint32_t, VisitEntry> entries_;
};

}  // namespace ombrix
