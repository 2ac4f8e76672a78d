/*
 * Drives the monitor window through a fixture that owns the window, a fake clock, the capture feed
 * and the notices and messages it recorded. init builds a new fixture for each test and cleanup
 * destroys it. The usual order is: set options, get Window, Start, one empty Step, Feed download
 * frames, Step again, then inspect the list model, usage bar, layout or alert. The tests cover
 * column sets per local option, run start and reset, cell-only refresh, address sorting with rows
 * still found by address, double-click routing, close-as-hide, resize geometry and a policy alert.
 */
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "MonitorFixture.h"
#include "common/Strings.h"
#include "ui/core/UiText.h"
#include "ui/monitor/CViolationAlertDlg.h"
#include "widgets/CListCtrlEx.h"
#include "widgets/CMeterBarCtrl.h"

using namespace ombrix;
using namespace ombrix::testing;

namespace {

QStringList Addresses(CMonitorDlg& w) {
    QStringList out;
    for (int r = 0; r < w.List().Model().rowCount(); ++r) out << w.List().Model().Cell(r, 0);
    return out;
}

}  // namespace

class MonitorDlgTest : public QObject {
    Q_OBJECT
private slots:
    void init() { f = std::make_unique<MonitorFixture>(); }
    void cleanup() { f.reset(); }

    void columnsFollowTheLocalOption_data();
    void columnsFollowTheLocalOption();
    void startShowsTimesNoticeAndEmptiesTheList();
    void stepFillsRowsAndRefreshChangesCellsOnly();
    void headerClickSortsByAddressAndStepsStillFindRows();
    void doubleClickOpensExternalListOnlyOnAnAddress();
    void closingHidesAndMonitoringGoesOn();
    void resizingFollowsTheRules();
    void policyViolationAlertsThroughTheAlertWindow();

private:
    std::unique_ptr<MonitorFixture> f;
};

// Nine columns without local monitoring, sixteen with it.
void MonitorDlgTest::columnsFollowTheLocalOption_data() {
    QTest::addColumn<bool>("local");
    QTest::addColumn<QList<int>>("widths");
    QTest::newRow("internet only") << false << QList<int>{118, 83, 111, 111, 97, 97, 97, 97, 97};
    QTest::newRow("with local") << true
                                << QList<int>{85, 60, 80, 80, 80, 80, 70, 70, 70, 70, 70, 70, 70, 70, 70, 70};
}

void MonitorDlgTest::columnsFollowTheLocalOption() {
    QFETCH(bool, local);
    QFETCH(QList<int>, widths);
    // The option is set before Start because the columns are built from it.
    OperationOptions.bLocalMonitor = local ? 1 : 0;
    CMonitorDlg& w = f->Window();
    f->Start();
    const auto& columns = w.List().Model().Columns();
    QList<int> actual;
    for (const auto& c : columns) actual << c.width;
    QCOMPARE(actual, widths);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        // Under the test's font the view shows the designed widths unchanged.
        QCOMPARE(w.List().columnWidth(i), widths[i]);
    }
    QCOMPARE(columns[0].title, Str(2));
    QCOMPARE(columns[1].title, Str(3));
    // The usage columns: download dark blue, upload green; the others the list's colour.
    const int usage = local ? 6 : 4;
    QCOMPARE(columns[static_cast<size_t>(usage)].title, local ? Str(55) : Str(57));
    QCOMPARE(columns[static_cast<size_t>(usage)].textColor, QColor(0x11, 0x19, 0xA6));
    QCOMPARE(columns[static_cast<size_t>(usage + 1)].textColor, QColor(0x1A, 0xAF, 0x3E));
    QVERIFY(!columns[2].textColor.isValid());
}

void MonitorDlgTest::startShowsTimesNoticeAndEmptiesTheList() {
    CMonitorDlg& w = f->Window();
    f->Start();
    QVERIFY(MonitoringActive.load());
    QVERIFY(!w.StartTimeText().isEmpty());
    QCOMPARE(w.ClockText(), w.StartTimeText());
    QCOMPARE(f->notices.size(), size_t{1});
    QCOMPARE(f->notices[0].first, Str(92));
    QCOMPARE(f->notices[0].second, 1500);
    // Feed returns whether the frames were handed over; the Step that follows counts them.
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.5", 10)));
    f->Step();
    QCOMPARE(w.List().Model().rowCount(), 1);
    // A new run starts with an empty list.
    w.StopMonitoring();
    // A restarted run clears the rows of the previous run.
    f->Start();
    QCOMPARE(w.List().Model().rowCount(), 0);
    QVERIFY(!w.isVisible());  // the window starts hidden and a run does not show it
}

void MonitorDlgTest::stepFillsRowsAndRefreshChangesCellsOnly() {
    CMonitorDlg& w = f->Window();
    f->Start();
    QCOMPARE(w.List().ExtendedStyleFlags(), 0);
    // The first step measures from the window's creation, so it is taken before any traffic.
    f->Step();
    // Each Download frame is 1000 bytes in a 3-second step. 384 frames give 128000 B/s, shown as
    // "128.00 KByte/s" and 100 % of the line. 3 frames give 1000 B/s, which is 0.78 %.
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.10", 384)));
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.1", 3)));
    f->Step();
    ReportListModel& model = w.List().Model();
    QCOMPARE(model.rowCount(), 2);
    QVERIFY(Addresses(w).contains("10.0.0.10"));
    QVERIFY(Addresses(w).contains("10.0.0.1"));
    const int row = model.FindRow(0, "10.0.0.10");
    QCOMPARE(model.Cell(row, 2), QString("128.00 KByte/s"));
    QCOMPARE(model.Cell(row, 4), QString("100 %"));
    QCOMPARE(w.UsageBar().TargetPos(), 100);  // the sum over both hosts: 100 + 0.78
    QCOMPARE(w.UsageBar().Text(), QString("100 %"));
    // The style flags are still 0 at start and are set once a step has filled rows.
    QCOMPARE(w.List().ExtendedStyleFlags(),
             CListCtrlEx::kGridLines | CListCtrlEx::kFullRowSelect | CListCtrlEx::kHotTrack);

    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // 30 frames give 10000 B/s ("10.00 KByte/s"), and the total is 414000 bytes, shown as "0.4
    // MByte".
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.10", 30)));
    f->Step();  // the cells that changed are signalled, nothing is rebuilt
    QCOMPARE(reset.count(), 0);
    QCOMPARE(inserted.count(), 0);
    QVERIFY(changed.count() >= 1);
    const int other = model.FindRow(0, "10.0.0.1");
    for (const auto& signal : changed) {
        QVERIFY(signal[0].toModelIndex().column() >= 2);  // address and alias never change
    }
    QCOMPARE(model.Cell(row, 2), QString("10.00 KByte/s"));
    QCOMPARE(model.Cell(row, 6), QString("0.4 MByte"));
    QCOMPARE(model.Cell(other, 0), QString("10.0.0.1"));
    QCOMPARE(model.Cell(other, 2), QString("0.00 KByte/s"));  // its step counters were reset
}

void MonitorDlgTest::headerClickSortsByAddressAndStepsStillFindRows() {
    CMonitorDlg& w = f->Window();
    // The window is shown and exposed so the header sections have real positions to click.
    w.resize(900, 400);
    w.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f->Start();
    f->Step();
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.10", 3)));
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.2", 6)));
    f->Step();
    QHeaderView* header = w.List().horizontalHeader();
    const QPoint first(header->sectionViewportPosition(0) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
    // Numeric address order puts .2 before .10, the reverse of text order.
    QCOMPARE(Addresses(w), QStringList({"10.0.0.2", "10.0.0.10"}));  // address order, not text
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(Addresses(w), QStringList({"10.0.0.10", "10.0.0.2"}));
    // A click on another column keeps the order.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    QCOMPARE(Addresses(w), QStringList({"10.0.0.10", "10.0.0.2"}));

    // The next step finds each row by its address, whatever the order.
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.2", 30)));
    // After the step .2 stays at row 1 and gets its 10000 B/s; .10, with no new frames, shows
    // 0.00.
    f->Step();
    ReportListModel& model = w.List().Model();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.Cell(1, 0), QString("10.0.0.2"));
    QCOMPARE(model.Cell(1, 2), QString("10.00 KByte/s"));
    QCOMPARE(model.Cell(0, 2), QString("0.00 KByte/s"));
}

void MonitorDlgTest::doubleClickOpensExternalListOnlyOnAnAddress() {
    CMonitorDlg& w = f->Window();
    std::vector<std::pair<QString, DateTime>> opened;
    // The opener is replaced with a recorder that also checks the window is passed as parent.
    w.SetExternalIpListOpener([&](QWidget* parent, const QString& address, DateTime runStart) {
        QCOMPARE(parent, static_cast<QWidget*>(&w));
        opened.push_back({address, runStart});
    });
    w.resize(900, 400);
    w.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    f->Start();
    f->Step();
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.7", 3)));
    f->Step();
    CListCtrlEx& list = w.List();
    QWidget* viewport = list.viewport();
    // The centre of the alias cell in row 0.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, list.visualRect(list.Model().index(0, 1)).center());
    QVERIFY(opened.empty());  // the alias column
    const QRect address = list.visualRect(list.Model().index(0, 0));
    // 40 px below the only row, inside the viewport.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(address.center().x(), address.bottom() + 40));
    QVERIFY(opened.empty());  // below the last row
    // Only the address cell opens the list, once, with that address and the engine's run start.
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, address.center());
    QCOMPARE(opened.size(), size_t{1});
    QCOMPARE(opened[0].first, QString("10.0.0.7"));
    QCOMPARE(opened[0].second, w.Engine().RunStart());
}

void MonitorDlgTest::closingHidesAndMonitoringGoesOn() {
    CMonitorDlg& w = f->Window();
    f->Start();
    f->Step();
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.3", 3)));
    f->Step();
    w.ShowWindow();
    QVERIFY(w.isVisible());
    QVERIFY(w.IsShown());
    // close returns false because the request became a hide; the shared active flag stays set.
    QVERIFY(w.close() == false);  // the close request is turned into a hide
    QVERIFY(!w.isVisible());
    QVERIFY(!w.IsShown());
    QVERIFY(MonitoringActive.load());
    QTest::keyClick(&w, Qt::Key_Escape);
    w.ShowWindow();
    // The rows survive hiding: the host fed before closing is still listed.
    QCOMPARE(Addresses(w), QStringList({"10.0.0.3"}));
    QTest::keyClick(&w, Qt::Key_Escape);  // Esc hides as the close box does
    QVERIFY(!w.isVisible());
}

void MonitorDlgTest::resizingFollowsTheRules() {
    CMonitorDlg& w = f->Window();
    w.ShowWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const MonitorLayout before = w.CurrentLayout();
    w.resize(800, 500);
    // QTRY_COMPARE waits until the resize has been applied before the layout is read.
    QTRY_COMPARE(w.width(), 800);
    const MonitorLayout after = w.CurrentLayout();
    // At a height of 500 the list runs from y=24 and is 454 tall, ending at 478. The status row
    // sits at 479 and is 20 tall, ending at 499.
    QCOMPARE(after.list, QRect(0, 24, 800, 454));
    // The usage bar keeps its left and top and stretches to the right edge. The start time and
    // clock icon keep their widths, and the caption takes the rest.
    QCOMPARE(after.usageBar, QRect(before.usageBar.left(), before.usageBar.top(), 800 - before.usageBar.left(), 15));
    QCOMPARE(after.startTime, QRect(before.startTime.left(), 479, before.startTime.width(), 20));
    QCOMPARE(after.clockIcon, QRect(before.clockIcon.left(), 479, before.clockIcon.width(), 20));
    QCOMPARE(after.caption, QRect(before.caption.left(), 479, 800 - before.caption.left(), 20));
}

void MonitorDlgTest::policyViolationAlertsThroughTheAlertWindow() {
    OperationOptions.bExterPolicy = 1;
    OperationOptions.Internet_LimitedSpeed = 10;
    OperationOptions.Internet_LimitedTime = 5;
    OperationOptions.Internet_LimitedTime_Unit = 2;  // seconds
    OperationOptions.AlramType = 2;                  // alert that closes after 5 seconds
    CMonitorDlg& w = f->Window();
    f->Start();
    f->Step();
    // 300 frames in one step is 100000 B/s, held until the policy timer is fired by hand.
    QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.9", 300)));
    f->Step();
    // 6 s passes the 5-second limit time, so the policy timer fires with the limit already
    // exceeded.
    f->clock.AdvanceSeconds(6);
    w.Engine().OnTimer(CMonitorEngine::kInternetPolicyTimer);
    QVERIFY(w.Alert().isVisible());
    QVERIFY(w.Alert().Message().startsWith("[IP]: 10.0.0.9, "));
    QCOMPARE(w.Alert().Countdown(), 5);
    QVERIFY(w.Alert().CountdownRunning());
    // Stopping the run also hides an alert still counting down.
    w.StopMonitoring();  // stopping hides the alert
    QVERIFY(!w.Alert().isVisible());
}

QTEST_MAIN(MonitorDlgTest)
#include "MonitorDlgTest.moc"
