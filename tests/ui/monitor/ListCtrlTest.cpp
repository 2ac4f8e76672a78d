/*
 * Exercises the report list widget, its model and its column sorter as Qt Test slots. Column reads
 * one model column top to bottom, so a comparison sees the current row order. HostColumns builds a
 * three-column layout: an address-sorted column, a numeric column with a dark-blue text colour,
 * and a column with no sort. The tests check leading-number parsing and the address key order.
 * They check that header sorting toggles direction and carries selection and item data with the
 * rows, and that cell updates emit only the needed dataChanged signals. They also cover column
 * colours, font-scaled widths, and the double-click signals for a cell and for the area below the
 * rows.
 */
#include <QSignalSpy>
#include <QtTest>

#include "widgets/CListCtrlEx.h"
#include "widgets/ListColumnSorter.h"
#include "widgets/ReportListModel.h"

using ombrix::CListCtrlEx;
using ombrix::HeaderSort;
using ombrix::ListColumnSorter;
using ombrix::ReportColumn;
using ombrix::ReportListModel;

namespace {

QStringList Column(const ReportListModel& m, int c) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) out << m.Cell(r, c);
    return out;
}

std::vector<ReportColumn> HostColumns() {
    return {{"IP", 85, Qt::AlignCenter, QColor(), HeaderSort::Address},
            {"Count", 60, Qt::AlignCenter, QColor(0x11, 0x19, 0xA6), HeaderSort::Numeric},
            {"Name", 60, Qt::AlignCenter, QColor(), HeaderSort::None}};
}

}  // namespace

class ListCtrlTest : public QObject {
    Q_OBJECT
private slots:
    void leadingNumber_data();
    void leadingNumber();
    void addressKeys();
    void addressHeaderSortsByNumberThenReverses();
    void numericSortPutsDashesLastWhenDescending();
    void columnWithoutKeyKeepsOrder();
    void rowRefreshSignalsOnlyChangedCells();
    void columnColoursAndAlignment();
    void doubleClicksOnCellsAndBelowRows();
};

// The parse skips leading blanks, keeps one sign and stops at the first non-digit, so "12.5" gives
// 12 and the date gives 2026. Text without digits gives 0, and a digit run past the qint64 range
// clamps to the maximum instead of wrapping.
void ListCtrlTest::leadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("number");
    QTest::newRow("speed") << "12.5 KByte/s" << qint64(12);
    QTest::newRow("dashes") << "---" << qint64(0);
    QTest::newRow("empty") << "" << qint64(0);
    QTest::newRow("blank and sign") << "  -3x" << qint64(-3);
    QTest::newRow("date") << "2026-03-05 AM 09:00:00" << qint64(2026);
    QTest::newRow("huge") << "99999999999999999999999" << std::numeric_limits<qint64>::max();
}

void ListCtrlTest::leadingNumber() {
    QFETCH(QString, text);
    QFETCH(qint64, number);
    QCOMPARE(ListColumnSorter::LeadingNumber(text), number);
}

void ListCtrlTest::addressKeys() {
    // Each key below the next: IPv4 by value, then IPv6 by value, then other text.
    const QStringList ascending = {"0.0.0.0",     "10.0.0.2",      "10.0.0.10",    "192.168.0.1",
                                   "255.255.255.255", "::",        "::1",          "::ffff:1.2.3.4",
                                   "2001:db8::2", "2001:db8::10",  "2001:db8:0:1::", "fe80::1",
                                   "not an address"};
    for (qsizetype i = 0; i + 1 < ascending.size(); ++i) {
        QVERIFY2(ListColumnSorter::AddressKey(ascending[i]) < ListColumnSorter::AddressKey(ascending[i + 1]),
                 qPrintable(ascending[i] + " < " + ascending[i + 1]));
    }
    // One address in two IPv6 spellings is one key; texts that are no address tie.
    QVERIFY(ListColumnSorter::AddressKey("2001:DB8:0::0:2") == ListColumnSorter::AddressKey("2001:db8::2"));
    // An octet of 256 makes the text no address, so it ties with plain text.
    QVERIFY(ListColumnSorter::AddressKey("10.0.0.256") == ListColumnSorter::AddressKey("host"));
    QVERIFY(ListColumnSorter::AddressKey("") == ListColumnSorter::AddressKey("fe80::1%eth0 x"));
}

void ListCtrlTest::addressHeaderSortsByNumberThenReverses() {
    CListCtrlEx list;
    list.SetColumns(HostColumns());
    ReportListModel& m = list.Model();
    m.AppendRow({"fe80::2", "0"}, 6);
    m.AppendRow({"10.0.0.10", "1"}, 10);
    m.AppendRow({"2001:db8::10", "0"}, 5);
    m.AppendRow({"10.0.0.2", "2"}, 2);
    m.AppendRow({"host", "3"}, 99);
    m.AppendRow({"2001:db8::9", "0"}, 4);
    m.AppendRow({"10.0.0.1", "4"}, 1);
    list.selectionModel()->select(m.index(3, 0), QItemSelectionModel::ClearAndSelect);  // 10.0.0.2

    // The first click sorts ascending and returns true because the column has a sort kind: IPv4 by
    // value, then IPv6, then the non-address "host" last.
    QVERIFY(list.SortByHeader(0));
    QCOMPARE(Column(m, 0), QStringList({"10.0.0.1", "10.0.0.2", "10.0.0.10", "2001:db8::9", "2001:db8::10",
                                        "fe80::2", "host"}));
    QCOMPARE(m.ItemData(2), quintptr(10));  // item values travel with their rows
    // The selection follows the row's content rather than its old position 3.
    const QModelIndexList selected = list.selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(m.Cell(selected.first().row(), 0), QString("10.0.0.2"));

    // A second click on the same header reverses the whole order, which puts "host" first.
    QVERIFY(list.SortByHeader(0));
    QCOMPARE(Column(m, 0), QStringList({"host", "fe80::2", "2001:db8::10", "2001:db8::9", "10.0.0.10",
                                        "10.0.0.2", "10.0.0.1"}));
    // A third click returns to ascending.
    QVERIFY(list.SortByHeader(0));
    QCOMPARE(Column(m, 0).first(), QString("10.0.0.1"));
}

void ListCtrlTest::numericSortPutsDashesLastWhenDescending() {
    ReportListModel m;
    m.SetColumns(HostColumns());
    for (const char* c : {"---", "12", "3", "---", "40"}) m.AppendRow({"x", c});
    // The sorter works on the model directly, with no widget, bound to column 1; Sort(false) gives
    // descending and Sort(true) ascending. Both "---" rows sort as if they were 0, the value
    // LeadingNumber gives them.
    ListColumnSorter sorter(m, 1, ListColumnSorter::Mode::Numeric);
    sorter.Sort(false, ListColumnSorter::kNumericKeys);
    QCOMPARE(Column(m, 1), QStringList({"40", "12", "3", "---", "---"}));
    // The sorter keeps its keys in step with the rows: a second sort is still right.
    sorter.Sort(true, ListColumnSorter::kNumericKeys);
    QCOMPARE(Column(m, 1), QStringList({"---", "---", "3", "12", "40"}));
}

// Column 2 has HeaderSort::None, so SortByHeader returns false and leaves the rows untouched,
// however often it is called.
void ListCtrlTest::columnWithoutKeyKeepsOrder() {
    CListCtrlEx list;
    list.SetColumns(HostColumns());
    for (const char* n : {"c", "a", "b"}) list.Model().AppendRow({"1.1.1.1", "1", n});
    QVERIFY(!list.SortByHeader(2));
    QVERIFY(!list.SortByHeader(2));
    QCOMPARE(Column(list.Model(), 2), QStringList({"c", "a", "b"}));
}

void ListCtrlTest::rowRefreshSignalsOnlyChangedCells() {
    ReportListModel m;
    m.SetColumns(HostColumns());
    m.AppendRow({"10.0.0.1", "1", "a"});
    m.AppendRow({"10.0.0.2", "1", "b"});
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&m, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&m, &QAbstractItemModel::rowsInserted);

    // SetRow returns how many cells differ; an identical row gives 0 and emits nothing.
    QCOMPARE(m.SetRow(1, {"10.0.0.2", "1", "b"}), 0);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(m.SetRow(1, {"10.0.0.2", "7", "b"}), 1);
    QCOMPARE(changed.count(), 1);
    // The one changed cell is both corners of the signal, so the view repaints only (1,1).
    QCOMPARE(changed[0][0].toModelIndex(), m.index(1, 1));
    QCOMPARE(changed[0][1].toModelIndex(), m.index(1, 1));
    // Writing a value the cell already holds returns false and emits nothing.
    QVERIFY(!m.SetCell(0, 2, "a"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(m.FindRow(0, "10.0.0.2"), 1);
    QCOMPARE(m.FindRow(0, "10.0.0.20"), -1);
}

void ListCtrlTest::columnColoursAndAlignment() {
    ReportListModel m;
    m.SetColumns(HostColumns());
    // Only two cells in a three-column model, so column 2 must read as empty text.
    m.AppendRow({"10.0.0.1", "1"});
    QVERIFY(!m.data(m.index(0, 0), Qt::ForegroundRole).isValid());
    QCOMPARE(m.data(m.index(0, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(0x11, 0x19, 0xA6));
    QCOMPARE(m.data(m.index(0, 2), Qt::DisplayRole).toString(), QString());  // missing cell: empty
    QVERIFY(m.data(m.index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignHCenter);
    QCOMPARE(m.headerData(1, Qt::Horizontal).toString(), QString("Count"));

    // Shown widths follow the font: designed for a 6-pixel average character.
    CListCtrlEx list;
    // A 20-point font has an average character wider than the 6-pixel design width, so shown
    // widths must exceed the designed ones.
    list.setFont(QFont(list.font().family(), 20));
    list.SetColumns(HostColumns());
    QVERIFY(list.columnWidth(0) > 85);
    QCOMPARE(list.columnWidth(0), list.ShownWidth(85));
    // The scale is linear: 60 scaled and then stretched by 85/60 equals 85 scaled, to within
    // integer division.
    QCOMPARE(list.ShownWidth(60) * 85 / 60, list.ShownWidth(85));
}

void ListCtrlTest::doubleClicksOnCellsAndBelowRows() {
    CListCtrlEx list;
    // The list is sized and shown, and the test waits for exposure, so visualRect returns real
    // geometry for the clicks.
    list.resize(400, 300);
    list.SetColumns(HostColumns());
    list.Model().AppendRow({"10.0.0.1", "1", "a"});
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QSignalSpy cell(&list, &CListCtrlEx::cellDoubleClicked);
    QSignalSpy empty(&list, &CListCtrlEx::emptyAreaDoubleClicked);
    const QRect first = list.visualRect(list.Model().index(0, 1));
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(cell.count(), 1);
    QCOMPARE(cell[0][0].toInt(), 0);
    QCOMPARE(cell[0][1].toInt(), 1);
    // y=250 lies below the only row, so the click reaches the empty-area signal and not the cell
    // signal.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(first.center().x(), 250));
    QCOMPARE(empty.count(), 1);
    QCOMPARE(cell.count(), 1);
}

// The test class is declared in this .cpp file, so the moc output is included here.
QTEST_MAIN(ListCtrlTest)
#include "ListCtrlTest.moc"
