/*
 * Describes the six exportable tables once, in a static list, and turns a store table object's
 * current row into export cells. Each row function must return its cells in the same positions as
 * its table's fields, because the JSON writer pairs them by index. The IPv6 tables put hostIp at
 * index 2 in both the field list and the row. Values the store keeps in KByte/s or MByte are
 * scaled to whole bytes here.
 */
#include "export/ExportTables.h"

#include <cmath>

#include "store/Tables.h"

namespace ombrix {

namespace {

constexpr CellKind kText = CellKind::Text;
constexpr CellKind kTraffic = CellKind::TrafficText;
constexpr CellKind kWhole = CellKind::Integer;
constexpr CellKind kTime = CellKind::Time;

// In each entry, the second, third and fourth members are store names: the table, its time column
// and its host columns, spelled as the store has them.
std::vector<ExportTable> MakeTables() {
    const std::vector<ExportField> statistics = {
        {"ip", kText, ""}, {"beginTime", kTime, ""}, {"stepTime", kTime, ""}, {"endTime", kTime, ""},
        {"localDownloadSpeed", kWhole, "B/s"}, {"localUploadSpeed", kWhole, "B/s"},
        {"internetDownloadSpeed", kWhole, "B/s"}, {"internetUploadSpeed", kWhole, "B/s"},
        {"localDownloadBytes", kWhole, "bytes"}, {"localUploadBytes", kWhole, "bytes"},
        {"internetDownloadBytes", kWhole, "bytes"}, {"internetUploadBytes", kWhole, "bytes"},
        {"localDownloadMaxSpeed", kWhole, "B/s"}, {"localUploadMaxSpeed", kWhole, "B/s"},
        {"internetDownloadMaxSpeed", kWhole, "B/s"}, {"internetUploadMaxSpeed", kWhole, "B/s"}};
    const std::vector<ExportField> paths = {
        {"sourceIp", kText, ""}, {"destinationIp", kText, ""}, {"bytes", kWhole, "bytes"},
        {"beginTime", kTime, ""}};
    // paths6 copies paths and puts hostIp at index 2, after destinationIp, where PathRow inserts
    // the host cell.
    std::vector<ExportField> paths6 = paths;
    paths6.insert(paths6.begin() + 2, {"hostIp", kText, ""});
    const std::vector<ExportField> visits = {
        {"sourceIp", kText, ""}, {"destinationIp", kText, ""}, {"hostName", kTraffic, ""},
        {"page", kTraffic, ""}, {"count", kWhole, ""}, {"visitTime", kTime, ""},
        {"beginTime", kTime, ""}};
    std::vector<ExportField> visits6 = visits;
    visits6.insert(visits6.begin() + 2, {"hostIp", kText, ""});
    const std::vector<ExportField> violations = {
        {"ip", kText, ""}, {"type", kText, ""}, {"speed", kWhole, "B/s"}, {"duration", kWhole, "s"},
        {"beginTime", kTime, ""}, {"alarmTime", kTime, ""}};
    return {
        {"statistics", "TrafficStatistic", "StepTime", {"IP"}, statistics},
        {"paths", "TrafficPath", "BeginTime", {"SourceIP", "DestinationIP"}, paths},
        {"paths6", "TrafficPath6", "BeginTime", {"SourceIP", "DestinationIP", "HostIP"}, paths6},
        {"visits", "VisitSite", "VisitTime", {"SourceIP", "DestinationIP"}, visits},
        {"visits6", "VisitSite6", "VisitTime", {"SourceIP", "DestinationIP", "HostIP"}, visits6},
        {"violations", "ViolationLog", "AlramTime", {"IP"}, violations},
    };
}

}  // namespace

const std::vector<ExportTable>& ExportTables() {
    // Built on the first call only; C++ runs this initialization once even when several threads
    // call at the same time. The returned reference stays valid for the program's life.
    static const std::vector<ExportTable> tables = MakeTables();
    return tables;
}

const ExportTable* FindExportTable(std::string_view name) {
    for (const ExportTable& table : ExportTables()) {
        // Exact, case-sensitive match over the list. The pointer returned points into the static
        // list, so it never dangles.
        if (name == table.name) return &table;
    }
    return nullptr;
}

std::vector<std::string> CsvTitles(const ExportTable& table) {
    std::vector<std::string> titles;
    for (const ExportField& field : table.fields) {
        std::string title = field.name;
        // An empty unit adds nothing: "ip" stays "ip", while localDownloadSpeed becomes
        // "localDownloadSpeed (B/s)". The unit is read through, so it must not be null.
        if (*field.unit) title += std::string(" (") + field.unit + ")";
        titles.push_back(std::move(title));
    }
    return titles;
}

int64_t BytesOfKilo(double kilo) { return std::llround(kilo * 1000.0); }
int64_t BytesOfMega(double mega) { return std::llround(mega * 1000000.0); }

ExportRow StatisticRow(const CRecordset_TrafficStatistic& rs) {
    // The cells follow the statistics fields: the four current speeds scale by 1000, the four
    // volumes by 10^6 and the four maxima by 1000.
    return {ExportCell::Plain(rs.m_IP), ExportCell::At(rs.m_BeginTime), ExportCell::At(rs.m_StepTime),
            ExportCell::At(rs.m_EndTime),
            ExportCell::Whole(BytesOfKilo(rs.m_Local_CurDNSpeed)),
            ExportCell::Whole(BytesOfKilo(rs.m_Local_CurUPSpeed)),
            ExportCell::Whole(BytesOfKilo(rs.m_Internet_CurDNSpeed)),
            ExportCell::Whole(BytesOfKilo(rs.m_Internet_CurUPSpeed)),
            ExportCell::Whole(BytesOfMega(rs.m_Local_AccDNBytes)),
            ExportCell::Whole(BytesOfMega(rs.m_Local_AccUPBytes)),
            ExportCell::Whole(BytesOfMega(rs.m_Internet_AccDNBytes)),
            ExportCell::Whole(BytesOfMega(rs.m_Internet_AccUPBytes)),
            ExportCell::Whole(BytesOfKilo(rs.m_Local_MaxDNSpeed)),
            ExportCell::Whole(BytesOfKilo(rs.m_Local_MaxUPSpeed)),
            ExportCell::Whole(BytesOfKilo(rs.m_Internet_MaxDNSpeed)),
            ExportCell::Whole(BytesOfKilo(rs.m_Internet_MaxUPSpeed))};
}

ExportRow PathRow(const TrafficPathColumns& rs, bool ipv6) {
    ExportRow row = {ExportCell::Plain(rs.m_SourceIP), ExportCell::Plain(rs.m_DestinationIP),
                     ExportCell::Whole(rs.m_AccBytes), ExportCell::At(rs.m_BeginTime)};
    if (ipv6) {
        // The downcast is unchecked, so ipv6 may be true only when rs is a
        // CRecordset_TrafficPath6.
        const auto& v6 = static_cast<const CRecordset_TrafficPath6&>(rs);
        row.insert(row.begin() + 2, ExportCell::Plain(v6.m_HostIP));
    }
    return row;
}

ExportRow VisitRow(const VisitSiteColumns& rs, bool ipv6) {
    ExportRow row = {ExportCell::Plain(rs.m_SourceIP), ExportCell::Plain(rs.m_DestinationIP),
                     ExportCell::FromTraffic(rs.m_HostName), ExportCell::FromTraffic(rs.m_SubAddress),
                     ExportCell::Whole(rs.m_AccCount), ExportCell::At(rs.m_VisitTime),
                     ExportCell::At(rs.m_BeginTime)};
    if (ipv6) {
        // The same rule holds for CRecordset_VisitSite6. The host cell goes at index 2, before
        // hostName, as visits6 orders it.
        const auto& v6 = static_cast<const CRecordset_VisitSite6&>(rs);
        row.insert(row.begin() + 2, ExportCell::Plain(v6.m_HostIP));
    }
    return row;
}

ExportRow ViolationRow(const CRecordset_ViolationLog& rs) {
    // Only types 1 and 2 get names; any other value is written as its number, so 3 gives "3".
    const std::string type = rs.m_Type == 1   ? "internet"
                             : rs.m_Type == 2 ? "local"
                                              : std::to_string(rs.m_Type);
    // Speed is widened to 64 bits before the multiply, so 250 KByte/s becomes 250000 B/s in
    // int64_t arithmetic. Duration comes straight from m_Time, in seconds.
    return {ExportCell::Plain(rs.m_IP), ExportCell::Plain(type),
            ExportCell::Whole(int64_t{rs.m_Speed} * 1000), ExportCell::Whole(rs.m_Time),
            ExportCell::At(rs.m_BeginTime), ExportCell::At(rs.m_AlramTime)};
}

}  // namespace ombrix
