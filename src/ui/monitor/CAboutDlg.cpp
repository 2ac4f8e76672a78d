/*
 * Builds the fixed-size about box in dialog units, so its size and layout follow the font. The
 * flat default button accepts it, and Esc rejects it through QDialog.
 */
#include "ui/monitor/CAboutDlg.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "ui/monitor/Pictures.h"
#include "ui/monitor/SmallWindows.h"
#include "widgets/DialogUnits.h"

namespace ombrix {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("CAboutDlg");
    setWindowTitle(tr("Ombrix Viewer 정보..."));
    setWindowIcon(PictureIcon(Picture::ProgramIcon));
    const DialogUnits units(font());
    setFixedSize(units.Size(243, 55));

    auto* icon = new QLabel(this);
    icon->setObjectName("aboutIcon");
    PlaceInDialogUnits(icon, 11, 14, 21, 20);
    // Read after placement, as the label's pixel size comes from PlaceInDialogUnits; the picture
    // takes the smaller side so that it stays square.
    const int side = qMin(icon->width(), icon->height());
    icon->setPixmap(PicturePixmap(Picture::AboutIcon, side));
    icon->setAlignment(Qt::AlignCenter);

    auto* line = new QLabel(ProductLine(), this);
    line->setObjectName("aboutProduct");
    PlaceInDialogUnits(line, 40, 20, 130, 10);

    auto* frame = new QFrame(this);
    frame->setObjectName("aboutFrame");
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    PlaceInDialogUnits(frame, 178, 7, 58, 41);

    auto* ok = new QPushButton(tr("확인"), this);
    ok->setObjectName("aboutOk");
    ok->setDefault(true);
    MakeFlatButton(ok);
    PlaceInDialogUnits(ok, 185, 18, 44, 19);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace ombrix
