/*
 * Turns a button's palette face colour into a lighter hover colour and sets it as a style sheet on
 * that one button.
 */
#include "ui/live/HoverColour.h"

#include <QPushButton>

#include <algorithm>

namespace ombrix {

QColor HoverColour(const QColor& face) {
    // Example: (100, 200, 250) becomes (130, 230, 255).
    const auto lighter = [](int part) { return std::min(part + 0x1E, 255); };
    return QColor(lighter(face.red()), lighter(face.green()), lighter(face.blue()));
}

void ApplyHoverColour(QPushButton* button) {
    // The face colour is read once, at the time of this call. A later palette change does not
    // change the style sheet.
    const QColor hover = HoverColour(button->palette().color(QPalette::Button));
    button->setStyleSheet(QStringLiteral("QPushButton:hover, QPushButton:pressed "
                                         "{ background-color: %1; }")
                              .arg(hover.name()));
}

}  // namespace ombrix
