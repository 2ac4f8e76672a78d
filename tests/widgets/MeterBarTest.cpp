#include "widgets/CMeterBarCtrl.h"

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QtTest>

#include <algorithm>
#include <vector>

using ombrix::CMeterBarCtrl;
using ombrix::MeterBarShades;

namespace {

QImage Grab(CMeterBarCtrl& bar) { return bar.grab().toImage().convertToFormat(QImage::Format_RGB32); }

QColor At(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

// Bounding box of the pixels of colour `c`.
QRect BoxOf(const QImage& img, const QColor& c) {
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == c) box |= QRect(x, y, 1, 1);
    return box;
}

}  // namespace

class MeterBarTest : public QObject {
    Q_OBJECT
private slots:
    void shades_data();
    void shades();
    void glideMovesByAFifthThenByOne();
    void glideDownAndSmallGaps();
    void smoothOffShowsTargetAtOnce();
    void peakHoldsThenDropsToTheBar();
    void peakWithoutHoldNeverDrops();
    void tickStartsAndStops();
    void barsShareTheTickAndLeaveItWhenDestroyed();
    void horizontalBarShadesFromInsideToOutside();
    void horizontalTargetAboveMaximumDrawsFullBar();
    void horizontalPeakMarkerSitsAtPeak();
    void verticalBarShadesAndTop();
    void verticalPeakIsATwoPixelPiece();
    void textIsDrawnAndRotatedForVerticalBars();
    void verticalTextStaysInsideTheBar_data();
    void verticalTextStaysInsideTheBar();
    void emptyTextDrawsNothing();
    void textReadsAtEveryFill_data();
    void textReadsAtEveryFill();
};

void MeterBarTest::shades_data() {
    QTest::addColumn<QColor>("base");
    QTest::addColumn<QColor>("light1");
    QTest::addColumn<QColor>("light2");
    QTest::addColumn<QColor>("light3");
    QTest::addColumn<QColor>("dark1");
    QTest::addColumn<QColor>("dark2");
    QTest::newRow("navy") << QColor(0, 0, 128) << QColor(51, 51, 179) << QColor(102, 102, 230)
                          << QColor(153, 153, 230) << QColor(0, 0, 77) << QColor(0, 0, 26);
    // A part that would pass 255 stays; a part below 51 stays when darkened.
    QTest::newRow("edges") << QColor(204, 205, 50) << QColor(255, 205, 101)
                           << QColor(255, 205, 152) << QColor(255, 205, 203)
                           << QColor(153, 154, 50) << QColor(102, 103, 50);
}

void MeterBarTest::shades() {
    QFETCH(QColor, base);
    QFETCH(QColor, light1);
    QFETCH(QColor, light2);
    QFETCH(QColor, light3);
    QFETCH(QColor, dark1);
    QFETCH(QColor, dark2);
    // Deep shadow below shadow: the halved difference is odd and negative, so it rounds down.
    const MeterBarShades s =
        ombrix::DeriveMeterBarShades(base, QColor(0, 0, 0), QColor(99, 100, 128));
    QCOMPARE(s.base, base);
    QCOMPARE(s.light1, light1);
    QCOMPARE(s.light2, light2);
    QCOMPARE(s.light3, light3);
    QCOMPARE(s.dark1, dark1);
    QCOMPARE(s.dark2, dark2);
    QCOMPARE(s.middleShadow, QColor(49, 50, 64));
}

void MeterBarTest::glideMovesByAFifthThenByOne() {
    CMeterBarCtrl bar;
    bar.SetRange(0, 100);
    bar.SetPos(100);
    QCOMPARE(bar.ShownPos(), 0);
    const std::vector<int> expected{20, 36, 48, 58, 66, 72, 77, 81, 84, 87, 89, 91,
                                    92, 93, 94, 95, 96, 97, 98, 99, 100, 100, 100};
    for (size_t i = 0; i < expected.size(); ++i) {
        bar.Tick();
        QVERIFY2(bar.ShownPos() == expected[i],
                 qPrintable(QStringLiteral("tick %1: shown %2, expected %3")
                                .arg(i + 1).arg(bar.ShownPos()).arg(expected[i])));
    }
}

void MeterBarTest::glideDownAndSmallGaps() {
    CMeterBarCtrl bar;
    bar.SetRange(0, 100);
    bar.SetPos(100);
    for (int i = 0; i < 30; ++i) bar.Tick();
    QCOMPARE(bar.ShownPos(), 100);
    bar.SetPos(0);
    const std::vector<int> down{80, 64, 52, 42, 34};
    for (int v : down) {
        bar.Tick();
        QCOMPARE(bar.ShownPos(), v);
    }
    // A gap below 10 closes one step per tick and never overshoots.
    bar.SetPos(40);
    bar.Tick();
    QCOMPARE(bar.ShownPos(), 35);
    for (int i = 0; i < 10; ++i) bar.Tick();
    QCOMPARE(bar.ShownPos(), 40);
}

void MeterBarTest::smoothOffShowsTargetAtOnce() {
    CMeterBarCtrl bar;
    bar.SetRange(0, 100);
    bar.SetPos(60);
    bar.SetSmooth(false);
    QCOMPARE(bar.ShownPos(), 60);
    QVERIFY(!bar.TickRunning());
    bar.SetPos(10);
    QCOMPARE(bar.ShownPos(), 10);
    bar.Tick();
    QCOMPARE(bar.ShownPos(), 10);
}

void MeterBarTest::peakHoldsThenDropsToTheBar() {
    CMeterBarCtrl bar;
    bar.SetRange(0, 100);
    bar.SetPeakMarker(true);
    bar.SetPeakHold(50);
    QCOMPARE(bar.HoldCounter(), 51);

    bar.SetPos(80);
    int ticks = 0;
    while (bar.ShownPos() < 80) {
        bar.Tick();
        ++ticks;
        QCOMPARE(bar.PeakPos(), bar.ShownPos());  // the marker rides on a rising bar
        QVERIFY(ticks < 100);
    }
    // The burst is over: the bar glides back to 10 while the marker stays at 80 for 49 more
    // ticks after the one that raised it, and drops to the bar on the 50th (5 s).
    bar.SetPos(10);
    for (int i = 1; i <= 49; ++i) {
        bar.Tick();
        QVERIFY2(bar.PeakPos() == 80, qPrintable(QStringLiteral("tick %1").arg(i)));
    }
    QCOMPARE(bar.ShownPos(), 10);
    bar.Tick();
    QCOMPARE(bar.PeakPos(), 10);
    QCOMPARE(bar.HoldCounter(), 51);
}

void MeterBarTest::peakWithoutHoldNeverDrops() {
    CMeterBarCtrl bar;
    bar.SetRange(0, 100);
    bar.SetSmooth(false);
    bar.SetPeakMarker(true);
    bar.SetPos(70);
    bar.Tick();
    QCOMPARE(bar.PeakPos(), 70);
    bar.SetPos(5);
    for (int i = 0; i < 200; ++i) bar.Tick();
    QCOMPARE(bar.PeakPos(), 70);
}

void MeterBarTest::tickStartsAndStops() {
    {
        CMeterBarCtrl bar;
        QVERIFY(!bar.TickRunning());
        bar.SetPos(1);  // smooth is on by default
        QVERIFY(bar.TickRunning());
        bar.SetSmooth(false);
        QVERIFY(!bar.TickRunning());
        bar.SetPos(2);  // neither smooth nor a holding peak marker
        QVERIFY(!bar.TickRunning());
        bar.SetPeakMarker(true);
        bar.SetPeakHold(50);
        bar.SetPos(3);
        QVERIFY(bar.TickRunning());
    }
    {
        CMeterBarCtrl bar;
        bar.SetRange(0, 10);
        bar.SetPos(10);
        QTRY_COMPARE_WITH_TIMEOUT(bar.ShownPos(), 10, 5000);  // the real timer glides it
        // Settled: the tick sleeps; the same position leaves it asleep, a new one wakes it.
        QTRY_VERIFY_WITH_TIMEOUT(!bar.TickRunning(), 1000);
        bar.SetPos(10);
        QVERIFY(!bar.TickRunning());
        bar.SetPos(0);
        QVERIFY(bar.TickRunning());
        QTRY_COMPARE_WITH_TIMEOUT(bar.ShownPos(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!bar.TickRunning(), 1000);
    }
    {
        // A held peak keeps the tick alive after the bar settled, until the marker drops.
        CMeterBarCtrl bar;
        bar.SetRange(0, 10);
        bar.SetPeakMarker(true);
        bar.SetPeakHold(3);
        bar.SetPos(10);
        QTRY_COMPARE_WITH_TIMEOUT(bar.PeakPos(), 10, 5000);
        bar.SetPos(0);
        QTRY_COMPARE_WITH_TIMEOUT(bar.ShownPos(), 0, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(bar.PeakPos(), 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!bar.TickRunning(), 1000);
    }
}

void MeterBarTest::barsShareTheTickAndLeaveItWhenDestroyed() {
    CMeterBarCtrl kept;
    kept.SetRange(0, 1000);
    auto* gone = new CMeterBarCtrl;
    gone->SetRange(0, 1000);
    kept.SetPos(1000);
    gone->SetPos(1000);
    QVERIFY(kept.TickRunning() && gone->TickRunning());
    QTRY_VERIFY_WITH_TIMEOUT(kept.ShownPos() > 0 && gone->ShownPos() > 0, 2000);
    delete gone;  // mid-glide: the shared tick must not reach it any more
    QTRY_COMPARE_WITH_TIMEOUT(kept.ShownPos(), 1000, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!kept.TickRunning(), 1000);
}

namespace {

struct HorizontalFixture {
    CMeterBarCtrl bar;
    HorizontalFixture(int pos, int w = 200, int h = 20) {
        bar.resize(w, h);
        bar.SetRange(0, 100);
        bar.SetBarColor(QColor(0, 0, 128));
        bar.SetSmooth(false);
        bar.SetPos(pos);
    }
};

}  // namespace

void MeterBarTest::horizontalBarShadesFromInsideToOutside() {
    HorizontalFixture f(50);
    const QImage img = Grab(f.bar);
    const MeterBarShades& s = f.bar.Shades();
    const QColor face = f.bar.palette().color(QPalette::Button);
    // Column through the middle of the bar, top to bottom.
    const std::vector<QColor> column{s.dark1,  s.base,   s.light1, s.light2, s.light3, s.light3,
                                     s.light3, s.light3, s.light3, s.light3, s.light3, s.light3,
                                     s.light3, s.light3, s.light3, s.light2, s.light1, s.base,
                                     s.dark1,  s.dark2};
    for (int y = 0; y < 20; ++y)
        QVERIFY2(At(img, 50, y) == column[size_t(y)], qPrintable(QStringLiteral("row %1").arg(y)));
    // The end at x = 50 * 200 / 100: dark 2 inside, the two shadow lines beyond it.
    QCOMPARE(At(img, 99, 10), s.dark2);
    QCOMPARE(At(img, 98, 10), s.dark1);
    QCOMPARE(At(img, 100, 10), s.middleShadow);
    QCOMPARE(At(img, 101, 10), s.shadow);
    QCOMPARE(At(img, 102, 10), face);
    QCOMPARE(At(img, 0, 10), s.base);  // the left edge
}

void MeterBarTest::horizontalTargetAboveMaximumDrawsFullBar() {
    HorizontalFixture f(150);
    QCOMPARE(f.bar.TargetPos(), 100);
    const QImage img = Grab(f.bar);
    const MeterBarShades& s = f.bar.Shades();
    QCOMPARE(At(img, 199, 10), s.dark2);
    QCOMPARE(At(img, 190, 10), s.light3);

    HorizontalFixture empty(0);
    const QImage none = Grab(empty.bar);
    QCOMPARE(At(none, 0, 10), empty.bar.palette().color(QPalette::Button));
}

void MeterBarTest::horizontalPeakMarkerSitsAtPeak() {
    HorizontalFixture f(80);
    f.bar.SetPeakMarker(true);
    f.bar.SetPeakHold(50);
    f.bar.Tick();
    f.bar.SetPos(30);
    f.bar.Tick();
    QCOMPARE(f.bar.PeakPos(), 80);
    const QImage img = Grab(f.bar);
    const MeterBarShades& s = f.bar.Shades();
    const QColor face = f.bar.palette().color(QPalette::Button);
    // A 2-pixel piece at x = 160 with its shadows at 162 and 163.
    QCOMPARE(At(img, 158, 10), face);
    QCOMPARE(At(img, 159, 10), s.light2);  // the short piece's light 2 line turns back at E - 3
    QCOMPARE(At(img, 160, 10), s.dark1);
    QCOMPARE(At(img, 161, 10), s.dark2);
    QCOMPARE(At(img, 162, 10), s.middleShadow);
    QCOMPARE(At(img, 163, 10), s.shadow);
    QCOMPARE(At(img, 164, 10), face);
    QCOMPARE(At(img, 61, 10), s.shadow);  // the bar itself ends at 60
}

void MeterBarTest::verticalBarShadesAndTop() {
    CMeterBarCtrl bar;
    bar.setOrientation(Qt::Vertical);
    bar.resize(20, 200);
    bar.SetRange(0, 100);
    bar.SetBarColor(QColor(0, 0, 128));
    bar.SetSmooth(false);
    bar.SetPos(25);
    const QImage img = Grab(bar);
    const MeterBarShades& s = bar.Shades();
    const QColor face = bar.palette().color(QPalette::Button);
    // Top at 200 - 25 * 200 / 100 = 150.
    QCOMPARE(At(img, 10, 149), face);
    QCOMPARE(At(img, 10, 150), s.base);
    // A row through the bar, left to right.
    const int y = 175;
    QCOMPARE(At(img, 0, y), s.dark1);
    QCOMPARE(At(img, 1, y), s.base);
    QCOMPARE(At(img, 2, y), s.light1);
    QCOMPARE(At(img, 3, y), s.light2);
    for (int x = 4; x <= 14; ++x) QCOMPARE(At(img, x, y), s.light3);
    QCOMPARE(At(img, 15, y), s.light2);
    QCOMPARE(At(img, 16, y), s.light1);
    QCOMPARE(At(img, 17, y), s.base);
    QCOMPARE(At(img, 18, y), s.dark1);
    QCOMPARE(At(img, 19, y), s.dark2);
    QCOMPARE(At(img, 10, 199), s.dark2);  // bottom line
    QCOMPARE(At(img, 10, 198), s.dark1);
}

void MeterBarTest::verticalPeakIsATwoPixelPiece() {
    CMeterBarCtrl bar;
    bar.setOrientation(Qt::Vertical);
    bar.resize(20, 200);
    bar.SetRange(0, 100);
    bar.SetBarColor(QColor(0, 0, 128));
    bar.SetSmooth(false);
    bar.SetPeakMarker(true);
    bar.SetPeakHold(50);
    bar.SetPos(50);
    bar.Tick();
    bar.SetPos(0);
    bar.Tick();
    const QImage img = Grab(bar);
    const QColor face = bar.palette().color(QPalette::Button);
    // Peak at y = 100: the piece covers rows 98 and 99, less than 4 pixels, so dark 1 only.
    QCOMPARE(At(img, 10, 97), face);
    QCOMPARE(At(img, 10, 98), bar.Shades().dark1);
    QCOMPARE(At(img, 10, 99), bar.Shades().dark1);
    QCOMPARE(At(img, 10, 100), face);
    QCOMPARE(At(img, 10, 199), face);  // no bar at 0
}

void MeterBarTest::textIsDrawnAndRotatedForVerticalBars() {
    // A dark ink: it reads on both bars' fills, so it is drawn as chosen.
    const QColor ink(40, 0, 40);
    HorizontalFixture f(100, 300, 24);
    f.bar.SetTextColor(ink);
    f.bar.SetText(QStringLiteral("75 %"));
    const QRect h = BoxOf(Grab(f.bar), ink);
    QVERIFY(!h.isEmpty());
    QVERIFY(h.width() > h.height());
    // The text starts at w + (right - w - left) / 2 with w measured in the control's font.
    const int w = QFontMetrics(f.bar.font()).horizontalAdvance(QStringLiteral("75 %"));
    QVERIFY2(qAbs(h.left() - (w + (300 - w) / 2)) <= 3, qPrintable(QString::number(h.left())));

    CMeterBarCtrl v;
    v.setOrientation(Qt::Vertical);
    v.resize(24, 300);
    v.SetRange(0, 100);
    v.SetSmooth(false);
    v.SetPos(100);
    v.SetTextColor(ink);
    v.SetText(QStringLiteral("75 %"));
    const QRect r = BoxOf(Grab(v), ink);
    QVERIFY(!r.isEmpty());
    QVERIFY(r.height() > r.width());  // reads along the bar
    // It reads upwards from y = h + (bottom - h - top) / 2.
    const int th = QFontMetrics(v.font()).height();
    QVERIFY2(qAbs(r.bottom() - (th + (300 - th) / 2)) <= 3, qPrintable(QString::number(r.bottom())));
}

void MeterBarTest::verticalTextStaysInsideTheBar_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    // The status bar's bars on a small and a large screen, a bar shorter than its text,
    // and a short text that fits as designed.
    QTest::newRow("status bar") << QSize(17, 366) << "147.56 kBytes/s";
    QTest::newRow("large font") << QSize(30, 300) << "147.56 kBytes/s";
    QTest::newRow("short bar") << QSize(18, 130) << "999.99 MBytes/s";
    QTest::newRow("fits") << QSize(24, 300) << "75 %";
}

// The whole text shows: its pixels keep off both ends of the bar, none cut at an edge.
void MeterBarTest::verticalTextStaysInsideTheBar() {
    QFETCH(QSize, size);
    QFETCH(QString, text);
    const QColor ink(40, 0, 40);
    CMeterBarCtrl v;
    v.setOrientation(Qt::Vertical);
    v.resize(size);
    v.SetRange(0, 100);
    v.SetSmooth(false);
    v.SetPos(100);
    v.SetTextColor(ink);
    v.SetText(text);
    const QRect r = BoxOf(Grab(v), ink);
    QVERIFY(!r.isEmpty());
    QVERIFY2(r.top() >= 1 && r.bottom() <= size.height() - 2,
             qPrintable(QStringLiteral("%1..%2 of %3").arg(r.top()).arg(r.bottom()).arg(size.height())));
}

void MeterBarTest::emptyTextDrawsNothing() {
    const QColor ink(255, 0, 255);
    HorizontalFixture f(100, 300, 24);
    f.bar.SetTextColor(ink);
    f.bar.SetText(QString());
    QVERIFY(BoxOf(Grab(f.bar), ink).isEmpty());
}

void MeterBarTest::textReadsAtEveryFill_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<QColor>("barColour");
    QTest::addColumn<QColor>("textColour");
    QTest::addColumn<QString>("text");
    // The status bar's download and upload bars; the monitor window's usage bar (the
    // palette's highlight); a light bar with dark text.
    QTest::newRow("status bar download") << true << QColor(0, 0, 128) << QColor(Qt::white) << "125.40 KBytes/s";
    QTest::newRow("status bar upload") << true << QColor(0, 25, 30) << QColor(Qt::white) << "0.00 Bytes/s";
    QTest::newRow("usage bar") << false << QApplication::palette().color(QPalette::Highlight) << QColor(Qt::white)
                               << "64 %";
    QTest::newRow("light bar") << false << QColor(250, 240, 120) << QColor(Qt::black) << "50 %";
}

// Text over a bar reads at 0, 50 and 100 % fill: between the text's own pixels and the bar
// under them (the same picture drawn without the text) the contrast is at least 4.5:1.
void MeterBarTest::textReadsAtEveryFill() {
    QFETCH(bool, vertical);
    QFETCH(QColor, barColour);
    QFETCH(QColor, textColour);
    QFETCH(QString, text);
    for (const int fill : {0, 50, 100}) {
        CMeterBarCtrl bar;
        bar.setOrientation(vertical ? Qt::Vertical : Qt::Horizontal);
        bar.resize(vertical ? QSize(18, 240) : QSize(300, 15));
        bar.SetRange(0, 100);
        bar.SetSmooth(false);
        bar.SetBarColor(barColour);
        bar.SetTextColor(textColour);
        bar.SetPos(fill);
        const QImage plain = Grab(bar);
        bar.SetText(text);
        const QImage withText = Grab(bar);
        // Per side of the bar's end: the contrast of the text's strongest pixels (the
        // glyphs' cores, not their smoothed edges) with what lies under them.
        std::vector<double> ratios[2];
        for (int y = 0; y < plain.height(); ++y) {
            for (int x = 0; x < plain.width(); ++x) {
                const QColor under = At(plain, x, y), ink = At(withText, x, y);
                if (under == ink) continue;
                const bool overFill = vertical ? y >= plain.height() - plain.height() * fill / 100
                                               : x < plain.width() * fill / 100;
                ratios[overFill ? 1 : 0].push_back(ombrix::ContrastRatio(ink, under));
            }
        }
        QVERIFY2(!ratios[0].empty() || !ratios[1].empty(), "no text drawn");
        for (auto& side : ratios) {
            if (side.size() < 10) continue;  // a sliver of the text
            std::sort(side.begin(), side.end());
            const double strong = side[side.size() * 3 / 4];
            QVERIFY2(strong >= ombrix::kReadableContrast,
                     qPrintable(QStringLiteral("fill %1 %: contrast %2").arg(fill).arg(strong)));
        }
    }
}

QTEST_MAIN(MeterBarTest)
#include "MeterBarTest.moc"
