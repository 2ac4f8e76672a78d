#pragma once
// The tables that can be exported (by `ombrixview --export` and the web page's API), their
// fields, and one row of each made from its table object (store/Tables.h). The fields'
// names are the JSON names; the CSV header is the name with the unit in parentheses.
// Numbers are in base units: the store keeps speeds in KByte/s (1000 bytes) and volumes
// in MByte (10^6 bytes); the rows give whole bytes per second and whole bytes.
//
// Table       store table        fields (in order)
// statistics  TrafficStatistic   ip, beginTime, stepTime, endTime,
//                                localDownloadSpeed, localUploadSpeed, internetDownloadSpeed,
//                                internetUploadSpeed (B/s: the speed of the hour's last step),
//                                localDownloadBytes, localUploadBytes, internetDownloadBytes,
//                                internetUploadBytes (bytes: the run's volume at that step),
//                                localDownloadMaxSpeed, localUploadMaxSpeed,
//                                internetDownloadMaxSpeed, internetUploadMaxSpeed (B/s)
// paths       TrafficPath        sourceIp, destinationIp, bytes, beginTime
// paths6      TrafficPath6       sourceIp, destinationIp, hostIp, bytes, beginTime
// visits      VisitSite          sourceIp, destinationIp, hostName, page, count, visitTime, beginTime
// visits6     VisitSite6         sourceIp, destinationIp, hostIp, hostName, page, count,
//                                visitTime, beginTime
// violations  ViolationLog       ip, type ("internet" or "local"), speed (B/s, the average),
//                                duration (s), beginTime, alarmTime (another type: its number)
//
// beginTime is always the run's start; times are local date-times as the store holds them.
//
// Thread: any.

#include <string>
#include <string_view>
#include <vector>

#include "export/ExportRow.h"

namespace ombrix {

class CRecordset;
class CRecordset_TrafficStatistic;
class CRecordset_ViolationLog;
class TrafficPathColumns;
class VisitSiteColumns;

struct ExportField {
    const char* name;  // JSON name
    CellKind kind;
    const char* unit;  // "B/s", "bytes", "s", or "" for none
};

struct ExportTable {
    const char* name;        // as --export takes it
    const char* storeTable;  // the store's table
    // The column the --from and --to choice compares, and the rows' order.
    const char* timeColumn;
    // The columns that --host compares (either matches).
    std::vector<const char*> hostColumns;
    std::vector<ExportField> fields;
};

const std::vector<ExportTable>& ExportTables();
// Null for an unknown name.
const ExportTable* FindExportTable(std::string_view name);
// The CSV header: "name (unit)" per field.
std::vector<std::string> CsvTitles(const ExportTable& table);

// The rows of the tables, in the fields' order. `ipv6`: the row of TrafficPath6 or
// VisitSite6 (with hostIp).
ExportRow StatisticRow(const CRecordset_TrafficStatistic& rs);
ExportRow PathRow(const TrafficPathColumns& rs, bool ipv6);
ExportRow VisitRow(const VisitSiteColumns& rs, bool ipv6);
ExportRow ViolationRow(const CRecordset_ViolationLog& rs);

// Whole bytes (per second) of a value the store keeps in KByte/s or MByte.
int64_t BytesOfKilo(double kilo);
int64_t BytesOfMega(double mega);

}  // namespace ombrix
