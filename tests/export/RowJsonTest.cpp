// The JSON rows: fields in order, numbers as numbers, times as ISO strings or null, and
// texts from the network kept whole (no guard) and valid UTF-8.

#include <gtest/gtest.h>

#include <sstream>

#include "export/ExportTables.h"
#include "export/RowJson.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

TEST(RowJson, VisitRowShape) {
    CRecordset_VisitSite6 visit;
    visit.m_SourceIP = "fe80::1";
    visit.m_DestinationIP = "2001:db8::5";
    visit.m_HostIP = "192.168.0.10";
    visit.m_HostName = "=evil\"한글";
    visit.m_SubAddress = "/a\\b";
    visit.m_AccCount = 3;
    visit.m_VisitTime = DateTime::FromParts(2026, 12, 14, 19, 5, 0);
    // FindExportTable returns null for an unknown name (see NamesAndTitles), so this dereference
    // needs the name to exist.
    const ExportTable& table = *FindExportTable("visits6");
    // The fields come out in the table's order. The host name keeps its leading = because JSON has
    // no formula guard, and its quote and backslash are escaped. beginTime was never set, so it is
    // null.
    EXPECT_EQ(RowJsonText(table.fields, VisitRow(visit, true)),
              R"({"sourceIp":"fe80::1","destinationIp":"2001:db8::5","hostIp":"192.168.0.10",)"
              R"("hostName":"=evil\"한글","page":"/a\\b","count":3,"visitTime":"2026-12-14T19:05:00",)"
              R"("beginTime":null})");
}

TEST(RowJson, StatisticsInBaseUnits) {
    CRecordset_TrafficStatistic stat;
    stat.m_IP = "192.168.0.10";
    stat.m_Internet_CurDNSpeed = 10.5;    // KByte/s
    stat.m_Internet_AccDNBytes = 1.234567;  // MByte
    const ExportTable& table = *FindExportTable("statistics");
    // The row holds base units: 10.5 KByte/s becomes 10.5 × 1000 = 10500, and 1.234567 MByte
    // becomes 1.234567 × 1000000 = 1234567, so the factors are powers of ten, not of 1024.
    const std::string json = RowJsonText(table.fields, StatisticRow(stat));
    EXPECT_NE(json.find(R"("internetDownloadSpeed":10500,)"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("internetDownloadBytes":1234567,)"), std::string::npos) << json;
}

TEST(RowJson, BadUtf8IsReplacedAndArraysClose) {
    const std::vector<ExportField> fields = {{"hostName", CellKind::TrafficText, ""}};
    std::ostringstream out;
    JsonArrayWriter empty(out, fields);
    empty.Finish();
    EXPECT_EQ(out.str(), "[]\n");
    out.str("");
    JsonArrayWriter array(out, fields);
    array.WriteRow({ExportCell::FromTraffic("a\xff")});
    array.WriteRow({ExportCell::FromTraffic("b")});
    array.Finish();
    // The lone byte 0xFF is not valid UTF-8 and is replaced by U+FFFD (EF BF BD). Rows are joined
    // by a comma and a line break, and Finish closes the array.
    EXPECT_EQ(out.str(), "[\n{\"hostName\":\"a\xEF\xBF\xBD\"},\n{\"hostName\":\"b\"}\n]\n");
}

TEST(ExportTables, NamesAndTitles) {
    EXPECT_EQ(FindExportTable("nope"), nullptr);
    const ExportTable& violations = *FindExportTable("violations");
    EXPECT_EQ(CsvTitles(violations),
              (std::vector<std::string>{"ip", "type", "speed (B/s)", "duration (s)", "beginTime", "alarmTime"}));
    CRecordset_ViolationLog row;
    row.m_Type = 2;
    row.m_Speed = 350;
    EXPECT_EQ(ViolationRow(row)[1].text, "local");
    // Speed 350 comes out as 350000, a factor of 1000 that matches the title speed (B/s).
    EXPECT_EQ(ViolationRow(row)[2].integer, 350000);
}

}  // namespace
}  // namespace ombrix
