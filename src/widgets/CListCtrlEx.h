#pragma once
// CListCtrlEx: the report list of the windows. A QTableView over its own ReportListModel:
// per-column titles, widths, alignment and text colours; a click on a column's header
// sorts the rows by that column's HeaderSort with ListColumnSorter, ascending at the first
// click on a column and reversing at each further click on it; an optional text shown
// while the list is empty.
//
// The extended style (grid lines, full-row selection, hot tracking) starts off, as a new
// report list's does, and is switched on with SetExtendedStyle.
//
// Thread: UI thread only.

#include <QString>
#include <QTableView>

#include <map>
#include <vector>

#include "widgets/ReportListModel.h"

namespace ombrix {

class CListCtrlEx : public QTableView {
    Q_OBJECT
public:
    enum ExtendedStyle { kGridLines = 1, kFullRowSelect = 2, kHotTrack = 4 };

    explicit CListCtrlEx(QWidget* parent = nullptr);
    // Uses `model` (kept by the caller, e.g. a subclass of ReportListModel) instead of the
    // list's own. Call before anything else.
    void UseModel(ReportListModel* model);

    ReportListModel& Model() { return *model_; }
    const ReportListModel& Model() const { return *model_; }

    // Replaces the columns (every row goes) and applies their widths; forgets the
    // directions of earlier header sorts. A column is shown ShownWidth(width) wide.
    void SetColumns(std::vector<ReportColumn> columns);
    void SetExtendedStyle(int styles);
    int ExtendedStyleFlags() const { return styles_; }
    // Makes the header at least `lines` text lines tall, and as tall as the longest title
    // needs once wrapped in its column, so that long titles wrap instead of being cut.
    void SetHeaderLines(int lines);
    // Shown centred at the top while the list has no row.
    void SetEmptyText(const QString& text);
    QString EmptyText() const { return emptyText_; }

    // The pixels a designed width takes with the list's font: the designed width, scaled up
    // when the font's average character is wider than the designed 6 pixels.
    int ShownWidth(int designed) const;
    static constexpr int kDesignedBaseWidth = 6;

    // What a click on the header of `column` does. True when the column has a sort key.
    bool SortByHeader(int column);

signals:
    // A double click on an existing cell.
    void cellDoubleClicked(int row, int column);
    // A double click that hit no row (below the last one).
    void emptyAreaDoubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void ApplyWidths();
    void FitHeader();

    ReportListModel ownModel_;
    ReportListModel* model_ = &ownModel_;
    std::map<int, bool> nextAscending_;  // column -> direction of its next header sort
    int styles_ = 0;
    int headerLines_ = 0;  // 0: the header keeps its own height
    QString emptyText_;
};

}  // namespace ombrix
