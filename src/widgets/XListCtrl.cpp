#include "widgets/XListCtrl.h"

#include <QHeaderView>
#include <QPainter>

#include <algorithm>
#include <cctype>

namespace ombrix {
namespace {

const QColor kHighlightBack(255, 236, 150);

QTableWidgetItem* NewItem(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

XListCtrl::XListCtrl(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setMouseTracking(true);  // hot tracking: the row under the mouse is shown
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(RowHeightFor(fontMetrics()));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(1);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &XListCtrl::OnHeaderClicked);
}

void XListCtrl::AddColumn(const QString& title, int width, SortKey headerSort) {
    const int column = columnCount();
    setColumnCount(column + 1);
    setHorizontalHeaderItem(column, new QTableWidgetItem(title));
    setColumnWidth(column, width);
    headerSort_.push_back(headerSort);
}

int XListCtrl::AppendRow(const QStringList& cells) {
    const int row = rowCount();
    insertRow(row);
    for (int c = 0; c < columnCount(); ++c) setItem(row, c, NewItem(c < cells.size() ? cells[c] : QString()));
    return row;
}

void XListCtrl::SetItemText(int row, int column, const QString& text) {
    if (QTableWidgetItem* it = item(row, column)) it->setText(text);
}

QString XListCtrl::ItemText(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? it->text() : QString();
}

void XListCtrl::SetItemData(int row, quint64 value) {
    if (QTableWidgetItem* it = item(row, 0)) it->setData(Qt::UserRole, QVariant::fromValue(value));
}

quint64 XListCtrl::ItemData(int row) const {
    const QTableWidgetItem* it = item(row, 0);
    return it ? it->data(Qt::UserRole).toULongLong() : 0;
}

void XListCtrl::SetCellBold(int row, int column, bool bold) {
    QTableWidgetItem* it = item(row, column);
    if (!it) return;
    QFont f = font();
    f.setBold(bold);
    it->setFont(f);
}

bool XListCtrl::IsCellBold(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it && it->font().bold();
}

void XListCtrl::SetCellHighlighted(int row, int column, bool on) {
    QTableWidgetItem* it = item(row, column);
    if (!it) return;
    it->setData(Qt::BackgroundRole, on ? QVariant(kHighlightBack) : QVariant());
}

bool XListCtrl::IsCellHighlighted(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it && it->data(Qt::BackgroundRole).isValid();
}

void XListCtrl::SetEmptyText(const QString& text) {
    emptyText_ = text;
    viewport()->update();
}

int64_t XListCtrl::NumericKey(const QString& text) {
    const QByteArray s = text.toUtf8();
    int i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    int64_t value = 0;
    bool any = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        any = true;
        if (value < (INT64_MAX - 9) / 10) value = value * 10 + (s[i] - '0');
    }
    return any ? (negative ? -value : value) : 0;
}

uint32_t XListCtrl::AddressKey(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return 0xFFFFFFFFu;
    uint32_t value = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint n = part.toUInt(&ok);
        if (!ok || n > 255 || part.isEmpty() || part.size() > 3) return 0xFFFFFFFFu;
        for (QChar c : part) if (!c.isDigit()) return 0xFFFFFFFFu;
        value = (value << 8) | n;
    }
    return value;
}

void XListCtrl::SortRows(int column, SortKey key, bool ascending) {
    if (key == SortKey::None || column < 0 || column >= columnCount()) return;
    const int rows = rowCount();
    const int columns = columnCount();
    struct Row {
        int64_t key;
        QList<QTableWidgetItem*> items;
    };
    std::vector<Row> taken;
    taken.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        Row row;
        const QString text = ItemText(r, column);
        row.key = key == SortKey::Numeric ? NumericKey(text) : static_cast<int64_t>(AddressKey(text));
        for (int c = 0; c < columns; ++c) row.items.append(takeItem(r, c));
        taken.push_back(std::move(row));
    }
    std::stable_sort(taken.begin(), taken.end(), [ascending](const Row& a, const Row& b) {
        return ascending ? a.key < b.key : a.key > b.key;
    });
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) setItem(r, c, taken[static_cast<size_t>(r)].items[c]);
    }
}

void XListCtrl::OnHeaderClicked(int column) {
    if (column < 0 || static_cast<size_t>(column) >= headerSort_.size()) return;
    const SortKey key = headerSort_[static_cast<size_t>(column)];
    if (key == SortKey::None) return;
    const bool ascending = column == lastSortColumn_ ? !lastAscending_ : true;
    lastSortColumn_ = column;
    lastAscending_ = ascending;
    SortRows(column, key, ascending);
}

void XListCtrl::paintEvent(QPaintEvent* event) {
    QTableWidget::paintEvent(event);
    if (rowCount() > 0 || emptyText_.isEmpty()) return;
    QPainter p(viewport());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect area = viewport()->rect().adjusted(4, 8, -4, 0);
    p.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, emptyText_);
}

}  // namespace ombrix
