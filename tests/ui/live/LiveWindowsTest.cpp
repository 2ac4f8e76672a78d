// The detail sheet and the traffic status bar over counters of the test's own, with the
// fake clock: each tick is called directly after the clock has moved, and the event loop
// does not run in between, so the windows' own timers cannot tick in the middle.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTabWidget>
#include <QLabel>
#include <QtTest>

#include <cstdlib>
#include <memory>

#include "FakeClock.h"
#include "TempDir.h"
#include "common/Registry.h"
#include "store/Options.h"
#include "ui/live/CDetailTrafficSheet.h"
#include "ui/live/CDetailedProtosPage.h"
#include "ui/live/CTFHistogramPage.h"
#include "ui/live/CTrafficBarDlg.h"
#include "widgets/CHistogramCtrl.h"
#include "widgets/CMeterBarCtrl.h"

using namespace ombrix;
using ombrix::testing::FakeClock;
using ombrix::testing::TempDir;

namespace {

// Each step is an index into the line speeds, not a speed. The bar maxima checked below are 128,
// 256 and 2560, in KByte/s. A KByte here is 1000 bytes: 64,000 bytes in one second fill exactly
// half of step 4.
constexpr int kStep1MBit = 4;   // 128 KByte/s
constexpr int kStep2MBit = 5;   // 256 KByte/s
constexpr int kStep16MBit = 8;  // 2560 KByte/s

// A missing label gives the text "<no name>" instead of a crash, so a wrong object name shows up
// in the failed compare as the label it looked for.
QString TextOf(const QWidget* window, const QString& name) {
    const auto* label = window->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// Writes the placement as 16 bytes: left, top, right and bottom in that order, each an int32 with
// its lowest byte first. For example, 300 becomes 2C 01 00 00.
void WriteViewPos(int left, int top, int right, int bottom) {
    std::vector<uint8_t> bytes;
    for (int32_t v : {left, top, right, bottom})
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * i)));
    QVERIFY(Registry::WriteBinary(RegistryRoot::CurrentUser, settings::kUserKey, "viewpos", bytes));
}

// The local position is the global point minus the window's position. That suits the frameless
// top-level windows the tests send to. sendEvent delivers the event at once without the event
// loop, so the window's position can be checked right after the call.
void SendMouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(type, QPointF(global - w->pos()), QPointF(global), button, buttons,
                      modifiers);
    QApplication::sendEvent(w, &event);
}

}  // namespace

// Qt runs init before each slot and cleanup after it. Every window reads down_ and up_ through
// totals() and takes its time from clock_, so each test moves traffic and time by hand.
class LiveWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sheetOpensOnTheHistogramAndKeepsThePageWhenReopened();
    void histogramBarIsTheShareOfTheLine_data();
    void histogramBarIsTheShareOfTheLine();
    void histogramDifferencesSurviveThe32BitWrap();
    void histogramPageListsTheCategoryAmounts();
    void detailPageShowsSpeedsBarsAndTotals();
    void firstReadingsAreOfTheFirstSecondWhenOpenedMidRun();

    void statusBarSetsUpAndWritesBytes();
    void statusBarFillsAt256kBytesPerSecond();
    void statusBarPlacement();
    void statusBarDragsWithTheLeftButtonAloneAndSnaps();
    void statusBarMenuHidesIt();
    void statusBarLabelsShowWhole_data();
    void statusBarLabelsShowWhole();

private:
    // A fresh directory for each test, handed over through OMBRIX_REGISTRY_DIR. Values written by
    // one test, such as viewpos or the bits setting, therefore never reach the next.
    std::unique_ptr<TempDir> registryDir_;
    FakeClock clock_;
    CategoryCounters down_;
    CategoryCounters up_;
    // The totals hold pointers to the test's own counters, so a window sees every Add made after
    // it was built. The counters outlive the windows because the windows are locals of the test
    // methods.
    RunTotals totals() const { return RunTotals{&down_, &up_}; }
};

void LiveWindowsTest::init() {
    registryDir_ = std::make_unique<TempDir>();
    setenv("OMBRIX_REGISTRY_DIR", registryDir_->path().c_str(), 1);
    down_.Clear();
    up_.Clear();
    // The steps are global options that several tests change. Resetting them here keeps one test's
    // line speed out of the next. Step 4 gives the upload bars the maximum of 128 that the tests
    // expect.
    OperationOptions.Internet_MaxDNStep = kStep1MBit;
    OperationOptions.Internet_MaxUPStep = kStep1MBit;
}

void LiveWindowsTest::cleanup() {
    // The variable is unset before the directory is deleted, so it never names a path that is
    // gone.
    unsetenv("OMBRIX_REGISTRY_DIR");
    registryDir_.reset();
}

void LiveWindowsTest::sheetOpensOnTheHistogramAndKeepsThePageWhenReopened() {
    CDetailTrafficSheet sheet(QStringLiteral("Velmora Network Traffic Viewer"), totals(), clock_);
    QCOMPARE(sheet.windowTitle(), QStringLiteral("Velmora Network Traffic Viewer"));
    QTabWidget* tabs = sheet.Tabs();
    QCOMPARE(tabs->count(), 2);
    QCOMPARE(tabs->tabText(0), QStringLiteral("Traffic Histogram"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("Detailed Traffic"));
    QCOMPARE(tabs->currentIndex(), 0);
    // Only the page on the current tab has its timer running at first; the detail page's timer
    // starts when its tab is chosen.
    QVERIFY(sheet.HistogramPage()->TimerActive());
    QVERIFY(!sheet.DetailPage()->TimerActive());

    sheet.show();
    sheet.SetVisibleFlag(true);
    tabs->setCurrentIndex(1);
    QVERIFY(sheet.DetailPage()->TimerActive());
    // The first tick comes after kFirstTickMs, then ticks follow every kTimerMs. QTRY_COMPARE runs
    // the event loop until that first tick has rearmed the timer.
    QCOMPARE(sheet.DetailPage()->TimerInterval(), CDetailedProtosPage::kFirstTickMs);
    QTRY_COMPARE(sheet.DetailPage()->TimerInterval(), CDetailedProtosPage::kTimerMs);

    sheet.close();  // the close box hides it
    QVERIFY(!sheet.isVisible());
    QVERIFY(!sheet.VisibleFlag());
    QVERIFY(sheet.HistogramPage()->TimerActive());  // keeps drawing while hidden
    sheet.show();
    // Reopening keeps the tab that was current when the sheet was hidden.
    QCOMPARE(tabs->currentIndex(), 1);

    tabs->setCurrentIndex(0);
    // Leaving the detail tab stops its timer again.
    QVERIFY(!sheet.DetailPage()->TimerActive());

    CDetailTrafficSheet second(QStringLiteral("x"), totals(), clock_);
    // A new sheet starts on the histogram, so the remembered tab belongs to one sheet and does not
    // carry over to the next.
    QCOMPARE(second.Tabs()->currentIndex(), 0);
}

void LiveWindowsTest::histogramBarIsTheShareOfTheLine_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<qulonglong>("bytes");
    QTest::addColumn<int>("elapsedMs");
    QTest::addColumn<int>("percent");
    // Worked rows on 128,000 or 256,000 bytes/s. 64,000 in 1000 ms gives 50. 500,000 is capped at
    // 100. 256,000 over 2400 ms gives 50 only if the time counts as 2 whole seconds; 2.4 s would
    // give 41. 128,000 in 400 ms gives 50 only if one second is the least time counted.
    QTest::newRow("64,000 bytes on 1 MBit/s: half") << kStep1MBit << 64000ull << 1000 << 50;
    QTest::newRow("more than the line: full, not more") << kStep1MBit << 500000ull << 1000 << 100;
    QTest::newRow("no traffic: empty") << kStep1MBit << 0ull << 1000 << 0;
    QTest::newRow("over two seconds") << kStep2MBit << 256000ull << 2400 << 50;
    QTest::newRow("under a second counts as one") << kStep2MBit << 128000ull << 400 << 50;
}

void LiveWindowsTest::histogramBarIsTheShareOfTheLine() {
    QFETCH(int, step);
    QFETCH(qulonglong, bytes);
    QFETCH(int, elapsedMs);
    QFETCH(int, percent);
    OperationOptions.Internet_MaxDNStep = step;
    CTFHistogramPage page(totals(), clock_);
    page.resize(page.minimumSize());
    page.OnTimer();  // takes the totals and the time as the previous ones
    down_.Add(Category::Web, bytes);
    clock_.AdvanceMs(elapsedMs);
    // The second tick divides the bytes added since the first tick by the time between them.
    page.OnTimer();
    QCOMPARE(page.DownloadHistogram()->CurrentValue(), percent);
    // Nothing was added upstream, so the upload histogram stays at 0.
    QCOMPARE(page.UploadHistogram()->CurrentValue(), 0);

    // The bar in the picture: the share of the client height, bright green from the bottom.
    const QImage& picture = page.DownloadHistogram()->Picture();
    // The scan runs up the column three pixels in from the right edge and stops at the first pixel
    // that is not the bar colour.
    const int x = picture.width() - 3;
    int height = 0;
    for (int y = picture.height() - 1;
         y >= 0 && QColor(picture.pixel(x, y)) == CHistogramCtrl::BarColor(); --y)
        ++height;
    // The division is integer: 50 percent of a 75-pixel picture expects 37 pixels.
    QCOMPARE(height, percent * picture.height() / 100);
}

void LiveWindowsTest::histogramDifferencesSurviveThe32BitWrap() {
    // The counter starts 10,000 bytes below 2^32, so adding 64,000 crosses it. The result is 50
    // percent on the step 4 line from init only if the difference comes out as 64,000.
    down_.Set(Category::Web, (uint64_t{1} << 32) - 10000);
    CTFHistogramPage page(totals(), clock_);
    page.OnTimer();
    down_.Add(Category::Web, 64000);  // passes 2^32
    clock_.AdvanceMs(1000);
    page.OnTimer();
    QCOMPARE(page.DownloadHistogram()->CurrentValue(), 50);
}

void LiveWindowsTest::histogramPageListsTheCategoryAmounts() {
    CTFHistogramPage page(totals(), clock_);
    up_.Add(Category::Web, 1500);
    down_.Add(Category::Web, 2'000'000);
    down_.Add(Category::Udp, 999);
    // One tick with no time passed is enough here, because the labels show totals, not speeds.
    page.OnTimer();
    // Amounts go up in steps of 1000 and keep two decimals: 1500 gives 1.50 kBytes, and 999 stays
    // in Bytes.
    QCOMPARE(TextOf(&page, "webUpload"), QStringLiteral("1.50 kBytes"));
    QCOMPARE(TextOf(&page, "webDownload"), QStringLiteral("2.00 MBytes"));
    QCOMPARE(TextOf(&page, "udpDownload"), QStringLiteral("999.00 Bytes"));
    QCOMPARE(TextOf(&page, "mailDownload"), QStringLiteral("0.00 Bytes"));
    QCOMPARE(TextOf(&page, "totalUpload"), QStringLiteral("1.50 kBytes"));
    QCOMPARE(TextOf(&page, "totalDownload"), QStringLiteral("2.00 MBytes"));
    // The grand total is 1500 + 2,000,000 + 999 = 2,002,499 bytes, which is still 2.00 MBytes.
    QCOMPARE(TextOf(&page, "totalSum"), QStringLiteral("2.00 MBytes"));
}

void LiveWindowsTest::detailPageShowsSpeedsBarsAndTotals() {
    OperationOptions.Internet_MaxDNStep = kStep16MBit;
    OperationOptions.Internet_MaxUPStep = kStep1MBit;
    CDetailedProtosPage page(totals(), clock_);
    // Before any tick the labels hold their starting texts, in a different form from the "0.00
    // Bytes/s" that a tick writes.
    QCOMPARE(TextOf(&page, "webDownloadSpeed"), QStringLiteral("0 kByte/s"));
    QCOMPARE(TextOf(&page, "otherSum"), QStringLiteral("0 kByte"));

    page.SetActive(true);
    for (int k = 0; k < 6; ++k) {
        CMeterBarCtrl* d = page.DownloadBar(k);
        CMeterBarCtrl* u = page.UploadBar(k);
        // The bar maxima are the line speeds in KByte/s: 2560 for download at step 8 and 128 for
        // upload at step 4.
        QCOMPARE(d->maximum(), 2560);
        QCOMPARE(u->maximum(), 128);
        QCOMPARE(d->Shades().base, QColor(0, 0, 128));
        QCOMPARE(u->Shades().base, QColor(0, 25, 30));
        QVERIFY(d->PeakMarker() && u->PeakMarker());
        QCOMPARE(d->PeakHold(), 50);
    }

    page.OnTimer();  // no traffic yet
    QCOMPARE(TextOf(&page, "webDownloadSpeed"), QStringLiteral("0.00 Bytes/s"));
    QCOMPARE(TextOf(&page, "newsUploadTotal"), QStringLiteral("0.00 Bytes"));
    QCOMPARE(page.DownloadBar(0)->TargetPos(), 0);

    down_.Add(Category::Web, 3'000'000);
    up_.Add(Category::Mail, 64'000);
    clock_.AdvanceMs(1000);
    page.OnTimer();
    QCOMPARE(page.DownloadBar(0)->TargetPos(), 2560);  // 3000 KByte/s: full length
    QCOMPARE(TextOf(&page, "webDownloadSpeed"), QStringLiteral("3.00 MBytes/s"));
    QCOMPARE(TextOf(&page, "webDownloadTotal"), QStringLiteral("3.00 MBytes"));
    QCOMPARE(TextOf(&page, "webSum"), QStringLiteral("3.00 MBytes"));
    // 64,000 bytes in one second is 64 KByte/s, so the mail upload bar at index 1 aims at 64 of
    // its 128.
    QCOMPARE(page.UploadBar(1)->TargetPos(), 64);
    QCOMPARE(TextOf(&page, "mailUploadSpeed"), QStringLiteral("64.00 kBytes/s"));
    QCOMPARE(TextOf(&page, "mailSum"), QStringLiteral("64.00 kBytes"));
    // After the first tick the timer runs at the regular interval.
    QCOMPARE(page.TimerInterval(), CDetailedProtosPage::kTimerMs);

    clock_.AdvanceMs(1000);  // a quiet second: speeds back to zero, totals stay
    page.OnTimer();
    QCOMPARE(TextOf(&page, "webDownloadSpeed"), QStringLiteral("0.00 Bytes/s"));
    QCOMPARE(TextOf(&page, "webDownloadTotal"), QStringLiteral("3.00 MBytes"));
    QCOMPARE(page.DownloadBar(0)->TargetPos(), 0);

    up_.Add(Category::Udp, 70);  // a second tick in the same millisecond
    page.OnTimer();
    // The zero gap is counted as 1 ms. 70 bytes in 1 ms is 70,000 bytes/s, shown as 70.00
    // kBytes/s, and the udp upload bar at index 4 aims at 70.
    QCOMPARE(TextOf(&page, "udpUploadSpeed"), QStringLiteral("70.00 kBytes/s"));
    QCOMPARE(page.UploadBar(4)->TargetPos(), 70);

    page.SetActive(false);
    // Switching the page off stops its timer, as leaving its tab does in the sheet.
    QVERIFY(!page.TimerActive());
}

void LiveWindowsTest::firstReadingsAreOfTheFirstSecondWhenOpenedMidRun() {
    // The machine has run for a while (the fake clock starts far from 0) and so has the
    // capture: the first reading of each window is the second after it opened.
    OperationOptions.Internet_MaxDNStep = kStep1MBit;
    // These 500,000,000 bytes exist before any window is built and must not show as speed. Each
    // window takes the totals and the time at construction as its starting point. After one second
    // only the 64,000 added later count, which is half of 128,000 bytes/s.
    down_.Add(Category::Web, 500'000'000);
    CTFHistogramPage histogram(totals(), clock_);
    CTrafficBarDlg bar(totals(), clock_);
    CDetailedProtosPage detail(totals(), clock_);
    detail.SetActive(true);
    down_.Add(Category::Web, 64'000);
    clock_.AdvanceMs(1000);
    histogram.OnTimer();
    bar.OnTimer();
    detail.OnTimer();
    QCOMPARE(histogram.DownloadHistogram()->CurrentValue(), 50);
    QCOMPARE(bar.DownloadBar()->Text(), QStringLiteral("64.00 kBytes/s"));
    QCOMPARE(TextOf(&detail, "webDownloadSpeed"), QStringLiteral("64.00 kBytes/s"));
}

void LiveWindowsTest::statusBarSetsUpAndWritesBytes() {
    // The bits setting is turned on first. The check after building the bar then shows that
    // building the bar turns it off.
    QVERIFY(settings::SetDisplayBits(true));
    OperationOptions.Internet_MaxDNStep = kStep2MBit;
    CTrafficBarDlg bar(totals(), clock_);
    QVERIFY(!settings::DisplayBits());
    const Qt::WindowFlags flags = bar.windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    // A frameless tool window that stays on top of others.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    for (CMeterBarCtrl* b : {bar.DownloadBar(), bar.UploadBar()}) {
        QCOMPARE(b->orientation(), Qt::Vertical);
        QVERIFY(b->Smooth() && b->PeakMarker());
        QCOMPARE(b->PeakHold(), 50);
        QCOMPARE(b->TextColor(), QColor(Qt::white));
    }
    // The download maximum of 256 comes from step 5 set above; the upload maximum of 128 comes
    // from step 4 set in init.
    QCOMPARE(bar.DownloadBar()->maximum(), 256);
    QCOMPARE(bar.UploadBar()->maximum(), 128);
    QCOMPARE(bar.DownloadBar()->Shades().base, QColor(0, 0, 128));
    QCOMPARE(bar.UploadBar()->Shades().base, QColor(0, 25, 30));
    // The bar's timer runs from construction on, with no show needed.
    QVERIFY(bar.TimerActive());

    // From now on the detail sheet shows bytes.
    CTFHistogramPage page(totals(), clock_);
    down_.Add(Category::Web, 125);
    page.OnTimer();
    // The 125 bytes read as bytes, not converted to bits.
    QCOMPARE(TextOf(&page, "webDownload"), QStringLiteral("125.00 Bytes"));
}

void LiveWindowsTest::statusBarFillsAt256kBytesPerSecond() {
    OperationOptions.Internet_MaxDNStep = kStep2MBit;
    down_.Add(Category::Web, 5'000'000'000ull);  // totals before the bar opened are not speed
    CTrafficBarDlg bar(totals(), clock_);
    // The first tick, with no time passed and nothing new, reads zero.
    bar.OnTimer();
    QCOMPARE(bar.DownloadBar()->Text(), QStringLiteral("0.00 Bytes/s"));

    down_.Add(Category::Web, 200'000);
    down_.Add(Category::Udp, 56'000);
    up_.Add(Category::Other, 2'500);
    clock_.AdvanceMs(1000);
    bar.OnTimer();
    // 200,000 web bytes plus 56,000 udp bytes make 256,000 bytes in one second, which fills the
    // step 5 bar exactly.
    QCOMPARE(bar.DownloadBar()->Text(), QStringLiteral("256.00 kBytes/s"));
    QCOMPARE(bar.DownloadBar()->TargetPos(), bar.DownloadBar()->maximum());
    QCOMPARE(bar.UploadBar()->Text(), QStringLiteral("2.50 kBytes/s"));
    // 2,500 bytes/s is 2.5 KByte/s, and the bar position keeps only the whole 2.
    QCOMPARE(bar.UploadBar()->TargetPos(), 2);
    QVERIFY(bar.TimerActive());

    // Two ticks in the same millisecond: counted as one millisecond, not a division by 0.
    down_.Add(Category::Web, 500);
    bar.OnTimer();
    // The 500 bytes in the counted 1 ms make 500,000 bytes/s.
    QCOMPARE(bar.DownloadBar()->Text(), QStringLiteral("500.00 kBytes/s"));
}

void LiveWindowsTest::statusBarPlacement() {
    // The real screen size, unlike the fixed 1024 by 768 of the placement tests.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    {
        CTrafficBarDlg bar(totals(), clock_);  // nothing stored: the top left corner
        QCOMPARE(bar.pos(), QPoint(0, 0));
    }
    {
        // The probe is built only to learn the bar's size, so the stored rectangles have the bar's
        // own width and height.
        CTrafficBarDlg probe(totals(), clock_);
        const QSize size = probe.size();
        WriteViewPos(-10, 100, -10 + size.width(), 100 + size.height());
        CTrafficBarDlg bar(totals(), clock_);  // partly off the screen: centred
        // The x position is rounded to the nearest multiple of 8 by adding 4 and masking with ~7.
        // On a 1024-wide screen with a 40-wide bar that gives (492 + 4) & ~7 = 496.
        QCOMPARE(bar.pos(), QPoint(((screen.width() - size.width()) / 2 + 4) & ~7,
                                   (screen.height() - size.height()) / 2));
        WriteViewPos(300, 60, 300 + size.width(), 60 + size.height());
        CTrafficBarDlg stored(totals(), clock_);
        QCOMPARE(stored.pos(), QPoint(300, 60));
        WriteViewPos(60, 60, 60 + size.width(), 60 + size.height());
        CTrafficBarDlg snapped(totals(), clock_);  // the placement snaps too
        // 60 pixels from the left edge lies within the snap distance, so x goes to 0 while y stays
        // at 60.
        QCOMPARE(snapped.pos(), QPoint(0, 60));
    }
    // The position is only read, never written back.
    QVERIFY(Registry::ReadBinary(RegistryRoot::CurrentUser, settings::kUserKey, "viewpos")
                .value()
                .size() == 16);
}

void LiveWindowsTest::statusBarDragsWithTheLeftButtonAloneAndSnaps() {
    CTrafficBarDlg bar(totals(), clock_);
    bar.show();
    bar.move(300, 60);
    QCOMPARE(bar.pos(), QPoint(300, 60));
    // The press lands 5,5 inside the window's corner.
    SendMouse(&bar, QEvent::MouseButtonPress, {305, 65}, Qt::LeftButton, Qt::LeftButton);
    SendMouse(&bar, QEvent::MouseMove, {405, 75}, Qt::NoButton, Qt::LeftButton);
    // The window follows the cursor and keeps the press offset: 405 − 5 and 75 − 5 give 400,70.
    QCOMPARE(bar.pos(), QPoint(400, 70));

    SendMouse(&bar, QEvent::MouseMove, {455, 75}, Qt::NoButton, Qt::LeftButton,
              Qt::ControlModifier);
    QCOMPARE(bar.pos(), QPoint(400, 70));  // the control key held: no drag

    SendMouse(&bar, QEvent::MouseMove, {455, 75}, Qt::NoButton, Qt::LeftButton | Qt::RightButton);
    QCOMPARE(bar.pos(), QPoint(400, 70));  // another button as well: no drag

    // The cursor at 65,35, less the 5,5 offset, proposes 60,30, which then snaps.
    SendMouse(&bar, QEvent::MouseMove, {65, 35}, Qt::NoButton, Qt::LeftButton);
    QCOMPARE(bar.pos(), QPoint(0, 0));  // within the snap distances of the top left corner
    SendMouse(&bar, QEvent::MouseButtonRelease, {65, 35}, Qt::LeftButton, Qt::NoButton);
}

void LiveWindowsTest::statusBarMenuHidesIt() {
    CTrafficBarDlg bar(totals(), clock_);
    bar.show();
    bar.SetVisibleFlag(true);
    // A right press 10,100 inside the window opens the popup menu, and QTRY waits until it shows.
    SendMouse(&bar, QEvent::MouseButtonPress, bar.pos() + QPoint(10, 100), Qt::RightButton,
              Qt::RightButton);
    QMenu* menu = bar.PopupMenu();
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(menu->actions().size(), 1);
    QAction* close = menu->actions().first();
    QCOMPARE(close->text(), QStringLiteral("닫기(&C)"));
    QCOMPARE(close->data().toInt(), CTrafficBarDlg::kCloseCommand);
    close->trigger();
    menu->hide();
    QVERIFY(!bar.isVisible());
    QVERIFY(!bar.VisibleFlag());
    QVERIFY(bar.TimerActive());  // the timer runs on while hidden
}

void LiveWindowsTest::statusBarLabelsShowWhole_data() {
    QTest::addColumn<QFont>("font");
    QTest::newRow("desktop font") << QApplication::font();
    QFont large = QApplication::font();
    large.setPointSize(20);
    QTest::newRow("large font") << large;
    QFont pixels = QApplication::font();
    pixels.setPixelSize(15);  // a desktop that gives its font in pixels
    QTest::newRow("font in pixels") << pixels;
}

// "DN" and "UP" under the bars: a smaller font than the window's, and the whole line of it
// inside the label and the label inside the window.
void LiveWindowsTest::statusBarLabelsShowWhole() {
    QFETCH(QFont, font);
    const QFont before = QApplication::font();
    // The bar takes the application font when it is built, so the font is set before the bar
    // exists and restored afterwards.
    QApplication::setFont(font);
    {
        CTrafficBarDlg bar(totals(), clock_);
        for (const char* name : {"downloadLabel", "uploadLabel"}) {
            const auto* label = bar.findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label);
            const QFontMetrics metrics(label->font());
            // QFontInfo gives pixel sizes for every row, including the font set in pixels, so the
            // label's font must come out smaller than the bar's.
            QVERIFY2(QFontInfo(label->font()).pixelSize() < QFontInfo(bar.font()).pixelSize(), name);
            QVERIFY2(label->height() >= metrics.height(), name);
            QVERIFY2(label->width() >= metrics.horizontalAdvance(label->text()), name);
            // Each label lies fully inside the bar's own rectangle.
            QVERIFY2(bar.rect().contains(label->geometry()), name);
        }
    }
    QApplication::setFont(before);
}

QTEST_MAIN(LiveWindowsTest)
#include "LiveWindowsTest.moc"
