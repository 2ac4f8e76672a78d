/*
 * Describes the host list's columns in one table and keeps the engine's copy of the list as
 * parallel grids of shown text and base-unit figures. HostListColumns and HostColumnUnit read that
 * table. HostListModel's Reset sets the columns and empties both grids, and Append and SetCell
 * keep the two grids the same shape.
 */
#include "engine/HostList.h"

#include "common/Strings.h"

namespace ombrix {
namespace {

// One column: its string-table id, which also identifies it to HostColumnUnit, whether it appears
// only with the local monitor, its designed width and its colour.
struct ColumnSpec {
    int stringId;
    bool localOnly;
    int width;
    unsigned color;
    const char* unit;  // of the figures
};

constexpr unsigned kDarkBlue = 0x1119A6;
constexpr unsigned kGreen = 0x1AAF3E;
constexpr unsigned kDefault = HostListColumn::kDefaultColor;

// Sixteen columns in display order; seven are local-only, so nine remain without the local
// monitor.
constexpr ColumnSpec kColumns[] = {
    {2, false, 85, kDefault, ""},         {3, false, 60, kDefault, ""},
    {51, true, 80, kDefault, "B/s"},      {52, true, 80, kDefault, "B/s"},
    {53, false, 80, kDefault, "B/s"},     {54, false, 80, kDefault, "B/s"},
    {55, true, 70, kDarkBlue, "%"},       {56, true, 70, kGreen, "%"},
    {57, false, 70, kDarkBlue, "%"},      {58, false, 70, kGreen, "%"},
    {59, true, 70, kDefault, "bytes"},    {60, true, 70, kDefault, "bytes"},
    {61, false, 70, kDefault, "bytes"},   {62, false, 70, kDefault, "bytes"},
    {63, true, 70, kDefault, "bytes"},    {64, false, 70, kDefault, "bytes"},
};

}  // namespace

std::vector<HostListColumn> HostListColumns(bool localMonitor) {
    std::vector<HostListColumn> out;
    for (const ColumnSpec& c : kColumns) {
        if (c.localOnly && !localMonitor) continue;
        // The factor is single precision, the product is not: 85 gives 118, not 119.
        const int width = localMonitor ? c.width
                                       : static_cast<int>(static_cast<double>(c.width) *
                                                          static_cast<double>(1.4f));
        out.push_back({c.stringId, LoadString(c.stringId), width, c.color});
    }
    return out;
}

const char* HostColumnUnit(int stringId) {
    for (const ColumnSpec& c : kColumns) {
        if (c.stringId == stringId) return c.unit;
    }
    return "";
}

void HostListModel::Reset(std::vector<HostListColumn> columns) {
    columns_ = std::move(columns);
    rows_.clear();
    figures_.clear();
}

int HostListModel::Find(const std::string& address) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i][0] == address) return static_cast<int>(i);
    }
    return -1;
}

int HostListModel::Append(const std::string& address, const std::string& alias) {
    std::vector<std::string> row(columns_.size());
    if (!row.empty()) row[0] = address;
    if (row.size() > 1) row[1] = alias;
    rows_.push_back(std::move(row));
    // Each new row starts with a figure of 0 in every column, sized to match its cells.
    figures_.emplace_back(columns_.size(), 0);
    return static_cast<int>(rows_.size() - 1);
}

void HostListModel::SetCell(int row, int column, std::string text, int64_t figure) {
    // A row or column out of range is ignored silently, leaving both grids unchanged.
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    auto& cells = rows_[static_cast<size_t>(row)];
    if (column < 0 || static_cast<size_t>(column) >= cells.size()) return;
    cells[static_cast<size_t>(column)] = std::move(text);
    figures_[static_cast<size_t>(row)][static_cast<size_t>(column)] = figure;
}

}  // namespace ombrix
