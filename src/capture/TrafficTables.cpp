#include <algorithm>

#include "capture/HostTable.h"
#include "capture/PathTable.h"
#include "capture/Utf8Text.h"
#include "capture/VisitTable.h"
#include "common/Ipv4.h"

namespace ombrix {

HostTraffic& HostTable::Create(uint32_t address) {
    HostTraffic& traffic = Insert(address, HostTraffic{});
    traffic.AddressText = ipv4::FormatHeaderOrder(address);
    return traffic;
}

HostTraffic& HostTable::Insert(uint32_t address, const HostTraffic& traffic) {
    const auto position = static_cast<uint32_t>(entries_.size());
    entries_.push_back({address, traffic});
    index_.Insert(address, position);
    buckets_[BucketOf(address)].push_back(position);
    return entries_.back().traffic;
}

void HostTable::Clear() {
    entries_.clear();
    index_.Clear();
    for (auto& bucket : buckets_) bucket.clear();
}

std::vector<uint32_t> HostTable::Addresses() const {
    std::vector<uint32_t> addresses;
    addresses.reserve(entries_.size());
    ForEach([&](uint32_t address, const HostTraffic&) { addresses.push_back(address); });
    return addresses;
}

std::vector<PathEntry> PathTable::Entries() const {
    std::vector<PathEntry> sorted(entries_);
    std::sort(sorted.begin(), sorted.end(),
              [](const PathEntry& a, const PathEntry& b) { return a.Source < b.Source; });
    return sorted;
}

namespace {

// Captured bytes become stored text: valid UTF-8, cut at a character boundary.
std::string Cut(std::string_view text) { return ValidUtf8(text, VisitRecord::kMaxText); }

}  // namespace

void VisitTable::AddHit(uint32_t source, uint32_t destination, std::string_view hostName,
                        std::string_view requestPath) {
    auto it = entries_.find(source);
    if (it == entries_.end()) {
        VisitEntry entry{{source, destination, Cut(hostName), Cut(requestPath)}, 0};
        it = entries_.emplace(source, std::move(entry)).first;
    }
    ++it->second.Count;
}

void VisitTable::Set(const VisitRecord& record, uint32_t count) {
    auto it = entries_.find(record.Source);
    if (it == entries_.end()) it = entries_.emplace(record.Source, VisitEntry{record, 0}).first;
    it->second.Count = count;
}

}  // namespace ombrix
