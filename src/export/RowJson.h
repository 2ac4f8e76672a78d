#pragma once
// The JSON form of exported rows, one serializer for `ombrixview --export --format json`
// and the web page's API: a row is an object whose members are the fields in order
// (export/ExportTables.h names them), texts as strings, numbers as numbers, times as
// ISO 8601 local date-time strings ("2026-12-14T19:05:00") or null for no date. A text
// that is not valid UTF-8 has its bad bytes replaced by U+FFFD.
//
//   {"sourceIp":"192.168.0.10","destinationIp":"203.0.113.5","hostName":"example.com",
//    "page":"/index.html","count":3,"visitTime":"2026-12-14T19:05:00",
//    "beginTime":"2026-12-14T18:00:00"}
//
// Thread: one thread at a time per writer.

#include <iosfwd>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "export/ExportRow.h"

namespace ombrix {

struct ExportField;

// One row as an object, members in the fields' order (to put into a larger document; its
// dump needs error_handler_t::replace for texts from the network, as RowJsonText does).
// REQUIRES: row.size() == fields.size().
nlohmann::ordered_json RowObject(const std::vector<ExportField>& fields, const ExportRow& row);
// The same as compact text.
std::string RowJsonText(const std::vector<ExportField>& fields, const ExportRow& row);

// Rows as one JSON array, written as they come: "[\n{...},\n{...}\n]\n" ("[]\n" for none).
class JsonArrayWriter {
public:
    JsonArrayWriter(std::ostream& out, const std::vector<ExportField>& fields);
    void WriteRow(const ExportRow& row);
    // Closes the array. REQUIRES: called once, after the last row.
    void Finish();

private:
    std::ostream& out_;
    const std::vector<ExportField>& fields_;
    bool first_ = true;
};

}  // namespace ombrix
