#pragma once
// Pieces the monitor folder's windows share: the product line, the placement of a
// dialog's controls in dialog units and the edge of a caption-less popup.
//
// Thread: UI thread only.

#include <QString>

class QFrame;
class QWidget;

namespace ombrix {

// "Velmora Ombrix Viewer 1.02": the monitor window's title and the about box's line.
QString ProductLine();
// Moves `child` to the designed rectangle (dialog units) of its parent, whose font gives
// the units.
void PlaceInDialogUnits(QWidget* child, int x, int y, int width, int height);
// A caption-less popup needs an edge to stand out: a 2-pixel box (object name "edge")
// over the whole of `popup`, behind its controls. Set the popup's size first.
QFrame* AddPopupEdge(QWidget* popup);

}  // namespace ombrix
