#pragma once
// XListCtrl: the report list of the log windows: centred columns of given widths, grid
// lines, whole-row selection, rows appended with their cell texts, per-cell bold and
// highlight, a text shown while the list is empty, and sorting of the rows by a column
// key (a click on a header sorts when the column has a sort key: ascending first, then
// toggling).
//
// Sort keys: Numeric compares the leading decimal number of the texts (0 when a text does
// not begin with one, so "---" sorts as 0); Address compares dotted IPv4 addresses as
// unsigned host-order numbers (a text that is not an address as 255.255.255.255). Equal
// keys keep their order.
//
// Thread: UI thread only.

#include <QString>
#include <QStringList>
#include <QTableWidget>

#include <cstdint>
#include <vector>

namespace ombrix {

class XListCtrl : public QTableWidget {
    Q_OBJECT
public:
    enum class SortKey { None, Numeric, Address };

    explicit XListCtrl(QWidget* parent = nullptr);

    // Appends a column; `headerSort` is what a click on its header sorts by.
    void AddColumn(const QString& title, int width, SortKey headerSort = SortKey::None);
    // Appends a row; missing cells are empty. Returns its index.
    int AppendRow(const QStringList& cells);
    void SetItemText(int row, int column, const QString& text);
    QString ItemText(int row, int column) const;  // "" outside the list
    // Per-row value kept with the row through sorts.
    void SetItemData(int row, quint64 value);
    quint64 ItemData(int row) const;
    void DeleteAllItems() { setRowCount(0); }
    int ItemCount() const { return rowCount(); }

    void SetCellBold(int row, int column, bool bold);
    bool IsCellBold(int row, int column) const;
    // A highlighted cell is drawn on the highlight colour of the list kit.
    void SetCellHighlighted(int row, int column, bool on);
    bool IsCellHighlighted(int row, int column) const;

    // Drawn centred near the top while the list has no rows.
    void SetEmptyText(const QString& text);
    const QString& EmptyText() const { return emptyText_; }

    // Sorts the rows by `column` under `key`.
    void SortRows(int column, SortKey key, bool ascending);
    // The key of a text, as SortRows compares it.
    static int64_t NumericKey(const QString& text);
    static uint32_t AddressKey(const QString& text);

    // Rows are shorter than the toolkit's default: a report list's line height.
    static int RowHeightFor(const QFontMetrics& metrics) { return metrics.height() + 4; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnHeaderClicked(int column);

    QString emptyText_;
    std::vector<SortKey> headerSort_;
    int lastSortColumn_ = -1;
    bool lastAscending_ = false;
};

}  // namespace ombrix
