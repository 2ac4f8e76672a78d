/*
 * Places the traffic status bar on one screen, in coordinates with the screen's top left at 0,0.
 * The panel found from the available area is read as a thickness on one side. Every proposed
 * position is pulled flush to the screen edges, inset by that thickness, and the first position is
 * snapped the same way.
 */
#include "ui/live/StatusBarPlacement.h"

#include <algorithm>

namespace ombrix {

PanelThickness PanelSides(const QRect& panel, const QSize& screen) {
    PanelThickness t;
    if (panel.isEmpty()) return t;
    const int left = panel.x();
    const int top = panel.y();
    const int right = panel.x() + panel.width();  // exclusive, as a window rectangle
    // The corner picks the side. On 1920x1080, (0,1040,1920,40) is bottom 40 and (1870,0,50,1080)
    // is right 50. (0,0,50,1080) is left 50, as its right end stops short of 1920, and
    // (0,0,1920,30) is top 30.
    if (top > 0 && left <= 0) {
        t.bottom = panel.height();
    } else if (top > 0 && left > 0) {
        t.left = panel.width();
    } else if (top <= 0 && left > 0) {
        t.right = panel.width();
    } else if (right < screen.width()) {
        t.left = panel.width();
    } else {
        t.top = panel.height();
    }
    return t;
}

QRect PanelFromAvailableArea(const QRect& screenGeometry, const QRect& availableGeometry) {
    const QRect& s = screenGeometry;
    const QRect& a = availableGeometry;
    if (a.isEmpty() || a == s) return {};
    const int w = s.width();
    const int h = s.height();
    const int top = a.top() - s.top();
    // QRect's bottom() and right() are inclusive, so these differences are strip sizes: an
    // available height of 1040 on a 1080 screen gives 1079 - 1039 = 40. On a tie, the order
    // bottom, top, left, right decides.
    const int bottom = s.bottom() - a.bottom();
    const int left = a.left() - s.left();
    const int right = s.right() - a.right();
    const int thickest = std::max({top, bottom, left, right});
    if (thickest <= 0) return {};
    if (thickest == bottom) return QRect(0, h - bottom, w, bottom);
    if (thickest == top) return QRect(0, 0, w, top);
    if (thickest == left) return QRect(0, 0, left, h);
    return QRect(w - right, 0, right, h);
}

QPoint SnapPosition(const QRect& panel, const QSize& screen, const QSize& window,
                    const QPoint& proposed) {
    const PanelThickness t = PanelSides(panel, screen);
    const int sw = screen.width();
    const int sh = screen.height();
    int x = proposed.x();
    int y = proposed.y();
    if (t.left - kSnapHorizontal <= x && x <= t.left + kSnapHorizontal) x = t.left;
    if (-kSnapVertical <= y && y <= t.top + kSnapVertical) y = t.top;
    const int r = x + window.width();
    // The right and bottom checks run after the left and top ones and win when both match. A
    // 300x30 window proposed at (1600,1000) on 1920x1080, above a 40-pixel bottom panel, ends at
    // (1620,1010).
    if (sw - kSnapHorizontal - t.right <= r && r <= sw + kSnapHorizontal - t.right)
        x = sw - window.width() - t.right;
    const int b = y + window.height();
    if (sh - kSnapVertical - t.bottom <= b && b <= sh + kSnapVertical - t.bottom)
        y = sh - window.height() - t.bottom;
    return {x, y};
}

QPoint InitialPosition(const std::optional<StoredRect>& stored, const QRect& panel,
                       const QSize& screen, const QSize& window) {
    const StoredRect r =
        stored.value_or(StoredRect{0, 0, window.width(), window.height()});
    QPoint position(r.left, r.top);
    if (r.left < 0 || r.right > screen.width() || r.top < 0 || r.bottom > screen.height()) {
        // Rounds the centred x to the nearest multiple of 8: (1920 - 300) / 2 + 4 = 814, masked to
        // 808.
        position = QPoint(((screen.width() - window.width()) / 2 + 4) & ~7,
                          (screen.height() - window.height()) / 2);
    }
    return SnapPosition(panel, screen, window, position);
}

}  // namespace ombrix
