#pragma once
// Internet traffic by service category: six unsigned 64-bit byte counters.
//
// Threads: one writer (the capture thread; Clear also runs before it exists) and readers
// on the UI thread without a lock (run totals, snapshot save). Each counter is one atomic
// 64-bit value, so readers never see a torn value. Because there is a single writer, an
// addition is a relaxed load and store rather than a locked read-modify-write.

#include <array>
#include <atomic>
#include <cstdint>

namespace ombrix {

enum class Category : int { Web = 0, Mail, News, Fileshare, Udp, Other };
constexpr int kCategoryCount = 6;

// The category of an internet TCP datagram: by destination port, then by source port,
// Other when neither is a known service port.
constexpr int PortCategory(uint16_t port) {
    switch (port) {
        case 80:
        case 443:
            return static_cast<int>(Category::Web);
        case 25:
        case 109:
        case 110:
        case 143:
        case 220:
        case 585:
        case 993:
        case 995:
            return static_cast<int>(Category::Mail);
        case 119:
        case 563:
            return static_cast<int>(Category::News);
        case 1214:
        case 4661:
        case 4662:
        case 6346:
        case 6347:
        case 6367:
        case 6426:
        case 6699:
        case 8888:
            return static_cast<int>(Category::Fileshare);
        default:
            return -1;
    }
}

constexpr Category TcpCategory(uint16_t destinationPort, uint16_t sourcePort) {
    int c = PortCategory(destinationPort);
    if (c < 0) c = PortCategory(sourcePort);
    return c < 0 ? Category::Other : static_cast<Category>(c);
}

class CategoryCounters {
public:
    CategoryCounters() = default;
    CategoryCounters(const CategoryCounters&) = delete;
    CategoryCounters& operator=(const CategoryCounters&) = delete;

    // Writer side (capture thread only).
    void AddTcp(uint16_t destinationPort, uint16_t sourcePort, uint16_t length) {
        Add(TcpCategory(destinationPort, sourcePort), length);
    }
    void AddUdp(uint16_t length) { Add(Category::Udp, length); }
    void Add(Category c, uint64_t bytes) {
        std::atomic<uint64_t>& counter = counters_[static_cast<int>(c)];
        counter.store(counter.load(std::memory_order_relaxed) + bytes, std::memory_order_relaxed);
    }
    void Set(Category c, uint64_t bytes) {
        counters_[static_cast<int>(c)].store(bytes, std::memory_order_relaxed);
    }
    void Clear() {
        for (auto& counter : counters_) counter.store(0, std::memory_order_relaxed);
    }

    // Reader side (any thread).
    uint64_t Get(Category c) const {
        return counters_[static_cast<int>(c)].load(std::memory_order_relaxed);
    }
    uint64_t Web() const { return Get(Category::Web); }
    uint64_t Mail() const { return Get(Category::Mail); }
    uint64_t News() const { return Get(Category::News); }
    uint64_t Fileshare() const { return Get(Category::Fileshare); }
    uint64_t Udp() const { return Get(Category::Udp); }
    uint64_t Other() const { return Get(Category::Other); }
    uint64_t Sum() const {
        uint64_t sum = 0;
        for (const auto& counter : counters_) sum += counter.load(std::memory_order_relaxed);
        return sum;
    }

private:
    std::array<std::atomic<uint64_t>, kCategoryCount> counters_{};
};

}  // namespace ombrix
