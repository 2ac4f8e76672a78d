/*
 * Qt Test suite for the chart widgets: ChartGroup value storage, ChartControl model state and
 * layout arithmetic, and ChartPanel painting. Painting tests grab the widget into an RGB32 image
 * and probe single pixels at positions worked out from ChartLayout fields and ValuePoint.
 * PanelFixture gives most tests a 600 x 400 panel with a scale and two series colours, so their
 * expected numbers share one layout. Each slot named X_data supplies rows that QFETCH reads in
 * slot X. The message-box test depends on order: a paint only queues the message, and
 * processEvents delivers it.
 */
#include "widgets/ChartControl.h"
#include "widgets/ChartPanel.h"

#include "ScriptedMessageBox.h"
#include "common/Strings.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <QtTest>

#include <memory>
#include <vector>

using ombrix::ChartControl;
using ombrix::ChartGroup;
using ombrix::ChartLayout;
using ombrix::ChartPanel;

namespace {

// The colours the fixture gives series 0 and 1; pixel checks compare against them exactly, so they
// must differ from black, white and each other.
const QColor kRed(200, 0, 0);
const QColor kBlue(0, 0, 200);

// Series index is the position in values, so {10, 20} sets series 0 to 10 and series 1 to 20.
std::unique_ptr<ChartGroup> MakeGroup(const QString& label, std::vector<int> values) {
    auto g = std::make_unique<ChartGroup>();
    g->SetLabel(label);
    for (size_t s = 0; s < values.size(); ++s) g->SetValue(static_cast<int>(s), values[s]);
    return g;
}

// Converting to RGB32 lets pixel() be compared with a QColor whatever format the grab produced.
QImage Grab(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }
QColor At(const QImage& img, QPoint pt) { return QColor(img.pixel(pt)); }

// A 600 x 400 panel: H = 380, W = 595, plot left 68, bottom 330, height 290.
struct PanelFixture {
    ChartPanel panel;
    // With the default step of 20 on 0..100 the scale has 5 ticks, as in the "even" row of
    // scaleTickCount.
    explicit PanelFixture(int maxValue = 100, int step = 20) {
        panel.resize(600, 400);
        panel.Chart().SetScale(0, maxValue, step);
        panel.Chart().AddColour(0, kRed);
        panel.Chart().AddColour(1, kBlue);
    }
    ChartControl& chart() { return panel.Chart(); }
    // Computes the layout for the panel's current size, the one the constructor's resize set.
    ChartLayout layout() const { return panel.Chart().Layout(panel.size()); }
};

// Scans the rectangle inclusively (QRect's right and bottom are the last pixels) and counts any
// grey below 128 as ink. An empty rectangle gives false.
bool HasDarkPixel(const QImage& img, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(img.pixel(x, y)) < 128) return true;
    return false;
}

}  // namespace

// QTEST_MAIN runs these private slots in declaration order.
class ChartTest : public QObject {
    Q_OBJECT
private slots:
    void groupValuesReplaceOrAppend();
    void modelOperations();
    void scaleTickCount_data();
    void scaleTickCount();
    void layoutOfPlotAndLegend();
    void fontsShrinkInStepsOfTwo_data();
    void fontsShrinkInStepsOfTwo();
    void valuesLandOnTheirTicks();
    void valueRules_data();
    void valueRules();
    void negativeValuesAreSkippedAndLinesBridgeThem();
    void legendSwatches();
    void noDataTextIsShownAndClearBringsItBack();
    void koreanTextHasRealGlyphs();
    void unknownGraphTypeGivesOneMessagePerPaint();
    void degenerateChartsDrawWithoutFault();
};

// Setting series 1 again replaces its value in place, so series 1 stays first in Values() with 30.
// A series never set gives an empty optional.
void ChartTest::groupValuesReplaceOrAppend() {
    ChartGroup g;
    g.SetValue(1, 10);
    g.SetValue(0, 20);
    g.SetValue(1, 30);
    QCOMPARE(g.ValueCount(), 2);
    QCOMPARE(g.Values()[0], std::make_pair(1, 30));
    QCOMPARE(g.Values()[1], std::make_pair(0, 20));
    QCOMPARE(g.Value(0).value_or(-1), 20);
    QVERIFY(!g.Value(2).has_value());
}

void ChartTest::modelOperations() {
    ChartControl c;
    // Defaults of a fresh control: graph type 1, 10 ticks, maximum 100.
    QCOMPARE(c.GraphType(), 1);
    QCOMPARE(c.TickCount(), 10);
    QCOMPARE(c.MaxValue(), 100);
    c.SetTitle(QStringLiteral("t"));
    c.SetScale(0, 64, 20);
    c.AddGroup(MakeGroup(QStringLiteral("0"), {1}));
    c.AddGroup(MakeGroup(QStringLiteral("1"), {1, 2, 3}));
    c.AddGroup(MakeGroup(QStringLiteral("2"), {1, 2}));
    // The series count here is the length of the longest group, 3 values in group "1".
    QCOMPARE(c.SeriesCount(), 3);
    c.AddColour(0, kRed);
    QCOMPARE(c.SeriesColour(0), kRed);
    // Series 1 has no colour added, and it reads as black.
    QCOMPARE(c.SeriesColour(1), QColor(Qt::black));  // a series without a colour
    c.SetLegend(0, QStringLiteral("Download"));
    c.SetLegend(1, QStringLiteral("Up"));
    // The character length of the longest legend text: "Download" has 8.
    QCOMPARE(c.LegendLongest(), 8);

    // Clear drops groups, colours and legend, but keeps series count, title and scale; 0..64 in
    // steps of 20 still gives 4 ticks.
    c.Clear();
    QCOMPARE(c.GroupCount(), 0);
    QCOMPARE(c.ColourCount(), 0);
    QVERIFY(c.Legend().empty());
    QCOMPARE(c.SeriesCount(), 3);
    QCOMPARE(c.Title(), QStringLiteral("t"));
    QCOMPARE(c.MaxValue(), 64);
    QCOMPARE(c.TickCount(), 4);

    ChartControl pie(3);  // type 3 has no legend
    pie.SetLegend(0, QStringLiteral("x"));
    QVERIFY(pie.Legend().empty());
}

// Ticks are the range over the step, rounded up: 100 / 20 = 5, 64 / 20 = 3.2 gives 4, (2570 - 10)
// / 256 = 10. A zero step gives 0 ticks, not a division.
void ChartTest::scaleTickCount_data() {
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("ticks");
    QTest::newRow("even") << 0 << 100 << 20 << 5;
    QTest::newRow("rounded up") << 0 << 64 << 20 << 4;
    QTest::newRow("offset") << 10 << 2570 << 256 << 10;
    QTest::newRow("zero step has no ticks") << 0 << 100 << 0 << 0;
}

void ChartTest::scaleTickCount() {
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, step);
    QFETCH(int, ticks);
    ChartControl c;
    c.SetScale(minValue, maxValue, step);
    QCOMPARE(c.TickCount(), ticks);
}

void ChartTest::layoutOfPlotAndLegend() {
    PanelFixture f;
    ChartLayout l = f.layout();
    QCOMPARE(l.H, 380);
    QCOMPARE(l.W, 595);
    // The 5 ticks of 56 pixels span 280 of the 290-pixel plot height.
    QCOMPARE(l.plotLeft, 68);  // "100" is 3 characters
    QCOMPARE(l.plotBottom, 330);
    QCOMPARE(l.plotHeight, 290);
    QCOMPARE(l.plotWidth, 522);
    QVERIFY(!l.hasLegend);
    QCOMPARE(l.tickSpacing, 56);

    // Two legend entries: height 2 x 18 + 26 = 62. The top 190 - 31 centres the box on H / 2 =
    // 190. Width 8 characters x 7 + 25 = 81. Left 595 - 56 - 30 = 509, so the box ends at 509 + 81
    // = 590 = W - 5. The plot shrinks to 509 - 68 - 10 = 431, and with one group a slot is the
    // whole plot width.
    f.chart().AddGroup(MakeGroup(QStringLiteral("a"), {1, 2}));
    f.chart().SetLegend(0, QStringLiteral("Download"));
    f.chart().SetLegend(1, QStringLiteral("Upload"));
    l = f.layout();
    QVERIFY(l.hasLegend);
    QCOMPARE(l.legendHeight, 2 * 18 + 26);
    QCOMPARE(l.legendTop, 190 - 31);
    QCOMPARE(l.legendWidth, 8 * 7 + 25);
    QCOMPARE(l.legendLeft, 595 - 56 - 30);
    QCOMPARE(l.swatchLeft, l.legendLeft + 10 + 48);
    QCOMPARE(l.plotWidth, l.legendLeft - 68 - 10);
    QCOMPARE(l.legendLeft + l.legendWidth, l.W - 5);
    QCOMPARE(l.slot, l.plotWidth);
}

// Fonts start at 24 (title) and 16 (axis titles) and drop by 2 until the text fits. A character
// counts as half the font height, so a 60-character title at 18 needs 60 x 9 = 540 of W = 595.
void ChartTest::fontsShrinkInStepsOfTwo_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("titleLength");
    QTest::addColumn<int>("yTitleLength");
    QTest::addColumn<int>("xTitleLength");
    QTest::addColumn<int>("titleFont");
    QTest::addColumn<int>("axisFont");
    QTest::newRow("fits") << 600 << 400 << 20 << 10 << 10 << 24 << 16;
    // W = 595: 60 x 12 = 720, 60 x 11 = 660, 60 x 10 = 600 are too wide, 60 x 9 fits.
    QTest::newRow("long title") << 600 << 400 << 60 << 10 << 10 << 18 << 16;
    // H = 380 < W: the y title rules; 50 x 8 = 400 too tall, 50 x 7 fits.
    QTest::newRow("long y title") << 600 << 400 << 0 << 50 << 100 << 24 << 14;
    // H = 580 >= W = 295: the x title rules; 60 x 8, 60 x 7, 60 x 6, 60 x 5 too wide.
    QTest::newRow("tall chart, long x title") << 300 << 600 << 0 << 100 << 60 << 24 << 8;
    // A 3 x 10 chart has room at no size, so both fonts stop at 2 rather than shrinking further.
    QTest::newRow("no room ends the shrinking") << 3 << 10 << 40 << 40 << 40 << 2 << 2;
}

void ChartTest::fontsShrinkInStepsOfTwo() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, titleLength);
    QFETCH(int, yTitleLength);
    QFETCH(int, xTitleLength);
    QFETCH(int, titleFont);
    QFETCH(int, axisFont);
    ChartControl c;
    c.SetTitle(QString(titleLength, QLatin1Char('T')));
    c.SetYTitle(QString(yTitleLength, QLatin1Char('Y')));
    c.SetXTitle(QString(xTitleLength, QLatin1Char('X')));
    // Layout needs no widget: the font heights come from the size and the three title lengths
    // alone.
    const ChartLayout l = c.Layout(QSize(width, height));
    QCOMPARE(l.titleFontHeight, titleFont);
    QCOMPARE(l.axisTitleFontHeight, axisFont);
}

void ChartTest::valuesLandOnTheirTicks() {
    PanelFixture f;  // 0..100 in steps of 20: spacing 56, and 280 / 100 = 2.8 pixels a unit
    f.chart().SetTitle(QStringLiteral("Traffic"));
    // Group "0" holds series 0 = 100 and series 1 = 0; group "1" holds 40 and 60.
    f.chart().AddGroup(MakeGroup(QStringLiteral("0"), {100, 0}));
    f.chart().AddGroup(MakeGroup(QStringLiteral("1"), {40, 60}));
    f.panel.SetHasData(true);
    const ChartLayout l = f.layout();
    const QImage img = Grab(f.panel);

    // ValuePoint takes (layout, series, group). 100 on a 0..100 scale lands 5 ticks above the
    // bottom.
    const QPoint top = *f.chart().ValuePoint(l, 0, 0);
    QCOMPARE(top.y(), l.plotBottom - 5 * l.tickSpacing);  // 100 lies on the top tick
    // x is the middle of the first group's slot, measured from the plot's left edge at 68.
    QCOMPARE(top.x(), 68 + l.slot - l.slot / 2);
    QCOMPARE(At(img, top), kRed);
    const QPoint p40 = *f.chart().ValuePoint(l, 0, 1);
    QCOMPARE(p40.y(), l.plotBottom - 2 * l.tickSpacing);
    QCOMPARE(At(img, p40), kRed);
    const QPoint p60 = *f.chart().ValuePoint(l, 1, 1);
    QCOMPARE(p60.y(), l.plotBottom - 3 * l.tickSpacing);
    QCOMPARE(At(img, p60), kBlue);
    // The dot is outlined in black, 3 pixels from its centre.
    QCOMPARE(qGray(img.pixel(p60 + QPoint(0, 3))), 0);
    // The segment between the two red points runs 1 pixel above the line joining them.
    const QPoint mid((top.x() + p40.x()) / 2, (top.y() + p40.y()) / 2 - 1);
    // Searches 5 pixels around the expected midpoint, so rounding of the drawn segment does not
    // fail the check.
    bool found = false;
    for (int dy = -2; dy <= 2; ++dy) found |= At(img, mid + QPoint(0, dy)) == kRed;
    QVERIFY(found);
    // The value axis is black at the left of the plot, the page white with a black frame.
    QCOMPARE(qGray(img.pixel(l.plotLeft, l.plotBottom - 100)), 0);
    QCOMPARE(At(img, QPoint(0, 0)), QColor(Qt::black));
    QCOMPARE(At(img, QPoint(5, 5)), QColor(Qt::white));
    // Tick labels sit left of the axis; none at the origin.
    QVERIFY(HasDarkPixel(img, QRect(l.plotLeft - 3 * 6 - 10, top.y() - 6, 20, 12)));
    // The band beside the bottom of the axis must be blank: no "0" label is drawn there.
    QVERIFY(!HasDarkPixel(img, QRect(l.plotLeft - 30, l.plotBottom - 6, 20, 12)));
}

// 0..100 maps to 280 pixels, 2.8 a unit: 110 x 2.8 = 308. 120 x 2.8 = 336 would pass the bottom at
// 330, so the point is clamped to 280 + 5 = 285.
void ChartTest::valueRules_data() {
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("height");  // above the axis
    // On 0..100 (280 pixels for the range): above the maximum rises above the top tick.
    QTest::newRow("above maximum") << 100 << 110 << 308;
    // 120 x 2.8 = 336 is more than the bottom (330): drawn 5 pixels above the maximum.
    QTest::newRow("oversize") << 100 << 120 << 285;
    QTest::newRow("zero on the axis") << 100 << 0 << 0;
    // 1 on 0..2560 is 0.11 pixels: still one step (one pixel) above the axis.
    QTest::newRow("tiny") << 2560 << 1 << 1;
    // On 0..10 one unit is 280 / 10 = 28 pixels.
    QTest::newRow("tiny on a fine scale") << 10 << 1 << 28;
}

void ChartTest::valueRules() {
    QFETCH(int, maxValue);
    QFETCH(int, value);
    QFETCH(int, height);
    // The step maxValue / 5 gives every row 5 ticks, so the range always spans 280 pixels.
    PanelFixture f(maxValue, maxValue / 5);
    f.chart().AddGroup(MakeGroup(QStringLiteral("a"), {value}));
    f.panel.SetHasData(true);
    const ChartLayout l = f.layout();
    const QPoint pt = *f.chart().ValuePoint(l, 0, 0);
    QCOMPARE(l.plotBottom - pt.y(), height);
    QCOMPARE(At(Grab(f.panel), pt), kRed);
}

void ChartTest::negativeValuesAreSkippedAndLinesBridgeThem() {
    PanelFixture f;
    f.chart().AddGroup(MakeGroup(QStringLiteral("a"), {-1}));
    f.chart().AddGroup(MakeGroup(QStringLiteral("b"), {50}));
    f.chart().AddGroup(MakeGroup(QStringLiteral("c"), {-5}));
    f.chart().AddGroup(MakeGroup(QStringLiteral("d"), {50}));
    f.panel.SetHasData(true);
    const ChartLayout l = f.layout();
    // A negative value has no point: ValuePoint returns an empty optional for groups a and c.
    QVERIFY(!f.chart().ValuePoint(l, 0, 0));
    QVERIFY(!f.chart().ValuePoint(l, 0, 2));
    const QPoint b = *f.chart().ValuePoint(l, 0, 1);
    const QPoint d = *f.chart().ValuePoint(l, 0, 3);
    const QImage img = Grab(f.panel);
    // No point or line before the first drawn point; the line from b runs over c to d.
    const int xa = l.plotLeft + l.slot / 2;
    for (int y = l.plotBottom - l.plotHeight; y < l.plotBottom - 2; ++y) QVERIFY(At(img, QPoint(xa, y)) != kRed);
    // Middle of c's slot. b and d are both 50, so the bridging segment is level, 1 pixel above b's
    // height.
    const int xc = l.plotLeft + 3 * l.slot - l.slot / 2;
    QCOMPARE(At(img, QPoint(xc, b.y() - 1)), kRed);
    QCOMPARE(At(img, d), kRed);
}

void ChartTest::legendSwatches() {
    PanelFixture f;
    f.chart().AddGroup(MakeGroup(QStringLiteral("a"), {10, 20}));
    f.chart().SetLegend(0, QStringLiteral("Download"));  // 8 characters
    f.chart().SetLegend(1, QStringLiteral("Upload"));    // 6
    f.panel.SetHasData(true);
    const ChartLayout l = f.layout();
    const QImage img = Grab(f.panel);
    QCOMPARE(l.swatchLeft, l.legendLeft + 10 + 48);
    for (int i = 0; i < 2; ++i) {
        const QColor c = i == 0 ? kRed : kBlue;
        // Legend rows start 25 pixels below the box top and are 18 apart; 6 more reaches the
        // swatch's middle row.
        const int y = l.legendTop + 25 + 18 * i + 6;
        QVERIFY(At(img, QPoint(l.swatchLeft - 1, y)) != c);
        QCOMPARE(At(img, QPoint(l.swatchLeft, y)), c);
        // The swatch runs from swatchLeft to W - 11 inclusive; W - 10 is already outside it.
        QCOMPARE(At(img, QPoint(l.W - 11, y)), c);
        QVERIFY(At(img, QPoint(l.W - 10, y)) != c);
    }
    // The box: black border, white inside, "Legend" written in its top part.
    QCOMPARE(At(img, QPoint(l.legendLeft, l.legendTop + 10)), QColor(Qt::black));
    QCOMPARE(At(img, QPoint(l.legendLeft + 1, l.legendTop + 1)), QColor(Qt::white));
    QVERIFY(HasDarkPixel(img, QRect(l.legendLeft + 2, l.legendTop + 3, l.legendWidth - 4, 18)));
}

void ChartTest::noDataTextIsShownAndClearBringsItBack() {
    ChartPanel panel;
    panel.resize(600, 400);
    // The no-data text is string resource 1, and it contains the Korean word checked next.
    QCOMPARE(panel.NoDataText(), QString::fromStdString(ombrix::LoadString(1)));
    QVERIFY(panel.NoDataText().contains(QStringLiteral("트래픽")));
    // Expects ink only in a band starting at kNoDataTop, blank above it and blank from 40 rows
    // below it, with ink in both halves of the width.
    auto check = [&panel] {
        const QImage img = Grab(panel);
        QVERIFY(!HasDarkPixel(img, QRect(0, 0, 600, ChartPanel::kNoDataTop)));
        QVERIFY(!HasDarkPixel(img, QRect(0, ChartPanel::kNoDataTop + 40, 600, 190)));
        QVERIFY(HasDarkPixel(img, QRect(0, ChartPanel::kNoDataTop, 600, 20)));
        // Centred: ink on both sides of the middle.
        QVERIFY(HasDarkPixel(img, QRect(100, ChartPanel::kNoDataTop, 200, 20)));
        QVERIFY(HasDarkPixel(img, QRect(300, ChartPanel::kNoDataTop, 200, 20)));
    };
    check();
    panel.Chart().AddGroup(MakeGroup(QStringLiteral("a"), {10}));
    panel.SetHasData(true);
    // With data, the chart's black frame replaces the no-data text at the corner.
    QCOMPARE(At(Grab(panel), QPoint(0, 0)), QColor(Qt::black));  // the chart's frame
    // Clear resets both the data flag and the chart's groups, so the no-data text returns.
    panel.Clear();
    QVERIFY(!panel.HasData());
    QCOMPARE(panel.Chart().GroupCount(), 0);
    check();
}

void ChartTest::koreanTextHasRealGlyphs() {
    // An uninstalled Korean font shows empty boxes (glyph 0), not an error.
    const QString text = QString::fromStdString(ombrix::LoadString(1));
    QFont system(QStringLiteral("System"));
    // Checks both the panel's no-data font and a font named "System". Any glyph index 0 fails with
    // the font's family in the message.
    for (const QFont& font : {ChartPanel::NoDataFont(), system}) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        int glyphs = 0;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 index : run.glyphIndexes()) {
                QVERIFY2(index != 0, qPrintable(font.family() + QStringLiteral(" has an empty glyph")));
                ++glyphs;
            }
        }
        // At least text.size() - 5 glyphs are required; up to 5 characters may produce no glyph of
        // their own.
        QVERIFY(glyphs >= text.size() - 5);
    }
}

void ChartTest::unknownGraphTypeGivesOneMessagePerPaint() {
    // The scripted box records each message it is asked to show in shown, instead of opening a
    // dialog.
    ombrix::testing::ScriptedMessageBox box;
    PanelFixture f;
    f.panel.SetMessageBox(&box);
    f.chart().AddGroup(MakeGroup(QStringLiteral("a"), {10}));
    f.panel.SetHasData(true);
    Grab(f.panel);
    QCoreApplication::processEvents();
    QVERIFY(box.shown.empty());  // the line graph is known

    // The group is added again after Create, before the panel is painted with the unknown type 99.
    f.chart().Create(99);
    f.chart().AddGroup(MakeGroup(QStringLiteral("a"), {10}));
    Grab(f.panel);
    Grab(f.panel);  // a second paint before the first message is out adds none
    QVERIFY(box.shown.empty());  // never from inside the paint
    QCoreApplication::processEvents();
    // Two paints before event processing gave exactly one message.
    QCOMPARE(box.shown.size(), size_t(1));
    QCOMPARE(box.shown[0].text, std::string("No graph type to display"));
    // Once the first message is out, a new paint queues another.
    Grab(f.panel);
    QCoreApplication::processEvents();
    QCOMPARE(box.shown.size(), size_t(2));

    f.chart().Create(0);  // known, though not drawn as a graph
    Grab(f.panel);
    QCoreApplication::processEvents();
    QCOMPARE(box.shown.size(), size_t(2));
}

void ChartTest::degenerateChartsDrawWithoutFault() {
    // Sizes with no room for a plot, an empty value range, a zero step, a chart without groups.
    struct Scale {
        int lo, hi, step;
    };
    // Every combination of 4 sizes, 3 scales and with or without groups must draw and return true.
    for (const QSize size : {QSize(0, 0), QSize(3, 3), QSize(50, 30), QSize(600, 400)}) {
        for (const Scale sc : {Scale{0, 100, 20}, Scale{5, 5, 1}, Scale{0, 100, 0}}) {
            for (bool withGroups : {false, true}) {
                ChartControl c;
                c.SetTitle(QStringLiteral("A title much longer than the chart is wide"));
                c.SetScale(sc.lo, sc.hi, sc.step);
                c.SetLegend(0, QStringLiteral("Download"));
                if (withGroups) c.AddGroup(MakeGroup(QStringLiteral("a"), {7, 9}));
                // A 0 x 0 QImage is null and cannot be painted on, so the image is at least 1 x 1,
                // while Draw still gets the original, possibly empty, rectangle.
                QImage img(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
                QPainter p(&img);
                QVERIFY(c.Draw(p, QRect(QPoint(0, 0), size)));
            }
        }
    }
}

// The .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(ChartTest)
#include "ChartTest.moc"
