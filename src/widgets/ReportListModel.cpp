/*
 * Keeps a report list as a vector of columns and a vector of rows, each row holding exactly one
 * text per column plus an item value, and serves them to Qt views. Each mutator wraps its change
 * in the matching model signals: a reset for new columns or clearing, insert signals for appends,
 * dataChanged only for cells whose text differs, and a layout change with persistent-index
 * remapping for reordering.
 */
#include "widgets/ReportListModel.h"

#include <QBrush>

namespace ombrix {

ReportListModel::ReportListModel(QObject* parent) : QAbstractTableModel(parent) {}

void ReportListModel::SetColumns(std::vector<ReportColumn> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    // Rows were fitted to the old column count, so they are dropped rather than kept with the
    // wrong number of cells.
    rows_.clear();
    endResetModel();
}

// Cutting or padding to the column count keeps cells[column] valid for every column; with three
// columns {"a"} becomes {"a", "", ""} and {"a", "b", "c", "d"} loses "d".
QStringList ReportListModel::Fitted(const QStringList& cells) const {
    QStringList fitted = cells.mid(0, static_cast<qsizetype>(columns_.size()));
    while (fitted.size() < static_cast<qsizetype>(columns_.size())) fitted.append(QString());
    return fitted;
}

int ReportListModel::AppendRow(const QStringList& cells, quintptr itemData) {
    const int row = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), row, row);
    rows_.push_back({Fitted(cells), itemData});
    endInsertRows();
    return row;
}

void ReportListModel::AppendRows(const std::vector<QStringList>& rows) {
    // An empty batch would give beginInsertRows a last row before its first, so it returns without
    // any signal.
    if (rows.empty()) return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (const QStringList& cells : rows) rows_.push_back({Fitted(cells), 0});
    endInsertRows();
}

void ReportListModel::RemoveAllRows() {
    // Returning early when there are no rows spares the views a reset that changes nothing.
    if (rows_.empty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

bool ReportListModel::SetCell(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
    QString& cell = rows_[static_cast<size_t>(row)].cells[column];
    if (cell == text) return false;
    cell = text;
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
    return true;
}

int ReportListModel::SetRow(int row, const QStringList& cells) {
    if (row < 0 || row >= rowCount()) return 0;
    QStringList& current = rows_[static_cast<size_t>(row)].cells;
    // Columns past the end of cells are set to empty text. Example: if only columns 1 and 4
    // differ, one dataChanged spans columns 1 to 4 of the row, unchanged 2 and 3 included, and the
    // result is 2.
    int first = -1, last = -1, changed = 0;
    for (int c = 0; c < columnCount(); ++c) {
        const QString text = c < cells.size() ? cells[c] : QString();
        if (current[c] == text) continue;
        current[c] = text;
        if (first < 0) first = c;
        last = c;
        ++changed;
    }
    if (changed) emit dataChanged(index(row, first), index(row, last), {Qt::DisplayRole});
    return changed;
}

QString ReportListModel::Cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return {};
    return rows_[static_cast<size_t>(row)].cells[column];
}

quintptr ReportListModel::ItemData(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<size_t>(row)].itemData : 0;
}

void ReportListModel::SetItemData(int row, quintptr value) {
    if (row >= 0 && row < rowCount()) rows_[static_cast<size_t>(row)].itemData = value;
}

int ReportListModel::FindRow(int column, const QString& text) const {
    if (column < 0 || column >= columnCount()) return -1;
    for (size_t r = 0; r < rows_.size(); ++r) {
        if (rows_[r].cells[column] == text) return static_cast<int>(r);
    }
    return -1;
}

void ReportListModel::ApplyOrder(const std::vector<int>& order) {
    // order must be a permutation of 0 to rowCount - 1; with a different size the rows and the
    // views are left untouched.
    if (order.size() != rows_.size()) return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // newRowOf is the inverse permutation: for order {2, 0, 1}, old row 2 moves to 0, old row 0 to
    // 1 and old row 1 to 2.
    std::vector<int> newRowOf(order.size());
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
        newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
    }
    rows_ = std::move(sorted);
    // Persistent indexes still carry their old row numbers here, so mapping each one through
    // newRowOf keeps the selection on the same rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& i : before) {
        after.append(index(newRowOf[static_cast<size_t>(i.row())], i.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ReportListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: an item with a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ReportListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ReportListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
    const ReportColumn& column = columns_[static_cast<size_t>(index.column())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return rows_[static_cast<size_t>(index.row())].cells[index.column()];
        case Qt::TextAlignmentRole:
            // The column's horizontal alignment is combined with vertical centring; Qt::AlignRight
            // gives text that is right-aligned and vertically centred.
            return static_cast<int>(column.alignment | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            // An invalid colour gives an empty variant, and the view then uses its own default
            // text colour.
            return column.textColor.isValid() ? QVariant(QBrush(column.textColor)) : QVariant();
        default:
            return {};
    }
}

QVariant ReportListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only horizontal headers get text; the vertical header and out-of-range sections get an empty
    // variant.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
    const ReportColumn& column = columns_[static_cast<size_t>(section)];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return column.title;
        case Qt::TextAlignmentRole:
            return static_cast<int>(column.alignment | Qt::AlignVCenter);
        default:
            return {};
    }
}

}  // namespace ombrix
