#include "store/SqlDialect.h"

#include <algorithm>

namespace ombrix {

std::optional<std::string> TableFault(const SqlDialect& dialect, const std::string& table,
                                      const std::vector<ColumnInfo>& columns, const FoundColumns& found) {
    if (found.empty()) return "the table [" + table + "] is missing";
    for (const ColumnInfo& c : columns) {
        const auto it = found.find(dialect.NameKey(c.name));
        if (it == found.end()) return "the column [" + c.name + "] of [" + table + "] is missing";
        if (!dialect.HasType(c, it->second)) {
            return "the column [" + c.name + "] of [" + table + "] has the type " + it->second + " instead of " +
                   dialect.ColumnType(c.type);
        }
    }
    return std::nullopt;
}

bool HoldsAnotherProgramsTables(const SqlDialect& dialect, const std::vector<std::string>& storeTables,
                                const std::vector<TableLayout>& ours) {
    if (storeTables.empty()) return false;
    return std::none_of(storeTables.begin(), storeTables.end(), [&](const std::string& name) {
        const std::string key = dialect.NameKey(name);
        return std::any_of(ours.begin(), ours.end(),
                           [&](const TableLayout& t) { return dialect.NameKey(t.name) == key; });
    });
}

std::string QuotedColumns(const std::vector<std::string>& columns) {
    std::string out;
    for (const std::string& c : columns) out += (out.empty() ? "\"" : ", \"") + c + "\"";
    return out;
}

}  // namespace ombrix
