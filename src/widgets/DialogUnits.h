#pragma once
// Dialog units to pixels: the one place that turns the designed control positions of a
// dialog (in dialog units) into pixels. A horizontal unit is a quarter of the dialog
// font's average character width, a vertical unit an eighth of its height, as dialog
// templates define them.
//
// Thread: UI thread (it measures a font).

#include <QFont>
#include <QRect>
#include <QSize>

namespace ombrix {

class DialogUnits {
public:
    // Measures `font`: the average width of the 52 Latin letters, and the line height.
    explicit DialogUnits(const QFont& font);
    // Base units in pixels (the font's average character width and height).
    DialogUnits(int baseWidth, int baseHeight) : baseX_(baseWidth), baseY_(baseHeight) {}

    int X(int dlu) const { return (dlu * baseX_ + 2) / 4; }
    int Y(int dlu) const { return (dlu * baseY_ + 4) / 8; }
    QRect Rect(int x, int y, int width, int height) const {
        return QRect(X(x), Y(y), X(width), Y(height));
    }
    QSize Size(int width, int height) const { return QSize(X(width), Y(height)); }

    int BaseWidth() const { return baseX_; }
    int BaseHeight() const { return baseY_; }

private:
    int baseX_;
    int baseY_;
};

}  // namespace ombrix
