#pragma once
// The rows that an export writes, independent of their form (CSV: export/CsvWriter.h; JSON:
// export/RowJson.h) and of where they come from (a window's list, the store).
//
// A cell knows its kind, which decides how each form writes it:
//   Text         a text the program made (an address, a type's name): written as it is;
//   TrafficText  a text that came from the network (host name, page, server name, alias):
//                hostile, so CSV guards it against formulas;
//   Integer      a whole number in base units (bytes, bytes per second, seconds, percent);
//   Number       a number with a fraction, in base units;
//   Time         a local date-time as the store holds it, written in ISO 8601
//                ("2026-12-14T19:05:00"); the no-date value writes an empty cell (null).
//
// Thread: any; plain values.

#include <cstdint>
#include <string>
#include <vector>

#include "common/DateTime.h"

namespace ombrix {

enum class CellKind { Text, TrafficText, Integer, Number, Time };

struct ExportCell {
    CellKind kind = CellKind::Text;
    std::string text;     // Text, TrafficText
    int64_t integer = 0;  // Integer
    double number = 0;    // Number
    DateTime time;        // Time

    static ExportCell Plain(std::string value) { return Made(CellKind::Text, std::move(value)); }
    static ExportCell FromTraffic(std::string value) { return Made(CellKind::TrafficText, std::move(value)); }
    static ExportCell Whole(int64_t value) {
        ExportCell cell = Made(CellKind::Integer);
        cell.integer = value;
        return cell;
    }
    static ExportCell Fraction(double value) {
        ExportCell cell = Made(CellKind::Number);
        cell.number = value;
        return cell;
    }
    static ExportCell At(DateTime value) {
        ExportCell cell = Made(CellKind::Time);
        cell.time = value;
        return cell;
    }

private:
    static ExportCell Made(CellKind kind, std::string text = {}) {
        ExportCell cell;
        cell.kind = kind;
        cell.text = std::move(text);
        return cell;
    }
};

using ExportRow = std::vector<ExportCell>;

// "YYYY-MM-DDTHH:MM:SS" of a local date-time; empty for the no-date value.
std::string IsoDateTime(DateTime t);

}  // namespace ombrix
