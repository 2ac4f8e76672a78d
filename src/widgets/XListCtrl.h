#pragma once
// XListCtrl: the report list of the log windows that need single cells marked: a
// CListCtrlEx (columns, header sorts, empty text) whose cells can be drawn bold or on a
// highlight colour, one by one. The marks belong to the cells, not to row numbers: they
// move with their rows when the list is sorted and go when the rows are removed.
//
// Starts with grid lines, full-row selection and hot tracking. Emits cellClicked for a
// click on an existing cell (and CListCtrlEx's cellDoubleClicked for a double click).
//
// Thread: UI thread only.

#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>

#include <vector>

#include "widgets/CListCtrlEx.h"
#include "widgets/ReportListModel.h"

namespace ombrix {

// The rows of an XListCtrl: a ReportListModel with bold and highlighted cells.
class XListModel : public ReportListModel {
    Q_OBJECT
public:
    using ReportListModel::ReportListModel;

    void SetBold(int row, int column, bool on) { Mark(bold_, row, column, on); }
    bool IsBold(int row, int column) const { return Has(bold_, row, column); }
    void SetHighlighted(int row, int column, bool on) { Mark(highlighted_, row, column, on); }
    bool IsHighlighted(int row, int column) const { return Has(highlighted_, row, column); }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void Mark(QList<QPersistentModelIndex>& marks, int row, int column, bool on);
    bool Has(const QList<QPersistentModelIndex>& marks, int row, int column) const;

    QList<QPersistentModelIndex> bold_;
    QList<QPersistentModelIndex> highlighted_;
};

class XListCtrl : public CListCtrlEx {
    Q_OBJECT
public:
    static const QColor kHighlightBack;

    explicit XListCtrl(QWidget* parent = nullptr);

    // Appends a column (the rows go, so columns come first).
    void AddColumn(const QString& title, int width, HeaderSort headerSort = HeaderSort::None);

    int AppendRow(const QStringList& cells) { return model_.AppendRow(cells); }
    void SetItemText(int row, int column, const QString& text) { model_.SetCell(row, column, text); }
    QString ItemText(int row, int column) const { return model_.Cell(row, column); }
    void DeleteAllItems() { model_.RemoveAllRows(); }
    int ItemCount() const { return model_.rowCount(); }

    void SetCellBold(int row, int column, bool bold) { model_.SetBold(row, column, bold); }
    bool IsCellBold(int row, int column) const { return model_.IsBold(row, column); }
    void SetCellHighlighted(int row, int column, bool on) { model_.SetHighlighted(row, column, on); }
    bool IsCellHighlighted(int row, int column) const { return model_.IsHighlighted(row, column); }

signals:
    void cellClicked(int row, int column);

private:
    XListModel model_;
    std::vector<ReportColumn> columns_;
};

}  // namespace ombrix
