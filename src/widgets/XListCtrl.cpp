/*
 * Adds per-cell bold and highlight marks to a ReportListModel. The marks are kept as persistent
 * indexes, so they follow their rows through sorting and become invalid when rows are removed.
 * data() answers the font and background roles from these marks and hands every other request to
 * the base model. XListCtrl installs this model into CListCtrlEx and turns valid clicks into
 * cellClicked.
 */
#include "widgets/XListCtrl.h"

#include <QFont>
#include <QHeaderView>

namespace ombrix {

const QColor XListCtrl::kHighlightBack(255, 236, 150);

void XListModel::Mark(QList<QPersistentModelIndex>& marks, int row, int column, bool on) {
    const QModelIndex at = index(row, column);
    // A row or column outside the model is ignored.
    if (!at.isValid()) return;
    // This drops the cell's earlier mark and any mark whose row has gone. Marking a cell twice
    // leaves one entry, stale indexes do not pile up, and on = false simply leaves the cell
    // unmarked.
    marks.removeIf([&](const QPersistentModelIndex& m) { return !m.isValid() || m == at; });
    if (on) marks.append(QPersistentModelIndex(at));
    emit dataChanged(at, at, {Qt::FontRole, Qt::BackgroundRole});
}

bool XListModel::Has(const QList<QPersistentModelIndex>& marks, int row, int column) const {
    const QModelIndex at = index(row, column);
    for (const QPersistentModelIndex& m : marks) {
        if (m.isValid() && m == at) return true;
    }
    return false;
}

QVariant XListModel::data(const QModelIndex& index, int role) const {
    if (role == Qt::FontRole && Has(bold_, index.row(), index.column())) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::BackgroundRole && Has(highlighted_, index.row(), index.column())) {
        return XListCtrl::kHighlightBack;
    }
    return ReportListModel::data(index, role);
}

XListCtrl::XListCtrl(QWidget* parent) : CListCtrlEx(parent) {
    UseModel(&model_);
    horizontalHeader()->setMinimumSectionSize(1);  // a designed 1-pixel column stays hidden
    SetExtendedStyle(kGridLines | kFullRowSelect | kHotTrack);
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& at) {
        if (at.isValid()) emit cellClicked(at.row(), at.column());
    });
}

void XListCtrl::AddColumn(const QString& title, int width, HeaderSort headerSort) {
    ReportColumn column;
    column.title = title;
    column.width = width;
    column.alignment = Qt::AlignCenter;
    column.sort = headerSort;
    columns_.push_back(column);
    // The whole column list is passed again on every call, not just the new column.
    SetColumns(columns_);
}

}  // namespace ombrix
