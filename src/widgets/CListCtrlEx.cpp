/*
 * Wraps a QTableView around a ReportListModel, which is either the list's own or one supplied with
 * UseModel. Column definitions come from the model: SetColumns and UseModel both go through
 * ApplyWidths, which scales each designed width to the font and then refits the header height. A
 * header click reaches SortByHeader, which keeps a per-column direction in nextAscending_ and
 * reorders the model with ListColumnSorter. paintEvent draws the empty text over the viewport when
 * there are no rows. A double click is reported either as a cell or as empty space.
 */
#include "widgets/CListCtrlEx.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "widgets/DialogUnits.h"
#include "widgets/ListColumnSorter.h"

namespace ombrix {

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent) {
    setModel(model_);
    verticalHeader()->hide();
    // Rows are fixed at one line plus 4 pixels because word wrap is off below.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Applies the all-off style, so the grid and hover state match the flags from the start.
    SetExtendedStyle(0);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { SortByHeader(c); });
}

void CListCtrlEx::UseModel(ReportListModel* model) {
    // A null model switches back to the list's own model.
    model_ = model ? model : &ownModel_;
    setModel(model_);
    ApplyWidths();
}

void CListCtrlEx::SetColumns(std::vector<ReportColumn> columns) {
    model_->SetColumns(std::move(columns));
    // A new column set starts every column at ascending again.
    nextAscending_.clear();
    horizontalHeader()->setSortIndicatorShown(false);
    ApplyWidths();
}

int CListCtrlEx::ShownWidth(int designed) const {
    // Designed widths assume a font of 6 pixels' average character width; a wider font
    // widens the columns alike, so that what fitted still fits.
    const int base = DialogUnits(font()).BaseWidth();
    // Widths are only scaled up. With a base width of 8, a designed 60 becomes 60 * 8 / 6 = 80; a
    // base of 6 or less leaves it at 60.
    return base > kDesignedBaseWidth ? designed * base / kDesignedBaseWidth : designed;
}

void CListCtrlEx::ApplyWidths() {
    const auto& columns = model_->Columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        setColumnWidth(static_cast<int>(c), ShownWidth(columns[c].width));
    }
    // The header is refitted because wrapped titles depend on the new column widths.
    FitHeader();
}

void CListCtrlEx::SetExtendedStyle(int styles) {
    styles_ = styles;
    setShowGrid((styles & kGridLines) != 0);
    setSelectionBehavior((styles & kFullRowSelect) ? QAbstractItemView::SelectRows
                                                   : QAbstractItemView::SelectItems);
    setMouseTracking((styles & kHotTrack) != 0);
    // Hover on the viewport is needed for the style to draw the hot-tracked row under the mouse.
    viewport()->setAttribute(Qt::WA_Hover, (styles & kHotTrack) != 0);
}

void CListCtrlEx::SetHeaderLines(int lines) {
    headerLines_ = lines;
    // Multi-line headers must not elide, or the text would be cut before it can wrap.
    horizontalHeader()->setTextElideMode(lines > 1 ? Qt::ElideNone : Qt::ElideRight);
    FitHeader();
}

void CListCtrlEx::FitHeader() {
    // With zero lines, set by default, the header keeps the height Qt gives it.
    if (headerLines_ <= 0) return;
    const QFontMetrics metrics = horizontalHeader()->fontMetrics();
    int height = metrics.lineSpacing() * headerLines_;
    if (headerLines_ > 1) {
        // The room a section gives its title: its width less the style's margins.
        const int margin = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader()) + 2;
        const auto& columns = model_->Columns();
        for (size_t c = 0; c < columns.size(); ++c) {
            const int room = columnWidth(static_cast<int>(c)) - margin;
            // A column narrower than the margins cannot wrap anything and is skipped.
            if (room <= 0) continue;
            // The bounding box is 65536 pixels tall so only the width limits the layout, and the
            // measured height is what the wrapped title needs.
            const QRect needed = metrics.boundingRect(QRect(0, 0, room, 1 << 16),
                                                      Qt::AlignCenter | Qt::TextWordWrap, columns[c].title);
            height = qMax(height, needed.height());
        }
    }
    // Adds 8 pixels of padding above and below the text.
    horizontalHeader()->setFixedHeight(height + 8);
}

void CListCtrlEx::SetEmptyText(const QString& text) {
    emptyText_ = text;
    viewport()->update();
}

bool CListCtrlEx::SortByHeader(int column) {
    const auto& columns = model_->Columns();
    if (column < 0 || column >= static_cast<int>(columns.size())) return false;
    // try_emplace creates the entry only on the first click, so a column starts ascending.
    auto [it, first] = nextAscending_.try_emplace(column, true);
    const bool ascending = it->second;
    // The direction flips before the key check, so clicks on a column without a key still
    // alternate its stored direction.
    it->second = !ascending;
    const HeaderSort sort = columns[static_cast<size_t>(column)].sort;
    if (sort == HeaderSort::None) return false;  // no key: every pair compares equal
    ListColumnSorter sorter(*model_, column,
                            sort == HeaderSort::Numeric ? ListColumnSorter::Mode::Numeric
                                                        : ListColumnSorter::Mode::Text);
    // Numeric columns use numeric keys; every other sorting column uses the address keys.
    sorter.Sort(ascending, sort == HeaderSort::Numeric ? ListColumnSorter::kNumericKeys
                                                       : ListColumnSorter::kAddressKeys);
    horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    horizontalHeader()->setSortIndicatorShown(true);
    return true;
}

void CListCtrlEx::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    // The base table is painted first, and the text is drawn on top only when there are no rows
    // and some text is set.
    if (model_->rowCount() != 0 || emptyText_.isEmpty()) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::Text));
    const QRect area = viewport()->rect().adjusted(4, 8, -4, 0);
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base handler runs first, so selection is updated before the signal is emitted.
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid()) emit cellDoubleClicked(at.row(), at.column());
    else emit emptyAreaDoubleClicked();
}

}  // namespace ombrix
