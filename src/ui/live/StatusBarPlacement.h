#pragma once
// Where the traffic status bar goes: its first placement from the stored "viewpos"
// rectangle, and the snapping to the screen edges and to the desktop's panel that every
// move of the window goes through. Pure functions of rectangles and sizes in the screen's
// own coordinates (its top left corner at 0,0), so tests call them directly.

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

namespace ombrix {

// Snap distances in pixels: within this far of an edge the window jumps to it.
inline constexpr int kSnapHorizontal = 100;
inline constexpr int kSnapVertical = 50;

// How far the panel reaches in from each edge; at most one side is nonzero.
struct PanelThickness {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    bool operator==(const PanelThickness&) const = default;
};

// The side and thickness of a panel rectangle on a screen of `screen` size, by the
// position of its top left corner. An empty rectangle is no panel: every thickness is 0.
PanelThickness PanelSides(const QRect& panel, const QSize& screen);

// The panel as the part of the screen that the available area leaves out (both in the
// same coordinates). The panels reserve their strips at the screen's edges; with strips on
// several sides the thickest one counts. Empty when the available area is the whole
// screen. The result is in screen coordinates (the screen's top left corner at 0,0).
QRect PanelFromAvailableArea(const QRect& screenGeometry, const QRect& availableGeometry);

// The position that a move of a `window`-sized window to `proposed` ends at: within the
// snap distance of the panel's side or of a screen edge the window lies flush with it.
QPoint SnapPosition(const QRect& panel, const QSize& screen, const QSize& window,
                    const QPoint& proposed);

// The stored rectangle of the bar: left, top, right and bottom (right and bottom
// exclusive).
struct StoredRect {
    int left, top, right, bottom;
};

// The first position: the stored rectangle's top left corner, the screen's centre when
// that rectangle lies partly off the screen, the screen's top left corner when nothing is
// stored; snapped like any other move.
QPoint InitialPosition(const std::optional<StoredRect>& stored, const QRect& panel,
                       const QSize& screen, const QSize& window);

}  // namespace ombrix
