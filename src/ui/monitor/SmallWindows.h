#pragma once
// Pieces the monitor folder's windows share: the product line and the placement of a
// dialog's controls in dialog units.
//
// Thread: UI thread only.

#include <QString>

class QWidget;

namespace ombrix {

// "Velmora Ombrix Viewer 1.02": the monitor window's title and the about box's line.
QString ProductLine();
// Moves `child` to the designed rectangle (dialog units) of its parent, whose font gives
// the units.
void PlaceInDialogUnits(QWidget* child, int x, int y, int width, int height);

}  // namespace ombrix
