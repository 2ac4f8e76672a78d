/*
 * Turns the export's command-line texts into an ExportChoice and streams the chosen rows of one
 * store table to CSV or a JSON array. MakeExportChoice checks each text and fills the choice.
 * WriteExport picks the writer, and ReadTable maps the table's store name to its recordset type.
 * ReadRows opens that recordset with a filter and sort built from the choice and feeds it row by
 * row into the writer's sink. The choice's table pointer must be set, as MakeExportChoice does,
 * before WriteExport dereferences it.
 */
#include "export/TableExport.h"

#include <functional>
#include <ostream>
#include <string_view>

#include "common/Ipv4.h"
#include "common/Ipv6.h"
#include "export/CsvWriter.h"
#include "export/ExportTables.h"
#include "export/RowJson.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/StoreReader.h"
#include "store/Tables.h"

namespace ombrix {

namespace {

using RowSink = std::function<void(const ExportRow&)>;

// The address in the form the store writes it, or nothing.
std::optional<std::string> StoredAddress(const std::string& text) {
    // IPv4 is tried first. Parsing and formatting again puts the host in the text form the store
    // writes, so the filter's equality test can match it.
    if (const auto v4 = ipv4::ParseDotted(text)) return ipv4::FormatDotted(*v4);
    if (const auto v6 = ipv6::Parse(text)) return ipv6::Format(*v6);
    return std::nullopt;
}

// Joins the time bounds and the host test with " and ", e.g. [time] >= <from> and ([a] = <host> or
// [b] = <host>). No bounds and no host give the empty filter.
std::string RowFilter(const ExportChoice& choice) {
    const ExportTable& table = *choice.table;
    const std::string time = std::string("[") + table.timeColumn + "]";
    std::string filter;
    const auto add = [&filter](const std::string& condition) {
        filter += (filter.empty() ? "" : " and ") + condition;
    };
    if (!choice.from.IsNull()) add(time + " >= " + FilterDate(choice.from));
    // Strict less-than, because until is already the first moment past the range.
    if (!choice.until.IsNull()) add(time + " < " + FilterDate(choice.until));
    if (!choice.host.empty()) {
        std::string either;
        for (const char* column : table.hostColumns) {
            either += (either.empty() ? "" : " or ") + std::string("[") + column + "] = " + FilterQuote(choice.host);
        }
        // The parentheses keep the host columns' "or" as one condition next to the time bounds.
        add("(" + either + ")");
    }
    return filter;
}

template <class Table, class MakeRow>
void ReadRows(StoreReader& reader, const ExportChoice& choice, const RowSink& sink, MakeRow makeRow) {
    Table rs;
    rs.m_strFilter = RowFilter(choice);
    // ID breaks ties between rows of the same time, so the order is fixed.
    rs.m_strSort = std::string("[") + choice.table->timeColumn + "], [ID]";
    rs.Open(reader);
    for (; !rs.IsEOF(); rs.MoveNext()) sink(makeRow(rs));
    rs.Close();
}

void ReadTable(StoreReader& reader, const ExportChoice& choice, const RowSink& sink) {
    const std::string store = choice.table->storeTable;
    if (!reader.HasTable(store)) {
        // An older store lacks the added tables and has none of their rows; a store without
        // one of the first seven is no history of this program (a mistyped site, say).
        for (const TableLayout& layout : AllTables()) {
            if (layout.name == store && layout.added) return;
        }
        throw StoreError(reader.Name() + " holds no table " + store + ": it is not a history of this program.");
    }
    // A store name matched by no branch yields no rows.
    if (store == "TrafficStatistic") {
        ReadRows<CRecordset_TrafficStatistic>(reader, choice, sink, StatisticRow);
    } else if (store == "TrafficPath") {
        ReadRows<CRecordset_TrafficPath>(reader, choice, sink, [](const auto& rs) { return PathRow(rs, false); });
    } else if (store == "TrafficPath6") {
        ReadRows<CRecordset_TrafficPath6>(reader, choice, sink, [](const auto& rs) { return PathRow(rs, true); });
    } else if (store == "VisitSite") {
        ReadRows<CRecordset_VisitSite>(reader, choice, sink, [](const auto& rs) { return VisitRow(rs, false); });
    } else if (store == "VisitSite6") {
        ReadRows<CRecordset_VisitSite6>(reader, choice, sink, [](const auto& rs) { return VisitRow(rs, true); });
    } else if (store == "ViolationLog") {
        ReadRows<CRecordset_ViolationLog>(reader, choice, sink, ViolationRow);
    }
}

}  // namespace

// The input's length picks the pattern: 16 characters try the minute form, any other length the
// day form. With end, "2026-03-05" gives 2026-03-06 00:00 and "2026-03-05T21:08" gives 21:09, the
// first moment after the named span.
std::optional<DateTime> ParseExportDate(const std::string& text, bool end) {
    // Digits where the pattern has 9, the pattern's own characters elsewhere.
    static constexpr std::string_view kDay = "9999-99-99", kMinute = "9999-99-99T99:99";
    const std::string_view pattern = text.size() == kMinute.size() ? kMinute : kDay;
    if (text.size() != pattern.size()) return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return std::nullopt;
    }
    const auto number = [&text](size_t at, size_t length) { return std::stoi(text.substr(at, length)); };
    const bool withTime = pattern == kMinute;
    const DateTime first = DateTime::FromParts(number(0, 4), number(5, 2), number(8, 2), withTime ? number(11, 2) : 0,
                                               withTime ? number(14, 2) : 0);
    // Parts that DateTime::FromParts cannot build give its null value, which counts as no date.
    if (first.IsNull()) return std::nullopt;
    return end ? first.AddSeconds(withTime ? 60 : 86400) : first;
}

std::optional<std::string> MakeExportChoice(const std::string& table, const std::string& from,
                                            const std::string& to, const std::string& host,
                                            const std::string& format, ExportChoice& out) {
    // Returns at the first bad text, so out may already hold the fields read before it.
    out.table = FindExportTable(table);
    if (!out.table) {
        std::string names;
        for (const ExportTable& t : ExportTables()) names += (names.empty() ? "" : ", ") + std::string(t.name);
        return "--export: no table \"" + table + "\"; the tables are " + names + ".";
    }
    const char* dateForms = "YYYY-MM-DD or YYYY-MM-DDTHH:MM";
    if (!from.empty()) {
        const auto t = ParseExportDate(from, false);
        if (!t) return "--from: \"" + from + "\" is not a date, " + dateForms + ".";
        out.from = *t;
    }
    if (!to.empty()) {
        const auto t = ParseExportDate(to, true);
        if (!t) return "--to: \"" + to + "\" is not a date, " + dateForms + ".";
        out.until = *t;
    }
    // Equal bounds mean an empty span. The same day given to both passes, since until is then the
    // next midnight.
    if (!out.from.IsNull() && !out.until.IsNull() && out.from >= out.until) return "--from is after --to.";
    if (!host.empty()) {
        const auto address = StoredAddress(host);
        if (!address) return "--host: \"" + host + "\" is not an IPv4 or IPv6 address.";
        out.host = *address;
    }
    // Any text but "json" selects CSV.
    out.json = format == "json";
    return std::nullopt;
}

bool WriteExport(StoreReader& reader, const ExportChoice& choice, std::ostream& out) {
    const ExportTable& table = *choice.table;
    // The JSON writer gets the field list up front and needs Finish to close the array. The CSV
    // header is written even when no rows follow.
    if (choice.json) {
        JsonArrayWriter json(out, table.fields);
        ReadTable(reader, choice, [&json](const ExportRow& row) { json.WriteRow(row); });
        json.Finish();
    } else {
        CsvWriter csv(out);
        csv.WriteHeader(CsvTitles(table));
        ReadTable(reader, choice, [&csv](const ExportRow& row) { csv.WriteRow(row); });
    }
    out.flush();
    // The stream's state is read after the flush, so a failure at any earlier write also shows.
    return static_cast<bool>(out);
}

}  // namespace ombrix
