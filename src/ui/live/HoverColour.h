#pragma once
// The close buttons of the tools and information windows: while the pointer is on them or
// they are pressed they take the button face colour lightened by 0x1E in each of red,
// green and blue (each part stops at 255 instead of carrying into the next).

#include <QColor>

class QPushButton;

namespace ombrix {

QColor HoverColour(const QColor& buttonFace);
void ApplyHoverColour(QPushButton* button);

}  // namespace ombrix
