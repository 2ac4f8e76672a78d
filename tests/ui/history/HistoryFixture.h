#pragma once
// Builds the history the windows read in a real database file (Ombrix_DB.mdb in the
// working folder, which the test makes a temporary folder): runs with hourly statistics
// rows, traffic paths and visits, written through the table objects as the engine does.

#include <QComboBox>
#include <QStringList>

#include <string>

#include "common/DateTime.h"
#include "store/Tables.h"

namespace ombrix::testing {

// The texts of a combo box's entries, in order.
inline QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// Picks entry `index` as a user does: selects it and sends the activation the windows
// listen to.
inline void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

class HistoryFixture {
public:
    HistoryFixture() {
        stats_.Open();
        paths_.Open();
        visits_.Open();
        paths6_.Open();
        visits6_.Open();
    }

    static DateTime At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
        return DateTime::FromParts(year, month, day, hour, minute, second);
    }

    struct Stat {
        std::string ip;
        DateTime begin, step, end;
        double accDn = 0, accUp = 0, aveDn = 0, aveUp = 0, maxDn = 0, maxUp = 0;
    };
    void AddStatistic(const Stat& s) {
        stats_.AddNew();
        stats_.m_IP = s.ip;
        stats_.m_BeginTime = s.begin;
        stats_.m_StepTime = s.step;
        stats_.m_EndTime = s.end.IsNull() ? s.step : s.end;
        stats_.m_Internet_AccDNBytes = s.accDn;
        stats_.m_Internet_AccUPBytes = s.accUp;
        stats_.m_Internet_AveDNBytes = s.aveDn;
        stats_.m_Internet_AveUPBytes = s.aveUp;
        stats_.m_Internet_MaxDNSpeed = s.maxDn;
        stats_.m_Internet_MaxUPSpeed = s.maxUp;
        stats_.Update();
    }

    void AddPath(const std::string& source, const std::string& destination, int64_t bytes, DateTime begin) {
        paths_.AddNew();
        paths_.m_SourceIP = source;
        paths_.m_DestinationIP = destination;
        paths_.m_AccBytes = bytes;
        paths_.m_BeginTime = begin;
        paths_.Update();
    }

    void AddVisit(const std::string& source, const std::string& destination, const std::string& host,
                  const std::string& page, int count, DateTime visit, DateTime begin) {
        visits_.AddNew();
        visits_.m_SourceIP = source;
        visits_.m_DestinationIP = destination;
        visits_.m_HostName = host;
        visits_.m_SubAddress = page;
        visits_.m_AccCount = count;
        visits_.m_VisitTime = visit;
        visits_.m_BeginTime = begin;
        visits_.Update();
    }

    // Rows of the IPv6 tables; `host` is the dotted address of the host they count for.
    void AddPath6(const std::string& source, const std::string& destination, int64_t bytes, DateTime begin,
                  const std::string& host) {
        paths6_.AddNew();
        paths6_.m_SourceIP = source;
        paths6_.m_DestinationIP = destination;
        paths6_.m_AccBytes = bytes;
        paths6_.m_BeginTime = begin;
        paths6_.m_HostIP = host;
        paths6_.Update();
    }
    void AddVisit6(const std::string& source, const std::string& destination, const std::string& hostName,
                   const std::string& page, int count, DateTime visit, DateTime begin, const std::string& host) {
        visits6_.AddNew();
        visits6_.m_SourceIP = source;
        visits6_.m_DestinationIP = destination;
        visits6_.m_HostName = hostName;
        visits6_.m_SubAddress = page;
        visits6_.m_AccCount = count;
        visits6_.m_VisitTime = visit;
        visits6_.m_BeginTime = begin;
        visits6_.m_HostIP = host;
        visits6_.Update();
    }

    // A run of `paths` paths from 192.168.0.x to 10.0.x.y with growing byte counts.
    void AddRunPaths(DateTime begin, int paths) {
        CRecordset::WriteBatch batch(paths_);
        for (int i = 0; i < paths; ++i) {
            AddPath("192.168.0." + std::to_string(i % 200 + 1),
                    "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1), 1000 + i, begin);
        }
    }

    CRecordset_TrafficStatistic& Stats() { return stats_; }
    CRecordset_TrafficPath& Paths() { return paths_; }
    CRecordset_VisitSite& Visits() { return visits_; }

private:
    CRecordset_TrafficStatistic stats_;
    CRecordset_TrafficPath paths_;
    CRecordset_VisitSite visits_;
    CRecordset_TrafficPath6 paths6_;
    CRecordset_VisitSite6 visits6_;
};

}  // namespace ombrix::testing
