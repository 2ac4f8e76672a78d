#pragma once
// A flat push button: no raised frame; while the mouse is over it or it is held down its
// background is the hover colour, by default the palette's button face with 0x1E added to
// each of red, green and blue.
//
// Thread: UI thread.

#include <QColor>
#include <QPushButton>

namespace ombrix {

// The button face brightened by `step` in each of red, green and blue (kept at 255).
QColor HoverColour(const QColor& face, int step = 0x1E);

class CFlatButton : public QPushButton {
    Q_OBJECT
public:
    explicit CFlatButton(const QString& text, QWidget* parent = nullptr);

    // The background while hovered or pressed; invalid means HoverColour(button face).
    void SetHoverColour(const QColor& colour);
    QColor EffectiveHoverColour() const;
    // True while the hover colour is drawn.
    bool ShowsHoverColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QColor hover_;
    bool hovered_ = false;
};

}  // namespace ombrix
