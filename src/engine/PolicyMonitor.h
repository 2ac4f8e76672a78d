#pragma once
// The usage policies: per host and kind of traffic, whether its speed has stayed at or
// above the speed limit, since when, and the check that turns an episode that has lasted
// the time limit into a violation (a ViolationLog row and an announcement).
//
// Thread: UI thread only (tracking from the statistics step, checks from timers 2 and 3).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/DateTime.h"

namespace ombrix {

class AlertSink;
class Clock;
class CRecordset_ViolationLog;
class ViolationListSink;
struct ViolationAlert;

struct PolicyState {
    DateTime start;        // zero when idle
    int32_t flag = 0;      // 1 during an episode
    int32_t speedSum = 0;  // KByte/s, truncated
    int32_t count = 0;
};

enum class PolicyKind { Local = 2, Internet = 1 };  // the ViolationLog Type values

// Address (header byte order) -> PolicyState. Iterates as the host table does: bucket
// (address >> 4) % 17 from 0 to 16, the most recently added first within a bucket.
// Entries are never removed.
class PolicyTable {
public:
    PolicyState& FindOrCreate(uint32_t address);
    const PolicyState* Find(uint32_t address) const;
    template <class F>
    void ForEach(F&& f) {
        for (const auto& bucket : buckets_) {
            for (auto it = bucket.rbegin(); it != bucket.rend(); ++it) f(entries_[*it].first, entries_[*it].second);
        }
    }
    size_t Count() const { return entries_.size(); }

private:
    std::vector<std::pair<uint32_t, PolicyState>> entries_;
    std::array<std::vector<uint32_t>, 17> buckets_;
};

// One ViolationLog row as a check makes it.
struct ViolationRow {
    std::string ip;
    int32_t type = 0;   // PolicyKind
    int32_t speed = 0;  // the episode's average, KByte/s
    int32_t time = 0;   // the time limit, seconds
    DateTime beginTime, alarmTime;
};

class CPolicyMonitor {
public:
    // All references must outlive the monitor. `aliases` (host-order address -> alias),
    // when given, names the hosts in the announcements.
    CPolicyMonitor(const Clock& clock, AlertSink& alert, ViolationListSink& violations,
                   const std::unordered_map<uint32_t, std::string>* aliases = nullptr);

    // From the statistics step: `speed` KByte/s of `address` (header byte order) against
    // the kind's speed limit of OperationOptions.
    void Track(PolicyKind kind, uint32_t address, double speed);
    // Timer 2 (internet) or 3 (local): hands a ViolationLog row to `write` (which stores
    // it, or keeps it for later) for every host whose episode has lasted the time limit,
    // then announces the check's violations at once by AlramType. Store errors are thrown
    // and end the check, after the violations written before are announced.
    void Check(PolicyKind kind, const std::function<void(const ViolationRow&)>& write, DateTime runStart);
    // Adds the row through `log` (open).
    static void WriteRow(CRecordset_ViolationLog& log, const ViolationRow& row);

    PolicyTable& Table(PolicyKind kind) { return kind == PolicyKind::Local ? local_ : internet_; }

    // "[IP]: a, [평균 트래픽]: A, [지속 시간]: T, [트래픽 종류]: k, [위반 시간]:y/m/d h:m:s"
    static std::string Message(const std::string& address, int32_t average, int32_t seconds,
                               PolicyKind kind, DateTime when);

private:
    void Announce(const std::vector<ViolationAlert>& found, DateTime runStart);
    std::string AliasOf(uint32_t headerOrder) const;

    const Clock& clock_;
    AlertSink& alert_;
    ViolationListSink& violations_;
    const std::unordered_map<uint32_t, std::string>* aliases_;
    PolicyTable local_;
    PolicyTable internet_;
};

}  // namespace ombrix
