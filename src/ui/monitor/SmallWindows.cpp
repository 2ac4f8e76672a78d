/*
 * Helpers for the monitor windows: the product line translated under the CMonitorDlg context,
 * placement of a control in dialog units, and the two-pixel box frame drawn around a caption-less
 * popup.
 */
#include "ui/monitor/SmallWindows.h"

#include <QCoreApplication>
#include <QFrame>
#include <QWidget>

#include "widgets/DialogUnits.h"

namespace ombrix {

QString ProductLine() {
    return QCoreApplication::translate("CMonitorDlg", "Velmora Ombrix Viewer 1.02");
}

void PlaceInDialogUnits(QWidget* child, int x, int y, int width, int height) {
    const QWidget* parent = child->parentWidget();
    // The parent's font sets the units, and the child's own font is used only when the child has
    // no parent.
    const DialogUnits units(parent ? parent->font() : child->font());
    child->setGeometry(units.Rect(x, y, width, height));
}

QFrame* AddPopupEdge(QWidget* popup) {
    auto* edge = new QFrame(popup);
    edge->setObjectName("edge");
    edge->setFrameShape(QFrame::Box);
    edge->setLineWidth(2);
    // The geometry is copied once from the popup's current rect and does not follow later resizes;
    // lower() keeps it behind controls added before it.
    edge->setGeometry(popup->rect());
    edge->lower();
    return edge;
}

}  // namespace ombrix
