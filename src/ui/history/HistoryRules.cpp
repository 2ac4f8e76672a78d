/*
 * Holds the text and number rules shared by the history views: entry texts for runs and days and
 * reading them back, day bounds, address tests, and the setup values for each graph kind.
 * HourGroups turns time-ordered hourly rows into one chart point per local hour. RequestTotals
 * sums request counts per destination: IPv4 keys are kept in hash chains and IPv6 texts in a list.
 * It then yields the points in chain order, keeping the largest when there are too many.
 */
#include "ui/history/HistoryRules.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/Ipv4.h"
#include "common/Ipv6.h"
#include "store/Options.h"

namespace ombrix::history {

std::string Dashes(int count) { return std::string(static_cast<size_t>(count), '-'); }

std::string RunEntryText(DateTime begin, DateTime end) {
    const LocalTime b = begin.ToLocal();
    const LocalTime e = end.ToLocal();
    char text[96];
    // No part is zero-padded, so hour 9 and minute 5 come out as "9:5".
    std::snprintf(text, sizeof text, "%d-%d-%d %d:%d:%d ~ %d-%d-%d %d:%d:%d", b.year, b.month, b.day,
                  b.hour, b.minute, b.second, e.year, e.month, e.day, e.hour, e.minute, e.second);
    return text;
}

std::string DateEntryText(DateTime day) {
    const LocalTime d = day.ToLocal();
    char text[32];
    std::snprintf(text, sizeof text, "%d-%d-%d", d.year, d.month, d.day);
    return text;
}

DateTime ReadEntryDate(std::string_view text) {
    // Only the text before a '~' is read, so a run entry yields its start time.
    const size_t tilde = text.find('~');
    std::string head(text.substr(0, tilde));
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char rest = 0;
    // A trailing non-space character makes the count 7, which is rejected. Three numbers give
    // midnight of that day, and six give the full time.
    const int n = std::sscanf(head.c_str(), " %d-%d-%d %d:%d:%d %c", &y, &mo, &d, &h, &mi, &s, &rest);
    if (n == 3 || n == 6) return DateTime::FromParts(y, mo, d, h, mi, s);
    return DateTime();
}

bool IsSingleRun(DateTime t) { return !t.IsNull() && t.ToLocal().year >= 1901; }

DateTime DayStart(DateTime t) {
    const LocalTime d = t.ToLocal();
    return DateTime::FromParts(d.year, d.month, d.day);
}

DateTime DayEnd(DateTime t) {
    const LocalTime d = t.ToLocal();
    return DateTime::FromParts(d.year, d.month, d.day, 23, 59, 59);
}

bool PassesDottedTest(std::string_view text) {
    const auto value = ipv4::ParseDotted(text);
    // A text that parses to the all-ones value is rejected as well.
    return value && *value != 0xFFFFFFFFu;
}

bool IsIpv6Address(std::string_view text) {
    // The colon check comes first, so a dotted IPv4 text is never handed to the IPv6 parser.
    return text.find(':') != std::string_view::npos && ipv6::Parse(text).has_value();
}

std::string HttpTarget(std::string_view text) {
    const std::string_view address = text.substr(0, text.find('/'));
    if (!IsIpv6Address(address)) return std::string(text);
    // Only the part before the first '/' is tested and bracketed: "::1/a" becomes "[::1]/a" when
    // "::1" parses. Any other text is returned unchanged.
    return "[" + std::string(address) + "]" + std::string(text.substr(address.size()));
}

std::string CountText(int64_t count) { return count == 0 ? kNoCount : std::to_string(count); }

GraphSetup SetupFor(GraphKind kind, int internetMaxDnStep) {
    const int scale = StepScale(internetMaxDnStep);
    switch (kind) {
        case GraphKind::Accumulated:
            // The scale is 0.6 of the step scale, truncated: a step scale of 1000 gives 600.
            return {88, 79, 81, "MBytes/s", 0, static_cast<int>(scale * 0.6), 25, {0, 0}, {"Download", "Upload"}};
        case GraphKind::Average:
            return {65, 79, 89, "(KByte/s)", 0, scale, 20, {0, 0}, {"Download", "Upload"}};
        case GraphKind::Maximum:
            return {72, 79, 89, "(KByte/s)", 0, scale, 20, {0, 0}, {"Download", "Upload"}};
        case GraphKind::Requests:
            return {73, 15, 74, "", 0, 150, 5, {75, 76}, {nullptr, nullptr}};
    }
    // Reached only for a value outside the enumerators; it falls back to the Accumulated setup.
    return SetupFor(GraphKind::Accumulated, internetMaxDnStep);
}

void HourGroups::Add(const HourRow& row) {
    const int hour = row.stepTime.ToLocal().hour;
    // A new point opens whenever the local hour differs from the open one, so rows must arrive in
    // time order. Hours 3, 4, 3 give three points.
    if (hour != openHour_) {
        // The label is the time of the hour's first row.
        points_.push_back({row.stepTime.Format("%H:%M"), 0, 0, true});
        openHour_ = hour;
        dn_ = up_ = 0;
    }
    switch (kind_) {
        case GraphKind::Accumulated:
            // Rows at 10:00 and 10:05 with accDn 100 and 50 give a single "10:00" point with a
            // download of 150.
            dn_ += row.accDn;
            up_ += row.accUp;
            break;
        case GraphKind::Average:
            // The average takes the last row of the hour, not a mean of its rows.
            dn_ = row.aveDn;
            up_ = row.aveUp;
            break;
        case GraphKind::Maximum:
        case GraphKind::Requests:
            dn_ = std::max(dn_, row.maxDn);
            up_ = std::max(up_, row.maxUp);
            break;
    }
    points_.back().series0 = static_cast<int64_t>(dn_);
    points_.back().series1 = static_cast<int64_t>(up_);
}

namespace {
// First number of the dotted address in the lowest byte, and back.
uint32_t SwapBytes(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
}  // namespace

uint32_t RequestTotals::Key(std::string_view destination) {
    const auto host = ipv4::ParseDotted(destination);
    // A text that does not parse gets the all-ones key, which the swap leaves unchanged, so all
    // such texts share one entry.
    return SwapBytes(host ? *host : 0xFFFFFFFFu);
}

void RequestTotals::Add(std::string_view destination, int64_t count) {
    if (IsIpv6Address(destination)) {
        // Formatting the parsed address makes different spellings of one IPv6 address add to the
        // same entry.
        const std::string address = ipv6::Format(*ipv6::Parse(destination));
        const auto seen = std::find_if(ipv6_.begin(), ipv6_.end(), [&](const auto& e) { return e.first == address; });
        if (seen != ipv6_.end()) seen->second += count;
        else ipv6_.emplace_back(address, count);
        return;
    }
    const uint32_t key = Key(destination);
    auto& chain = chains_[Bucket(key)];
    for (Entry& e : chain) {
        if (e.key == key) {
            e.total += count;
            return;
        }
    }
    chain.push_back({key, count});  // the head of the chain is the back of the vector
}

std::vector<ChartPoint> RequestTotals::Points() const {
    std::vector<ChartPoint> out;
    for (const auto& chain : chains_) {
        // Each chain is walked backwards, so within a bucket the most recently added key comes out
        // first. The IPv6 entries follow in first-seen order.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            out.push_back({ipv4::FormatDotted(SwapBytes(it->key)), it->total, 0, false});
        }
    }
    for (const auto& [address, total] : ipv6_) out.push_back({address, total, 0, false});
    return out;
}

std::vector<ChartPoint> RequestTotals::ChartPoints() const {
    std::vector<ChartPoint> all = Points();
    // With more than kMaxGroups points, the kMaxGroups largest download totals are kept. The
    // stable sort lets the earlier point win a tie.
    if (all.size() <= kMaxGroups) return all;
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return all[a].series0 > all[b].series0; });
    order.resize(kMaxGroups);
    // Sorting the kept indices puts the kept points back in their order from Points().
    std::sort(order.begin(), order.end());
    std::vector<ChartPoint> kept;
    kept.reserve(kMaxGroups);
    for (size_t i : order) kept.push_back(all[i]);
    return kept;
}

size_t RequestTotals::DestinationCount() const {
    // Counts every distinct destination, including those ChartPoints leaves out.
    size_t n = ipv6_.size();
    for (const auto& chain : chains_) n += chain.size();
    return n;
}

}  // namespace ombrix::history
