/*
 * Checks the placement functions of the traffic status bar on a fixed 1024 by 768 screen with a 40
 * by 410 bar. It covers four things: how thick a panel counts on each side, how the panel
 * rectangle is found from a screen and its available area, where a proposed position snaps, and
 * where the bar first appears from a stored rectangle. Each check is table driven, one row per
 * case, with expected points in screen pixels. No widget is built, so a GUI-less main is enough.
 */
#include <QtTest>

#include <optional>

#include "ui/live/StatusBarPlacement.h"

using ombrix::InitialPosition;
using ombrix::PanelFromAvailableArea;
using ombrix::PanelSides;
using ombrix::PanelThickness;
using ombrix::SnapPosition;
using ombrix::StoredRect;

// Lets std::optional<StoredRect> serve as a QTest data column.
Q_DECLARE_METATYPE(std::optional<StoredRect>)

namespace {
const QSize kScreen(1024, 768);
// The default panel is 30 pixels tall, with its top at 738.
const QRect kBottomPanel(0, 738, 1024, 30);
const QSize kBar(40, 410);
}  // namespace

class StatusBarPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void panelSides_data();
    void panelSides();
    void panelFromAvailableArea_data();
    void panelFromAvailableArea();
    void snapping_data();
    void snapping();
    void initialPosition_data();
    void initialPosition();
};

void StatusBarPlacementTest::panelSides_data() {
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("bottom");
    // A panel counts on the side it touches, with its height or width as the thickness.
    QTest::newRow("bottom") << kBottomPanel << 0 << 0 << 0 << 30;
    QTest::newRow("top") << QRect(0, 0, 1024, 28) << 0 << 0 << 28 << 0;
    QTest::newRow("left, from the corner") << QRect(0, 0, 60, 768) << 60 << 0 << 0 << 0;
    QTest::newRow("right") << QRect(964, 0, 60, 768) << 0 << 60 << 0 << 0;
    // Reaching 2 pixels past the corner, the panel still counts as top with its full height of 32.
    QTest::newRow("corner off the screen") << QRect(-2, -2, 1028, 32) << 0 << 0 << 32 << 0;
    // Touching no edge, the panel still counts as left, with its width of 50.
    QTest::newRow("floating: counted as left") << QRect(100, 100, 50, 400) << 50 << 0 << 0 << 0;
    QTest::newRow("none") << QRect() << 0 << 0 << 0 << 0;
}

void StatusBarPlacementTest::panelSides() {
    QFETCH(QRect, panel);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(int, top);
    QFETCH(int, bottom);
    QCOMPARE(PanelSides(panel, kScreen), (PanelThickness{left, right, top, bottom}));
}

void StatusBarPlacementTest::panelFromAvailableArea_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QRect>("panel");
    // The panel is the strip of the screen outside the available area: 768 − 738 gives the
    // 30-pixel bottom panel.
    QTest::newRow("bottom") << QRect(0, 0, 1024, 768) << QRect(0, 0, 1024, 738) << kBottomPanel;
    QTest::newRow("top") << QRect(0, 0, 1024, 768) << QRect(0, 28, 1024, 740)
                         << QRect(0, 0, 1024, 28);
    QTest::newRow("left") << QRect(0, 0, 1024, 768) << QRect(60, 0, 964, 768)
                          << QRect(0, 0, 60, 768);
    QTest::newRow("right") << QRect(0, 0, 1024, 768) << QRect(0, 0, 964, 768)
                           << QRect(964, 0, 60, 768);
    // On a second screen starting at x 1024, the result is in that screen's own coordinates: x is
    // 0, not 1024, and the height is 1024 − 990 = 34.
    QTest::newRow("second screen, bottom") << QRect(1024, 0, 1280, 1024)
                                           << QRect(1024, 0, 1280, 990)
                                           << QRect(0, 990, 1280, 34);
    // With 24 pixels taken at the top and 44 at the bottom, the expected panel is the 44-pixel
    // bottom one, from 768 − 724.
    QTest::newRow("top and a thicker bottom") << QRect(0, 0, 1024, 768)
                                              << QRect(0, 24, 1024, 700)
                                              << QRect(0, 724, 1024, 44);
    QTest::newRow("no panel") << QRect(0, 0, 1024, 768) << QRect(0, 0, 1024, 768) << QRect();
}

void StatusBarPlacementTest::panelFromAvailableArea() {
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(QRect, panel);
    QCOMPARE(PanelFromAvailableArea(screen, available), panel);
}

void StatusBarPlacementTest::snapping_data() {
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<QPoint>("proposed");
    QTest::addColumn<QPoint>("snapped");
    // The bar's bottom at 340 + 410 = 750 would cover the panel top at 738, so y becomes 738 − 410
    // = 328.
    QTest::newRow("flush above the bottom panel") << kBottomPanel << QPoint(300, 340)
                                                  << QPoint(300, 328);
    // 960 is 24 short of the right edge, so x becomes 1024 − 40 = 984.
    QTest::newRow("flush with the right edge") << kBottomPanel << QPoint(960, 200)
                                               << QPoint(984, 200);
    QTest::newRow("top above the screen") << kBottomPanel << QPoint(300, -40) << QPoint(300, 0);
    // 60 from the top is beyond the top snap distance.
    QTest::newRow("60 from the top stays") << kBottomPanel << QPoint(300, 60) << QPoint(300, 60);
    QTest::newRow("near the left edge") << kBottomPanel << QPoint(60, 200) << QPoint(0, 200);
    // 60 from the left snaps but 101 does not, so the left snap distance lies between the two.
    QTest::newRow("just beyond the left distance") << kBottomPanel << QPoint(101, 200)
                                                   << QPoint(101, 200);
    // 116 beyond the right snap point of 984 is too far to snap, even though the bar is off the
    // screen.
    QTest::newRow("far beyond the right edge stays") << kBottomPanel << QPoint(1100, 200)
                                                     << QPoint(1100, 200);
    // The bar goes flush against the 60-wide left panel.
    QTest::newRow("left panel") << QRect(0, 0, 60, 768) << QPoint(20, 200) << QPoint(60, 200);
    // 70 lies near enough to the top panel's lower edge at 28 to snap to it.
    QTest::newRow("top panel") << QRect(0, 0, 1024, 28) << QPoint(300, 70) << QPoint(300, 28);
    // The bar goes flush against the right panel: 964 − 40 = 924.
    QTest::newRow("right panel") << QRect(964, 0, 60, 768) << QPoint(900, 200)
                                 << QPoint(924, 200);
    // With no panel, the bottom edge rules: 768 − 410 = 358.
    QTest::newRow("no panel: bottom edge") << QRect() << QPoint(300, 340) << QPoint(300, 358);
    // Both the right edge (984) and the bottom edge (358) apply at once.
    QTest::newRow("no panel: corner") << QRect() << QPoint(990, 390) << QPoint(984, 358);
}

void StatusBarPlacementTest::snapping() {
    QFETCH(QRect, panel);
    QFETCH(QPoint, proposed);
    QFETCH(QPoint, snapped);
    QCOMPARE(SnapPosition(panel, kScreen, kBar, proposed), snapped);
}

void StatusBarPlacementTest::initialPosition_data() {
    QTest::addColumn<std::optional<StoredRect>>("stored");
    QTest::addColumn<QPoint>("position");
    using R = std::optional<StoredRect>;
    // A stored rectangle is left, top, right, bottom. Left −10 is off the screen, so the bar is
    // centred: x = ((1024 − 40)/2 + 4) & ~7 = 496 and y = (768 − 410)/2 = 179.
    QTest::newRow("partly off the screen: centred") << R(StoredRect{-10, 100, 30, 500})
                                                    << QPoint(496, 179);
    QTest::newRow("inside: its corner") << R(StoredRect{300, 200, 340, 610}) << QPoint(300, 200);
    // A stored corner inside the screen but 60 from the left is snapped the same way as a drag.
    QTest::newRow("near the left edge: snapped") << R(StoredRect{60, 200, 100, 610})
                                                 << QPoint(0, 200);
    QTest::newRow("nothing stored: top left") << R() << QPoint(0, 0);
    // The stored bottom at 910 lies past 768, so the bar is centred as in the first row.
    QTest::newRow("below the screen: centred") << R(StoredRect{300, 500, 340, 910})
                                                << QPoint(496, 179);
}

void StatusBarPlacementTest::initialPosition() {
    QFETCH(std::optional<StoredRect>, stored);
    QFETCH(QPoint, position);
    QCOMPARE(InitialPosition(stored, kBottomPanel, kScreen, kBar), position);
}

QTEST_GUILESS_MAIN(StatusBarPlacementTest)
#include "StatusBarPlacementTest.moc"
