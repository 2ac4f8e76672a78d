#pragma once
// Rows that reading skips because a stored value cannot be what its column holds: a long
// column beyond 32 bits, a date outside the years 100-9999 (or not a number). Such a row
// is read as if it were not there, so one damaged row costs only itself, never the
// window, list or program that reads the table.
//
// The first skipped row of each table and column is reported on stderr, with the file,
// the value and the row's ID; later ones of the same column are only counted.
//
// Thread: any.

#include <cstdint>
#include <string>

namespace ombrix {

// A date value a row may hold: finite and within the years 100-9999.
bool StoredDateInRange(double days);

// `id` 0: the row's ID is not known to the reader.
void ReportSkippedRow(const std::string& file, const std::string& table, const std::string& column,
                      const std::string& value, int64_t id);
// A stored number as the report shows it (every digit that tells it apart).
std::string StoredNumberText(double value);
// Rows skipped since the program started (tests).
uint64_t SkippedRowCount();

}  // namespace ombrix
