/*
 * Turns export rows into CSV lines on the given stream. Field picks each cell's text by its kind,
 * TextField guards and quotes texts, and WriteLine joins the fields. The constructor writes the
 * byte-order mark, so it comes before the header and every row.
 */
#include "export/CsvWriter.h"

#include <charconv>
#include <ostream>

namespace ombrix {

namespace {

// Characters that make a spreadsheet read a cell as a formula (or, for tab and CR, that
// some spreadsheets strip before looking at the next one).
bool StartsLikeFormula(const std::string& text) {
    if (text.empty()) return false;
    switch (text.front()) {
    case '=': case '+': case '-': case '@': case '\t': case '\r': return true;
    default: return false;
    }
}

std::string Quoted(const std::string& text) {
    // Only a text holding a comma, quote, CR or LF is quoted, with each quote doubled: say "hi"
    // becomes "say ""hi""". Other texts pass unchanged.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::string IsoDateTime(DateTime t) {
    return t.IsNull() ? std::string() : t.Format("%Y-%m-%dT%H:%M:%S");
}

CsvWriter::CsvWriter(std::ostream& out) : out_(out) { out_ << "\xEF\xBB\xBF"; }

void CsvWriter::WriteHeader(const std::vector<std::string>& titles) {
    std::vector<std::string> fields;
    fields.reserve(titles.size());
    for (const std::string& title : titles) fields.push_back(TextField(title, false));
    WriteLine(fields);
}

void CsvWriter::WriteRow(const ExportRow& row) {
    std::vector<std::string> fields;
    fields.reserve(row.size());
    for (const ExportCell& cell : row) fields.push_back(Field(cell));
    WriteLine(fields);
}

void CsvWriter::WriteLine(const std::vector<std::string>& fields) {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out_ << ',';
        out_ << fields[i];
    }
    // Every line ends in CRLF, the header and the last row included.
    out_ << "\r\n";
}

std::string CsvWriter::Field(const ExportCell& cell) {
    switch (cell.kind) {
    case CellKind::Text: return TextField(cell.text, false);
    case CellKind::TrafficText: return TextField(cell.text, true);
    case CellKind::Integer: return std::to_string(cell.integer);
    case CellKind::Number: return NumberText(cell.number);
    case CellKind::Time: return IsoDateTime(cell.time);
    }
    // Reached only for a kind value outside the enum's five, which writes an empty field.
    return {};
}

std::string CsvWriter::TextField(std::string text, bool fromTraffic) {
    // The apostrophe goes in before quoting, so =1,2 from traffic comes out as "'=1,2". A leading
    // tab gets the apostrophe but alone causes no quoting.
    if (fromTraffic && StartsLikeFormula(text)) text.insert(text.begin(), '\'');
    return Quoted(text);
}

std::string CsvWriter::NumberText(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace ombrix
