#pragma once
// Window placement across starts: a window keeps the size, position and column widths its
// user gave it, in the user's registry file (key kWindowsKey; per window, named by its
// object name, the value "<name>" = "x y width height" (the frame's
// position, the client area's size) and "<name> columns" = the widths
// of its lists' columns, list after list).
//
// When a window is first shown, what was stored is put back (a position off every
// screen is dropped, so the window opens where the system puts it); without anything
// stored, the window widens, up to kWidestDefault pixels, until every column of its lists
// shows without scrolling. Whenever it is hidden (closed, toggled off, the program's exit)
// the placement is stored.
//
// Windows that place themselves by design (the status bar, the notices near the tray) set
// the property kOwnPlacement to true; message boxes are left alone as well.
//
// Thread: UI thread.

class QObject;
class QTableView;

namespace ombrix {

inline constexpr const char* kWindowsKey = "SOFTWARE\\Velmora Network Traffic Viewer\\Windows";
// The widest a window opens by itself: the width of a small laptop screen (1366 x 768).
inline constexpr int kWidestDefault = 1366;
// A window property: true where the window places itself.
inline constexpr const char* kOwnPlacement = "ombrixOwnPlacement";

// From now on every top-level window with an object name remembers its placement, with
// the column widths of every list (QTableView) in it. Call once, after the QApplication
// exists. Returns the watcher (a child of the application): deleting it ends the watching.
QObject* RememberWindowPlacements();

// The pixels `list` lacks to show every column (and room for a vertical scroll bar)
// without scrolling at its present width; 0 when they fit.
int MissingColumnWidth(const QTableView& list);

}  // namespace ombrix
