#pragma once
// The rules of the history windows that need no widget: the texts of the run and date
// lists and how they are read back, the dotted test, the graph set-up of each kind, the
// hour groups of the hour graphs and the order of the request graph.
//
// Plain C++ (no Qt), so tests call them directly.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/DateTime.h"

namespace ombrix::history {

// Batch loading of the two log lists.
inline constexpr int kBatchRows = 100;
inline constexpr int kFirstTimerMs = 10;
inline constexpr int kBatchDelayMs = 500;

// The lines of dashes of the lists: 67 in the run list, 108 in the date list, 27 in the
// statistics view's day and host lists.
std::string Dashes(int count);
inline constexpr int kRunListDashes = 67;
inline constexpr int kDateListDashes = 108;
inline constexpr int kStatsDashes = 27;

// "2026-3-5 9:8:7 ~ 2026-3-5 18:0:0": a run of the run list.
std::string RunEntryText(DateTime begin, DateTime end);
// "2026-3-5": a day of the date list.
std::string DateEntryText(DateTime day);
// The date-time of a list entry: the text before "~" when it holds one, read as
// "y-m-d[ h:m:s]". The no-date value when it is not a date (the dashes, the "all" entry).
DateTime ReadEntryDate(std::string_view text);
// A run start or date of 1901 or later (earlier means "all runs" / "all dates").
bool IsSingleRun(DateTime t);
// The first (0:0:0) and the last (23:59:59) second of the calendar day of `t`.
DateTime DayStart(DateTime t);
DateTime DayEnd(DateTime t);

// The dotted test: a dotted address other than 255.255.255.255.
bool PassesDottedTest(std::string_view text);
// An IPv6 address in text form ("2001:db8::5").
bool IsIpv6Address(std::string_view text);
// What follows "http://" for a list's text: an IPv6 address, alone or before a path
// ("2001:db8::5/index.html"), goes in brackets ("[2001:db8::5]/index.html"); any other
// text stays as it is.
std::string HttpTarget(std::string_view text);

// The count column of the lists: "%d", or "---" for 0.
std::string CountText(int64_t count);
inline constexpr const char* kNoCount = "---";

// The graphs of the statistics view, in the order of the kind list.
enum class GraphKind { Accumulated = 0, Average = 1, Maximum = 2, Requests = 3 };

struct GraphSetup {
    int titleId;       // string table ids
    int xTitleId;
    int yTitleId;
    const char* yUnit;  // appended to the y title without a blank ("" for none)
    int minValue, maxValue, tickStep;
    // Legend texts: string ids for the request graph, fixed texts for the hour graphs.
    int legendIds[2];
    const char* legendTexts[2];
};
GraphSetup SetupFor(GraphKind kind, int internetMaxDnStep);

// One TrafficStatistic row as the hour graphs read it.
struct HourRow {
    DateTime stepTime;
    double accDn = 0, accUp = 0;  // Internet_AccDNBytes / UPBytes
    double aveDn = 0, aveUp = 0;  // Internet_AveDNBytes / UPBytes
    double maxDn = 0, maxUp = 0;  // Internet_MaxDNSpeed / UPSpeed
};
struct ChartPoint {
    std::string label;
    int64_t series0 = 0;
    int64_t series1 = 0;
    bool hasSeries1 = true;
};
// Groups rows given newest first (the walk from the last row of the [StepTime] sort) by
// clock hour: a group per run of rows of one hour, labelled "%H:%M" with its first (newest)
// row; values as the kind sums, replaces or takes the maximum.
class HourGroups {
public:
    explicit HourGroups(GraphKind kind) : kind_(kind) {}
    void Add(const HourRow& row);
    const std::vector<ChartPoint>& Points() const { return points_; }

private:
    GraphKind kind_;
    std::vector<ChartPoint> points_;
    int openHour_ = -1;  // -1: no open group
    double dn_ = 0, up_ = 0;
};

// Request totals per destination in the order of the 17-bucket map: buckets 0 to 16, in a
// bucket the destination seen first last (new destinations go to the head of the chain).
// The key is the address as a 32-bit number with its first number in the lowest byte; a
// text that is not an address has the key of 255.255.255.255. Labels are the dotted key.
// IPv6 destinations (the IPv6 visits) follow the map, each once, in the order first seen,
// labelled with their address.
class RequestTotals {
public:
    static constexpr int kBuckets = 17;
    // The chart's group slots; the rest are left out of the graph.
    static constexpr size_t kMaxGroups = 255;

    void Add(std::string_view destination, int64_t count);
    // Every destination in map order.
    std::vector<ChartPoint> Points() const;
    // At most kMaxGroups points: when there are more destinations, the kMaxGroups with the
    // most requests (ties: earlier in map order), still in map order.
    std::vector<ChartPoint> ChartPoints() const;
    size_t DestinationCount() const;

    static uint32_t Key(std::string_view destination);
    static int Bucket(uint32_t key) { return static_cast<int>((key >> 4) % kBuckets); }

private:
    struct Entry {
        uint32_t key;
        int64_t total;
    };
    std::vector<Entry> chains_[kBuckets];  // each chain stored tail first
    std::vector<std::pair<std::string, int64_t>> ipv6_;  // in the order first seen
};

}  // namespace ombrix::history
