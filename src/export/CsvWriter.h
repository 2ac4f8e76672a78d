#pragma once
// CsvWriter: rows as CSV after RFC 4180, for spreadsheet programs and scripts: UTF-8 with
// a byte-order mark first (so that spreadsheets on Korean and English desktops read Hangul
// as UTF-8), fields separated by commas, lines ended by CRLF, a field quoted when it holds
// a comma, a quote, CR or LF, with its quotes doubled.
//
// Cells (export/ExportRow.h) are written by kind: numbers plainly ("1234", "0.5", in the C
// locale's form whatever the user's), times in ISO 8601, texts as they are, except that a
// text from the network that begins with '=', '+', '-', '@', a tab or a CR gets a leading
// "'", so that no spreadsheet runs it as a formula.
//
// Thread: one thread at a time; writes go straight to the stream given.

#include <iosfwd>
#include <string>
#include <vector>

#include "export/ExportRow.h"

namespace ombrix {

class CsvWriter {
public:
    // Writes the byte-order mark at once.
    explicit CsvWriter(std::ostream& out);

    void WriteHeader(const std::vector<std::string>& titles);
    void WriteRow(const ExportRow& row);

    // One cell's field as it is written (quoted when needed).
    static std::string Field(const ExportCell& cell);
    // A text field: quoted when needed, guarded when `fromTraffic`.
    static std::string TextField(std::string text, bool fromTraffic);
    // The text of a number, as CSV and JSON write it: the shortest that reads back exactly.
    static std::string NumberText(double value);

private:
    void WriteLine(const std::vector<std::string>& fields);

    std::ostream& out_;
};

}  // namespace ombrix
