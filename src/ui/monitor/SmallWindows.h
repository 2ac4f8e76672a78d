#pragma once
// Pieces the monitor folder's windows share: the product line, the flat button look and
// the placement of a dialog's controls in dialog units.
//
// Thread: UI thread only.

#include <QString>

class QPushButton;
class QWidget;

namespace ombrix {

// "Velmora Ombrix Viewer 1.02": the monitor window's title and the about box's line.
QString ProductLine();
// Makes `button` a flat button whose face lightens by 30 in red, green and blue while the
// mouse is over it.
void MakeFlatButton(QPushButton* button);
// Moves `child` to the designed rectangle (dialog units) of its parent, whose font gives
// the units.
void PlaceInDialogUnits(QWidget* child, int x, int y, int width, int height);

}  // namespace ombrix
