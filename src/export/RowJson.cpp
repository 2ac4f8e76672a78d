/*
 * Converts export cells to JSON values by kind. Rows are written either as single objects or
 * streamed into one array, with the field list naming each member in order.
 */
#include "export/RowJson.h"

#include <ostream>

#include <nlohmann/json.hpp>

#include "export/ExportTables.h"

namespace ombrix {

namespace {

nlohmann::ordered_json CellValue(const ExportCell& cell) {
    switch (cell.kind) {
    case CellKind::Text:
    case CellKind::TrafficText: return cell.text;
    case CellKind::Integer: return cell.integer;
    case CellKind::Number: return cell.number;
    // A no-date time becomes JSON null, where CSV writes an empty field.
    case CellKind::Time: return cell.time.IsNull() ? nlohmann::ordered_json() : nlohmann::ordered_json(IsoDateTime(cell.time));
    }
    return nullptr;
}

}  // namespace

nlohmann::ordered_json RowObject(const std::vector<ExportField>& fields, const ExportRow& row) {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    // Pairing stops at the shorter of fields and row, so any extras are dropped.
    for (size_t i = 0; i < fields.size() && i < row.size(); ++i) object[fields[i].name] = CellValue(row[i]);
    return object;
}

std::string RowJsonText(const std::vector<ExportField>& fields, const ExportRow& row) {
    return RowObject(fields, row).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

JsonArrayWriter::JsonArrayWriter(std::ostream& out, const std::vector<ExportField>& fields)
    : out_(out), fields_(fields) {
    out_ << '[';
}

void JsonArrayWriter::WriteRow(const ExportRow& row) {
    // A comma goes before every row after the first, so Finish has no trailing comma to undo.
    out_ << (first_ ? "\n" : ",\n") << RowJsonText(fields_, row);
    first_ = false;
}

void JsonArrayWriter::Finish() { out_ << (first_ ? "]\n" : "\n]\n"); }

}  // namespace ombrix
