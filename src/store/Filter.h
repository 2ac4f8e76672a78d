#pragma once
// Filter and sort texts of the table objects, in the condition syntax the callers write:
//   [Column] op literal, joined by and/or (any case), with parentheses;
//   op is one of = <> < <= > >=; a literal is 'text' ('' inside for a quote), a decimal
//   number (optionally signed, optionally with a fraction) or a date #y/m/d h:m:s#.
// Sorts: [Column] [ASC|DESC], separated by commas.
// Nothing else is accepted. The translation never copies a literal into SQL: every
// literal becomes a bound parameter, so no value can change what a query does.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/DateTime.h"

namespace ombrix {

enum class FieldType { Long, Long64, Bool, Double, Text, Date };

struct ColumnInfo {
    std::string name;
    FieldType type;
};

using SqlParam = std::variant<int64_t, double, std::string>;

struct TranslatedFilter {
    std::string sql;                // empty for an empty filter; otherwise a WHERE condition
    std::vector<SqlParam> params;   // one per '?' in sql, in order
    bool equalitiesOnly = true;     // only '=' comparisons joined by AND (or empty)
};

// Both throw StoreError with a text that names the fault and its position.
TranslatedFilter TranslateFilter(std::string_view filter, const std::vector<ColumnInfo>& columns);
std::string TranslateSort(std::string_view sort, const std::vector<ColumnInfo>& columns);

// The helpers that code building a filter uses to put values in.
// 'text' with every quote doubled: a value can never end the literal early.
std::string FilterQuote(std::string_view text);
// The date literal "#y/m/d h:m:s#" of a date-time.
inline std::string FilterDate(DateTime t) { return t.FilterLiteral(); }

}  // namespace ombrix
