/*
 * Paints a flat push button itself. It fills the background, draws a one-pixel frame and a focus
 * rectangle, then has the style draw only the label. enterEvent and leaveEvent track hovered_ and
 * repaint, so paintEvent can choose between the hover colour and the plain button face. A colour
 * set with SetHoverColour overrides the brightened palette face until an invalid colour is set
 * again.
 */
#include "widgets/CFlatButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <algorithm>

namespace ombrix {

QColor HoverColour(const QColor& face, int step) {
    // Each channel is clamped on its own. With step 0x1E (30), a face of (240, 200, 10) becomes
    // (255, 230, 40).
    const auto up = [step](int part) { return std::clamp(part + step, 0, 255); };
    return QColor(up(face.red()), up(face.green()), up(face.blue()));
}

CFlatButton::CFlatButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFlat(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void CFlatButton::SetHoverColour(const QColor& colour) {
    hover_ = colour;
    update();
}

QColor CFlatButton::EffectiveHoverColour() const {
    // The palette is read at paint time, so a palette change also moves the default hover colour.
    return hover_.isValid() ? hover_ : HoverColour(palette().color(QPalette::Button));
}

// A disabled button never shows the hover colour, even while the mouse is over it.
bool CFlatButton::ShowsHoverColour() const { return isEnabled() && (hovered_ || isDown()); }

void CFlatButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QPushButton::enterEvent(event);
}

void CFlatButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QPushButton::leaveEvent(event);
}

void CFlatButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The rectangle shrinks by one pixel because drawRect with a one-pixel pen covers width+1 by
    // height+1 pixels.
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.fillRect(rect(), ShowsHoverColour() ? EffectiveHoverColour()
                                                : palette().color(QPalette::Button));
    // A thin frame keeps the flat button recognisable as a button; the default button
    // (Enter presses it) gets a darker one.
    painter.setPen(palette().color(isDefault() ? QPalette::Shadow : QPalette::Mid));
    painter.drawRect(frame);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(3, 3, -3, -3);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
    // Setting Flat after initStyleOption keeps the style from drawing a raised bevel under the
    // label.
    option.features |= QStyleOptionButton::Flat;
    painter.drawControl(QStyle::CE_PushButtonLabel, option);
}

}  // namespace ombrix
