/*
 * Shows a frameless, always-on-top notice of fixed size whose single-shot timer accepts it, ending
 * the caller's exec with Accepted.
 */
#include "ui/monitor/CTimedNoticeDlg.h"

#include <QLabel>
#include <QTimer>

#include "ui/monitor/SmallWindows.h"
#include "widgets/DialogUnits.h"
#include "widgets/WindowMemory.h"

namespace ombrix {

CTimedNoticeDlg::CTimedNoticeDlg(const QString& text, int milliseconds, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      text_(new QLabel(text, this)),
      timer_(new QTimer(this)),
      milliseconds_(milliseconds) {
    setObjectName("CTimedNoticeDlg");
    setProperty(kOwnPlacement, true);  // placed by its own rule
    setWindowTitle(text);
    const DialogUnits units(font());
    setFixedSize(units.Size(210, 22));
    AddPopupEdge(this);
    text_->setObjectName("noticeText");  // control 1016
    text_->setAlignment(Qt::AlignCenter);
    PlaceInDialogUnits(text_, 4, 4, 202, 14);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &QDialog::accept);
}

QString CTimedNoticeDlg::Text() const { return text_->text(); }

void CTimedNoticeDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Started on show, so the time counts from when the notice appears. A zero or negative time
    // becomes 0 ms and accepts the notice on the next pass of the event loop.
    timer_->start(milliseconds_ > 0 ? milliseconds_ : 0);
}

}  // namespace ombrix
