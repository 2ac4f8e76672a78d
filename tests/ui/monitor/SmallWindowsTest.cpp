/*
 * Tests the small monitor windows on their own, without the main window: the violation alert's
 * countdown, text replacement, confirm button and beeper, the timed notice's modal wait, the about
 * box, the violation list filled from rows written into a temporary database, and the pictures
 * plus Hangul glyph coverage. Modal dialogs are driven by queuing a click with a zero-delay
 * single-shot timer before exec, so the click runs inside the dialog's own event loop. The
 * run-violation test switches the process-wide MonitoringActive flag and sets it back to false
 * before it returns.
 */
#include <QAbstractButton>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include "MonitorRows.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "common/MonitoringActive.h"
#include "ui/core/UiText.h"
#include "ui/monitor/CAboutDlg.h"
#include "ui/monitor/CTimedNoticeDlg.h"
#include "ui/monitor/CViolationAlertDlg.h"
#include "ui/monitor/CViolationListDlg.h"
#include "ui/monitor/Pictures.h"
#include "widgets/CListCtrlEx.h"

using namespace ombrix;
using namespace ombrix::testing;

namespace {

// Reads every column of one row as text, so a whole row is compared in one QCOMPARE. The column
// count comes from the model, so an added or removed column shows up as a length mismatch.
QStringList Row(CListCtrlEx& list, int row) {
    QStringList out;
    for (int c = 0; c < list.Model().columnCount(); ++c) out << list.Model().Cell(row, c);
    return out;
}

}  // namespace

// QtTest runs each private slot as one test function, in the order they are declared here.
class SmallWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void alertWithCountdownHidesAfterFiveTicks();
    void secondAlertRestartsTheCountdown();
    void alertWithoutCountdownStaysUntilConfirmed();
    void beepOnlyWhenAsked();
    void timedNoticeReturnsAfterItsTimeWhileTimersRun();
    void aboutBoxClosesWithOk();
    void violationListShowsAllRowsWithAliasAndKinds();
    void runViolationsOnlyWhileMonitoringAndForARealRun();
    void picturesAndKoreanTextRender();
};

// With a countdown of 5, the fourth tick still leaves the alert shown and the fifth hides it and
// stops the countdown, so expiry falls on the fifth tick, not after it.
void SmallWindowsTest::alertWithCountdownHidesAfterFiveTicks() {
    CViolationAlertDlg alert;
    alert.ShowAlert("[IP]: 10.0.0.1", 5, false);
    QVERIFY(alert.isVisible());
    QCOMPARE(alert.Message(), QString("[IP]: 10.0.0.1"));
    for (int i = 0; i < 4; ++i) alert.Tick();
    QVERIFY(alert.isVisible());
    alert.Tick();
    QVERIFY(!alert.isVisible());
    QVERIFY(!alert.CountdownRunning());
}

// A second ShowAlert while counting restarts the full countdown: 3 ticks plus 5 more, 8 in all,
// before it hides, not 5.
void SmallWindowsTest::secondAlertRestartsTheCountdown() {
    CViolationAlertDlg alert;
    alert.ShowAlert("first", 5, false);
    for (int i = 0; i < 3; ++i) alert.Tick();
    alert.ShowAlert("second", 5, false);
    QCOMPARE(alert.Message(), QString("second"));
    for (int i = 0; i < 4; ++i) alert.Tick();
    QVERIFY(alert.isVisible());  // 7 seconds after the first, 4 after the second
    alert.Tick();
    QVERIFY(!alert.isVisible());
}

void SmallWindowsTest::alertWithoutCountdownStaysUntilConfirmed() {
    CViolationAlertDlg alert;
    alert.ShowAlert("counting", 5, false);
    alert.Tick();
    alert.ShowAlert("stays", 0, false);  // replaces the text; the countdown never hides it
    for (int i = 0; i < 10; ++i) alert.Tick();
    QVERIFY(alert.isVisible());
    // The button is looked up by its object name, so renaming that object breaks this lookup. In
    // the expected label the ampersand marks Y as the keyboard mnemonic.
    auto* confirm = alert.findChild<QPushButton*>("alertConfirm");
    QVERIFY(confirm);
    QCOMPARE(confirm->text(), QString("확인(&Y)"));
    QTest::mouseClick(confirm, Qt::LeftButton);
    QVERIFY(!alert.isVisible());
    // A close request hides it too; the window is never destroyed by it.
    alert.ShowAlert("again", 0, false);
    // QWidget::close returns false when the close event is ignored, so the test expects the event
    // to be refused while the alert still ends up hidden.
    QVERIFY(!alert.close());
    QVERIFY(!alert.isVisible());
}

void SmallWindowsTest::beepOnlyWhenAsked() {
    CViolationAlertDlg alert;
    int beeps = 0;
    // The beeper replaces the sound with a counter. Only the third argument decides a beep: zero
    // countdown with false gives none, and true gives exactly one.
    alert.SetBeeper([&] { ++beeps; });
    alert.ShowAlert("a", 0, false);
    QCOMPARE(beeps, 0);
    alert.ShowAlert("b", 5, true);
    QCOMPARE(beeps, 1);
}

// The notice has no buttons and must accept by itself after 1500 ms. A separate 100 ms timer
// counts ticks during exec: up to 15 fit in that time and at least 5 are required, which holds
// only if exec keeps running the event loop.
void SmallWindowsTest::timedNoticeReturnsAfterItsTimeWhileTimersRun() {
    CTimedNoticeDlg notice(Str(92), 1500);
    QVERIFY(notice.findChildren<QAbstractButton*>().isEmpty());
    QCOMPARE(notice.findChild<QLabel*>("noticeText")->text(), QString("모니터링을 시작합니다."));
    int ticks = 0;
    QTimer other;
    QObject::connect(&other, &QTimer::timeout, [&] { ++ticks; });
    other.start(100);
    QElapsedTimer elapsed;
    elapsed.start();
    const int result = notice.exec();
    QCOMPARE(result, int(QDialog::Accepted));
    // The failure message carries the measured milliseconds. The 10000 ms bound below catches a
    // notice that never returns.
    QVERIFY2(elapsed.elapsed() >= 1500, qPrintable(QString::number(elapsed.elapsed())));
    QVERIFY(elapsed.elapsed() < 10000);
    QVERIFY(ticks >= 5);  // the caller's timers kept firing
}

void SmallWindowsTest::aboutBoxClosesWithOk() {
    CAboutDlg about;
    QCOMPARE(about.windowTitle(), QString("Ombrix Viewer 정보..."));
    QCOMPARE(about.findChild<QLabel*>("aboutProduct")->text(), QString("Velmora Ombrix Viewer 1.02"));
    QVERIFY(!about.findChild<QLabel*>("aboutIcon")->pixmap().isNull());
    // The zero-delay shot runs once exec's loop has started. With about as the context object, the
    // click is dropped if the dialog is gone first.
    QTimer::singleShot(0, &about, [&] { QTest::mouseClick(about.findChild<QPushButton*>("aboutOk"), Qt::LeftButton); });
    QCOMPARE(about.exec(), int(QDialog::Accepted));
}

void SmallWindowsTest::violationListShowsAllRowsWithAliasAndKinds() {
    // The alias and violation rows below are written into the database of this folder, so it is
    // created first and kept until the dialog has read them.
    TempDir dir(true);
    ScriptedMessageBox messages;
    const DateTime run1 = DateTime::FromParts(2026, 3, 5, 9, 0, 0);
    const DateTime run2 = DateTime::FromParts(2026, 3, 6, 8, 30, 0);
    AddAlias("192.168.0.10", "경리부 PC");
    AddViolation("192.168.0.10", 1, 350, 300, run1, DateTime::FromParts(2026, 3, 5, 13, 5, 9));
    AddViolation("192.168.0.11", 2, 120, 60, run2, DateTime::FromParts(2026, 3, 6, 8, 40, 0));

    CViolationListDlg dlg(messages);
    // Show-all lists violations from both runs. Type 1 is expected as 인터넷 and type 2 as 로컬, speeds
    // with KBit, durations with 초, and the alarm time unpadded, e.g. 13:5:9.
    dlg.SetShowAll(true);
    QTimer::singleShot(0, &dlg, [&] {
        QVERIFY(dlg.isVisible());
        QTest::mouseClick(dlg.findChild<QPushButton*>("violationClose"), Qt::LeftButton);
    });
    // The list is still read after exec returns, so closing only ends the dialog and keeps its
    // contents.
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    CListCtrlEx& list = dlg.List();
    QCOMPARE(list.Model().rowCount(), 2);
    QCOMPARE(Row(list, 0), QStringList({"192.168.0.10", "경리부 PC", "350 KBit", "300 초", "인터넷", "2026/3/5 13:5:9"}));
    QCOMPARE(Row(list, 1), QStringList({"192.168.0.11", "", "120 KBit", "60 초", "로컬", "2026/3/6 8:40:0"}));
    QList<int> widths;
    for (int c = 0; c < 6; ++c) widths << list.Model().Columns()[static_cast<size_t>(c)].width;
    QCOMPARE(widths, QList<int>({85, 70, 60, 60, 60, 150}));
    // Neither loading nor closing may raise any message box.
    QVERIFY(messages.shown.empty());
}

void SmallWindowsTest::runViolationsOnlyWhileMonitoringAndForARealRun() {
    TempDir dir(true);
    ScriptedMessageBox messages;
    const DateTime run1 = DateTime::FromParts(2026, 3, 5, 9, 0, 0);
    const DateTime run2 = DateTime::FromParts(2026, 3, 6, 8, 30, 0);
    AddViolation("10.0.0.1", 1, 350, 300, run1, run1.AddSeconds(400));
    AddViolation("10.0.0.2", 1, 200, 300, run2, run2.AddSeconds(400));
    AddViolation("10.0.0.3", 2, 100, 60, run2, run2.AddSeconds(900));

    CViolationListDlg dlg(messages);
    // While monitoring is off, ShowRunViolations is expected to neither show the window nor load
    // any row.
    MonitoringActive.store(false);
    dlg.ShowRunViolations(run2);
    QVERIFY(!dlg.isVisible());
    QCOMPARE(dlg.List().Model().rowCount(), 0);

    MonitoringActive.store(true);
    dlg.ShowRunViolations(DateTime(1899.0));  // before 14 March 1905: no real run
    QVERIFY(!dlg.isVisible());
    dlg.ShowRunViolations(run2);
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.List().Model().rowCount(), 2);
    QCOMPARE(dlg.List().Model().Cell(0, 0), QString("10.0.0.2"));
    dlg.ShowRunViolations(run1);  // each call replaces the content
    QCOMPARE(dlg.List().Model().rowCount(), 1);
    // The dialog remembers the start of the last run it was asked to show.
    QCOMPARE(dlg.LastRunStart(), run1);
    QTest::mouseClick(dlg.findChild<QPushButton*>("violationClose"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());  // the monitor window's instance is hidden, not destroyed
    // MonitoringActive is shared by the whole process, so it is set back to off for the tests that
    // follow.
    MonitoringActive.store(false);
}

void SmallWindowsTest::picturesAndKoreanTextRender() {
    for (Picture p : {Picture::ProgramIcon, Picture::StartTime, Picture::Clock, Picture::InternetUsage,
                      Picture::MenuExit, Picture::MenuTools, Picture::MenuNetInfo, Picture::MenuDetail,
                      Picture::MenuStatusBar, Picture::MenuMonitor, Picture::MenuStop, Picture::MenuStart}) {
        // Each picture is rendered at 16 px and must have more than 20 pixels with alpha above
        // 128. The failure message names the picture's path.
        const QImage image = PicturePixmap(p, 16).toImage();
        QVERIFY2(!image.isNull(), qPrintable(PicturePath(p)));
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
        QVERIFY2(opaque > 20, qPrintable(PicturePath(p)));  // something is drawn at 16 px
    }
    // Hangul must not fall back to the missing glyph (index 0).
    QTextLayout layout(QStringLiteral("모니터링 정책 위반 IP 발생"), QFont());
    // Glyph runs exist only after a line has been laid out; without createLine the loop below
    // would find no glyphs and pass without checking anything.
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun& run : layout.glyphRuns()) {
        for (quint32 glyph : run.glyphIndexes()) QVERIFY(glyph != 0);
    }
}

// The moc include is needed because the Q_OBJECT test class is declared in this .cpp.
QTEST_MAIN(SmallWindowsTest)
#include "SmallWindowsTest.moc"
