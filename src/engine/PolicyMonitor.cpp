/*
 * Watches per-host speeds against the option limits and reports hosts that stay at or over a limit
 * for the limit's time. Track marks a host when a reading reaches the limit and resets it when a
 * reading falls below. Check, run by a timer, finds the marked hosts whose time has run out. For
 * each one it hands a ViolationRow to the caller's writer and gathers an alert, then Announce
 * shows all of that check's alerts together in the way the alert option picks. Each kind, internet
 * or local, keeps its own PolicyTable, whose buckets hold indices into one entry list.
 */
#include "engine/PolicyMonitor.h"

#include <cstdio>

#include "common/Clock.h"
#include "common/Ipv4.h"
#include "common/Strings.h"
#include "engine/Sinks.h"
#include "store/Options.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

// "외부 트래픽" (68) for internet traffic, "내부 트래픽" (67) for local traffic.
const std::string& KindText(PolicyKind kind) {
    return LoadString(kind == PolicyKind::Internet ? 68 : 67);
}

}  // namespace

PolicyState& PolicyTable::FindOrCreate(uint32_t address) {
    // The bucket is picked from the address shifted right by four bits, modulo 17. A new address
    // is appended to the entries and its index added to that bucket.
    auto& bucket = buckets_[(address >> 4) % 17];
    for (uint32_t i : bucket) {
        if (entries_[i].first == address) return entries_[i].second;
    }
    bucket.push_back(static_cast<uint32_t>(entries_.size()));
    entries_.push_back({address, PolicyState{}});
    return entries_.back().second;
}

const PolicyState* PolicyTable::Find(uint32_t address) const {
    for (uint32_t i : buckets_[(address >> 4) % 17]) {
        if (entries_[i].first == address) return &entries_[i].second;
    }
    return nullptr;
}

CPolicyMonitor::CPolicyMonitor(const Clock& clock, AlertSink& alert, ViolationListSink& violations,
                               const std::unordered_map<uint32_t, std::string>* aliases)
    : clock_(clock), alert_(alert), violations_(violations), aliases_(aliases) {}

void CPolicyMonitor::Track(PolicyKind kind, uint32_t address, double speed) {
    const int32_t limit = kind == PolicyKind::Local ? OperationOptions.Local_LimitedSpeed
                                                    : OperationOptions.Internet_LimitedSpeed;
    PolicyState& s = Table(kind).FindOrCreate(address);
    // A speed equal to the limit counts as reaching it.
    if (!(speed < limit)) {
        // Only the first reading at or over the limit is summed and timed. Later ones leave the
        // state alone until a reading below the limit clears it.
        if (s.flag == 0) {
            s.flag = 1;
            s.speedSum += static_cast<int32_t>(speed);
            s.count += 1;
            s.start = clock_.NowDateTime();
        }
    } else {
        s = PolicyState{};
    }
}

std::string CPolicyMonitor::Message(const std::string& address, int32_t average, int32_t seconds,
                                    PolicyKind kind, DateTime when) {
    const LocalTime t = when.ToLocal();
    char text[512];
    // Builds label/value pairs for the address, average, seconds, traffic kind and local time.
    // Text beyond the 512-byte buffer is cut off by snprintf.
    std::snprintf(text, sizeof text, "[%s]: %s, [%s]: %d, [%s]: %d, [%s]: %s, [%s]:%d/%d/%d %d:%d:%d",
                  LoadString(2).c_str(), address.c_str(), LoadString(65).c_str(), average,
                  LoadString(5).c_str(), seconds, LoadString(6).c_str(), KindText(kind).c_str(),
                  LoadString(7).c_str(), t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

void CPolicyMonitor::WriteRow(CRecordset_ViolationLog& log, const ViolationRow& row) {
    // Copies each field of the row into one new ViolationLog record.
    log.AddNew();
    log.m_IP = row.ip;
    log.m_Type = row.type;
    log.m_Speed = row.speed;
    log.m_Time = row.time;
    log.m_BeginTime = row.beginTime;
    log.m_AlramTime = row.alarmTime;
    log.Update();
}

void CPolicyMonitor::Check(PolicyKind kind, const std::function<void(const ViolationRow&)>& write,
                           DateTime runStart) {
    const bool internet = kind == PolicyKind::Internet;
    if (!(internet ? OperationOptions.bExterPolicy : OperationOptions.bInterPolicy)) return;
    // The limit's count times the seconds of its unit. For example, 5 units of 60 seconds give
    // 300.
    const int64_t limitSeconds =
        int64_t{internet ? OperationOptions.Internet_LimitedTime : OperationOptions.Local_LimitedTime} *
        TimeUnitSeconds(internet ? OperationOptions.Internet_LimitedTime_Unit
                                 : OperationOptions.Local_LimitedTime_Unit);
    const int32_t T = static_cast<int32_t>(limitSeconds);

    const DateTime now = clock_.NowDateTime();
    // Hosts that cross the limit in the same check share one announcement.
    std::vector<ViolationAlert> found;
    try {
        Table(kind).ForEach([&](uint32_t address, PolicyState& s) {
            // Unmarked hosts have their start time cleared on every check.
            if (s.flag == 0) {
                s.start = DateTime();
                return;
            }
            if (now.SecondsSince(s.start) < limitSeconds) return;
            // A count of 0 cannot occur with a flag of 1; the guard keeps a division by zero out.
            const int32_t average = s.count ? s.speedSum / s.count : 0;
            // The host is reset before its row is written, so it must cross the limit again to be
            // reported again.
            s = PolicyState{};
            const std::string text = ipv4::FormatHeaderOrder(address);
            write({text, static_cast<int32_t>(kind), average, T, runStart, now});
            found.push_back({text, AliasOf(address), Message(text, average, T, kind, now),
                             static_cast<int32_t>(kind), average, T, now});
        });
    } catch (...) {
        // If a write throws, the hosts gathered so far are still announced before the error goes
        // on to the caller.
        Announce(found, runStart);
        throw;
    }
    Announce(found, runStart);
}

void CPolicyMonitor::Announce(const std::vector<ViolationAlert>& found, DateTime runStart) {
    if (found.empty()) return;
    // Alert types 0 to 3 pass ShowAlerts a count of 0 or 5 and a flag. Type 4 shows the run's
    // violation list instead.
    switch (EffectiveAlertType(OperationOptions.AlramType)) {
        case 0: alert_.ShowAlerts(found, 0, false); break;
        case 1: alert_.ShowAlerts(found, 0, true); break;
        case 2: alert_.ShowAlerts(found, 5, false); break;
        case 3: alert_.ShowAlerts(found, 5, true); break;
        case 4: violations_.ShowRunViolations(runStart); break;
        default: return;  // no alert, and so nothing more
    }
    alert_.ViolationsAnnounced(found);
}

std::string CPolicyMonitor::AliasOf(uint32_t headerOrder) const {
    if (aliases_ == nullptr) return {};
    // Aliases are keyed in host order, so the header-order address is converted first.
    const auto it = aliases_->find(ipv4::HostFromHeaderOrder(headerOrder));
    // A host without an alias is stored with a blank one.
    if (it == aliases_->end() || it->second.find_first_not_of(' ') == std::string::npos) return {};
    return it->second;
}

}  // namespace ombrix
