#pragma once
// The command-line export: one exported table's rows (export/ExportTables.h) from a
// read-only look at the store (store/StoreReader.h), chosen by time and host, written as
// CSV or as a JSON array, oldest first.
//
// Thread: one thread at a time. Errors: StoreError from the store; a stream that fails
// is reported by WriteExport's result.

#include <iosfwd>
#include <optional>
#include <string>

#include "common/DateTime.h"

namespace ombrix {

struct ExportTable;
class StoreReader;

struct ExportChoice {
    const ExportTable* table = nullptr;
    DateTime from;       // the first time taken; no date: from the oldest row
    DateTime until;      // the first time no longer taken; no date: to the newest row
    std::string host;    // the address in the store's text form; empty: every host
    bool json = false;
};

// Reads the command line's texts into `out`: the table's name, the dates (YYYY-MM-DD, the
// whole day, or YYYY-MM-DDTHH:MM, that minute; both ends included), an IPv4 or IPv6
// address, and "csv", "json" or empty (csv). Returns the error text of a bad one.
std::optional<std::string> MakeExportChoice(const std::string& table, const std::string& from,
                                            const std::string& to, const std::string& host,
                                            const std::string& format, ExportChoice& out);

// The time a command-line date means: its first second, or with `end` the first second
// after it. Nothing when it is not a date of either form.
std::optional<DateTime> ParseExportDate(const std::string& text, bool end);

// Writes the chosen rows to `out`, in the order of the table's time column (then the
// rows' order in the store). A store that lacks the table gives no rows when it is one of
// the tables added since the first version (an older file without the IPv6 ones), and
// throws StoreError otherwise (a site that does not exist). Returns false when `out` failed.
bool WriteExport(StoreReader& reader, const ExportChoice& choice, std::ostream& out);

}  // namespace ombrix
