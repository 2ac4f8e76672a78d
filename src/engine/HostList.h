#pragma once
// The host list's columns and the engine's copy of its rows.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Sinks.h"

namespace ombrix {

// The columns for the given bLocalMonitor, in order, with headers from the string table.
// Without the local columns the widths are the designed ones times 1.4, truncated.
std::vector<HostListColumn> HostListColumns(bool localMonitor);

// The base unit of a host list column's figures ("B/s", "bytes", "%"); empty for the
// address and the alias.
const char* HostColumnUnit(int stringId);

// Rows in the order hosts were first met; cells per column, as shown, and beside them
// the figures they show in base units (bytes, bytes per second, percent), which the
// export writes exactly (0 under the address and the alias).
class HostListModel {
public:
    void Reset(std::vector<HostListColumn> columns);
    // The row whose first cell equals `address`, or -1.
    int Find(const std::string& address) const;
    int Append(const std::string& address, const std::string& alias);
    void SetCell(int row, int column, std::string text, int64_t figure = 0);

    const std::vector<HostListColumn>& Columns() const { return columns_; }
    const std::vector<std::vector<std::string>>& Rows() const { return rows_; }
    const std::vector<std::vector<int64_t>>& Figures() const { return figures_; }

private:
    std::vector<HostListColumn> columns_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<std::vector<int64_t>> figures_;
};

}  // namespace ombrix
