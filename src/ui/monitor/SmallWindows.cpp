#include "ui/monitor/SmallWindows.h"

#include <QCoreApplication>
#include <QPalette>
#include <QPushButton>

#include "widgets/DialogUnits.h"

namespace ombrix {

QString ProductLine() {
    return QCoreApplication::translate("CMonitorDlg", "Velmora Ombrix Viewer 1.02");
}

void MakeFlatButton(QPushButton* button) {
    const QColor face = button->palette().color(QPalette::Button);
    const QColor hover(qMin(face.red() + 30, 255), qMin(face.green() + 30, 255),
                       qMin(face.blue() + 30, 255));
    button->setFlat(true);
    button->setAutoFillBackground(true);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %2; }")
                              .arg(face.name(), face.darker(140).name(), hover.name()));
}

void PlaceInDialogUnits(QWidget* child, int x, int y, int width, int height) {
    const QWidget* parent = child->parentWidget();
    const DialogUnits units(parent ? parent->font() : child->font());
    child->setGeometry(units.Rect(x, y, width, height));
}

}  // namespace ombrix
