/*
 * Qt Test suite for CHistogramCtrl, a scrolling bar graph. Each AddValue clamps its value to the
 * range, shifts the picture 4 pixels left and draws a 2-pixel bar at the right edge. The bar's
 * height is the value's share of the client height, over a background with a hatch line on every
 * eighth row. Most tests inspect Picture() directly; one compares it with the painted widget
 * inside the kEdge border.
 */
#include "widgets/CHistogramCtrl.h"

#include <QImage>
#include <QtTest>

using ombrix::CHistogramCtrl;

namespace {

constexpr int kW = 200;
constexpr int kH = 50;

// A control whose client area is kW x kH.
void Setup(CHistogramCtrl& h) {
    // Adds kEdge on each side so the client area is exactly kW x kH. With range 0..100, a value v
    // gives a bar of v / 100 x 50 pixels.
    h.resize(kW + 2 * CHistogramCtrl::kEdge, kH + 2 * CHistogramCtrl::kEdge);
    h.SetRange(0, 100);
}

bool IsBackground(const QImage& img, int x, int y) {
    const QColor c(img.pixel(x, y));
    // Rows 7, 15, 23, ... are hatch lines; every other row is plain background.
    return c == (y % 8 == 7 ? CHistogramCtrl::HatchColor() : CHistogramCtrl::BackgroundColor());
}

// Height of the green bar standing on the bottom of column x.
int BarHeight(const QImage& img, int x) {
    int n = 0;
    // Counts bar-coloured pixels upward from the bottom row and stops at the first other colour,
    // so a column whose bottom pixel is not bar gives 0.
    for (int y = img.height() - 1; y >= 0 && QColor(img.pixel(x, y)) == CHistogramCtrl::BarColor(); --y)
        ++n;
    return n;
}

}  // namespace

class HistogramTest : public QObject {
    Q_OBJECT
private slots:
    void addValueClampsAndReturnsThePrevious_data();
    void addValueClampsAndReturnsThePrevious();
    void barHeightIsTheValueShareOfTheHeight_data();
    void barHeightIsTheValueShareOfTheHeight();
    void scrollsByFourPixelsAndKeepsTheHatch();
    void setRangeClearsAndScalesLaterBars();
    void paintCopiesThePictureInsideTheEdges();
    void worksBeforeSetRangeAndAfterAResize();
};

void HistogramTest::addValueClampsAndReturnsThePrevious_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("stored");
    QTest::newRow("inside") << 40 << 40;
    QTest::newRow("above maximum") << 250 << 100;
    QTest::newRow("below minimum") << -7 << 0;
    QTest::newRow("at maximum") << 100 << 100;
}

void HistogramTest::addValueClampsAndReturnsThePrevious() {
    QFETCH(int, value);
    QFETCH(int, stored);
    CHistogramCtrl h;
    Setup(h);
    // AddValue returns the previously stored value, 0 before any call; the stored value is the
    // clamped one.
    QCOMPARE(h.AddValue(10), 0);
    QCOMPARE(h.AddValue(value), 10);
    QCOMPARE(h.CurrentValue(), stored);
    QCOMPARE(h.AddValue(0), stored);
}

void HistogramTest::barHeightIsTheValueShareOfTheHeight_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("height");
    QTest::newRow("zero draws no bar") << 0 << 0;
    QTest::newRow("half") << 50 << 25;
    QTest::newRow("truncated") << 33 << 16;  // 16.5 pixels
    QTest::newRow("full") << 100 << kH;
    // 400 is clamped to the maximum 100, so the bar is exactly full height and never taller.
    QTest::newRow("over the scale is full, not more") << 400 << kH;
}

void HistogramTest::barHeightIsTheValueShareOfTheHeight() {
    QFETCH(int, value);
    QFETCH(int, height);
    CHistogramCtrl h;
    Setup(h);
    h.AddValue(value);
    const QImage& img = h.Picture();
    QCOMPARE(img.size(), QSize(kW, kH));
    // The bar: 2 pixels wide, from 4 to 2 pixels left of the right edge.
    QCOMPARE(BarHeight(img, kW - 4), height);
    QCOMPARE(BarHeight(img, kW - 3), height);
    // The pixel just above the bar's top must be background, so the bar is exactly height tall.
    if (height < kH) QVERIFY(IsBackground(img, kW - 4, kH - 1 - height));
    for (int x : {kW - 5, kW - 2, kW - 1})
        for (int y = 0; y < kH; ++y) QVERIFY(IsBackground(img, x, y));
}

void HistogramTest::scrollsByFourPixelsAndKeepsTheHatch() {
    CHistogramCtrl h;
    Setup(h);
    h.AddValue(50);
    h.AddValue(100);
    h.AddValue(0);
    const QImage& img = h.Picture();
    // Each later value moved the earlier bars 4 pixels left: 50 now at kW - 12/-11, 100 at kW -
    // 8/-7, and the newest 0 draws nothing at kW - 4.
    QCOMPARE(BarHeight(img, kW - 12), 25);
    QCOMPARE(BarHeight(img, kW - 11), 25);
    QCOMPARE(BarHeight(img, kW - 8), kH);
    QCOMPARE(BarHeight(img, kW - 4), 0);
    // Everything that is not a bar is the untouched background, hatch rows continuous.
    for (int x = 0; x < kW; ++x) {
        // These four columns hold the two bars and are checked above.
        if (x == kW - 12 || x == kW - 11 || x == kW - 8 || x == kW - 7) continue;
        for (int y = 0; y < kH; ++y)
            QVERIFY2(IsBackground(img, x, y), qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
    }
    // Many values later the first bars have scrolled out.
    for (int i = 0; i < kW / 4; ++i) h.AddValue(0);
    QCOMPARE(BarHeight(h.Picture(), kW - 4 - kW), 0);
    for (int x = 0; x < kW; ++x) QCOMPARE(BarHeight(h.Picture(), x), 0);
}

void HistogramTest::setRangeClearsAndScalesLaterBars() {
    CHistogramCtrl h;
    Setup(h);
    h.AddValue(100);
    // SetRange wipes the picture, so the earlier bar is gone.
    h.SetRange(100, 300);
    QCOMPARE(BarHeight(h.Picture(), kW - 4), 0);
    h.AddValue(200);
    // 200 on 100..300 is halfway, so the bar is 25 of 50 pixels.
    QCOMPARE(BarHeight(h.Picture(), kW - 4), 25);
    h.AddValue(50);  // below the new minimum
    // 50 is clamped up to the new minimum 100, which draws no bar.
    QCOMPARE(h.CurrentValue(), 100);
    QCOMPARE(BarHeight(h.Picture(), kW - 4), 0);
}

void HistogramTest::paintCopiesThePictureInsideTheEdges() {
    CHistogramCtrl h;
    Setup(h);
    h.AddValue(60);
    const QImage shot = h.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The grabbed widget, cropped to the client rectangle, must equal the picture pixel for pixel.
    const QImage pic = shot.copy(h.ClientRect());
    QCOMPARE(pic, h.Picture().convertToFormat(QImage::Format_RGB32));
    QCOMPARE(h.property("controlId").toInt(), 100);
}

void HistogramTest::worksBeforeSetRangeAndAfterAResize() {
    CHistogramCtrl h;  // no size, no range yet: 0 to 100
    // Without SetRange the range is 0..100: 250 is stored as 100, and the previous value is 0.
    QCOMPARE(h.AddValue(250), 0);
    QCOMPARE(h.CurrentValue(), 100);
    h.resize(kW / 2 + 2 * CHistogramCtrl::kEdge, kH + 2 * CHistogramCtrl::kEdge);
    h.AddValue(50);
    // The picture takes the new client size on the next AddValue, here 100 x 50.
    QCOMPARE(h.Picture().size(), QSize(kW / 2, kH));
    // Growing keeps the history at the right, where the newest bars are.
    h.resize(kW + 2 * CHistogramCtrl::kEdge, kH + 2 * CHistogramCtrl::kEdge);
    h.AddValue(100);
    QCOMPARE(h.Picture().size(), QSize(kW, kH));
    // The 50 bar (25 pixels) stays at the right edge when the picture grows, then moves 4 pixels
    // left for the new full-height bar.
    QCOMPARE(BarHeight(h.Picture(), kW - 8), 25);
    QCOMPARE(BarHeight(h.Picture(), kW - 4), kH);
}

QTEST_MAIN(HistogramTest)
#include "HistogramTest.moc"
