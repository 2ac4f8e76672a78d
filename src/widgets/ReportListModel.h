#pragma once
// ReportListModel: the rows and columns of a report list (CListCtrlEx) as a Qt table
// model. Each column has a title, a width in pixels, an alignment, an optional text colour
// and the sort attribute its header click uses; each row holds one text per column and an
// item value of the owner's choosing.
//
// Changing a cell to the text it already holds emits nothing, so a list that is refreshed
// with whole rows repaints only the cells that changed. Subclasses may add roles (a bold
// cell, a tooltip) by overriding data() and calling the base for the rest.
//
// Thread: UI thread only.

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QStringList>

#include <vector>

namespace ombrix {

// How a click on a column's header sorts the rows (ListColumnSorter).
enum class HeaderSort {
    None,     // no sort key: the rows keep their order
    Numeric,  // the leading decimal number of each cell
    Address,  // the dotted IPv4 address of each cell, as an unsigned number
};

struct ReportColumn {
    QString title;
    int width = 80;  // pixels
    Qt::Alignment alignment = Qt::AlignCenter;
    QColor textColor;  // invalid: the list's default text colour
    HeaderSort sort = HeaderSort::None;
};

class ReportListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ReportListModel(QObject* parent = nullptr);

    // Replaces the columns; every row is removed.
    void SetColumns(std::vector<ReportColumn> columns);
    const std::vector<ReportColumn>& Columns() const { return columns_; }

    // Appends a row (missing cells are empty, extra cells are dropped); returns its index.
    int AppendRow(const QStringList& cells, quintptr itemData = 0);
    // Appends many rows in one insertion.
    void AppendRows(const std::vector<QStringList>& rows);
    void RemoveAllRows();

    // Sets one cell; false (and no signal) when it already held `text`.
    bool SetCell(int row, int column, const QString& text);
    // Sets every cell of `row` from `cells`; one dataChanged covers the changed cells.
    // Returns the number of cells that changed.
    int SetRow(int row, const QStringList& cells);
    QString Cell(int row, int column) const;
    quintptr ItemData(int row) const;
    void SetItemData(int row, quintptr value);

    // The first row whose cell in `column` equals `text` exactly, or -1.
    int FindRow(int column, const QString& text) const;

    // Reorders the rows: new row i is the old row order[i] (a permutation of all rows).
    // Emits layoutChanged; persistent indexes (the selection) follow their rows.
    void ApplyOrder(const std::vector<int>& order);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Row {
        QStringList cells;
        quintptr itemData = 0;
    };
    QStringList Fitted(const QStringList& cells) const;

    std::vector<ReportColumn> columns_;
    std::vector<Row> rows_;
};

}  // namespace ombrix
