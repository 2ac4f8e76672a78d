#include "ui/monitor/CViolationAlertDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "ui/monitor/SmallWindows.h"
#include "widgets/CFlatButton.h"
#include "widgets/DialogUnits.h"
#include "widgets/WindowMemory.h"

namespace ombrix {

CViolationAlertDlg::CViolationAlertDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      message_(new QLineEdit(this)),
      confirm_(new CFlatButton(tr("확인(&Y)"), this)),
      timer_(new QTimer(this)),
      beeper_([] { QApplication::beep(); }) {
    setObjectName("CViolationAlertDlg");
    setProperty(kOwnPlacement, true);  // placed by its own rule
    setWindowTitle(tr("모니터링 정책 위반 IP 발생"));
    const DialogUnits units(font());
    setFixedSize(units.Size(358, 51));  // widened by a long message
    edge_ = AddPopupEdge(this);

    label_ = new QLabel(tr("모니터링 정책 위반 IP 발생"), this);
    label_->setObjectName("alertLabel");
    QFont bold = label_->font();
    bold.setBold(true);
    label_->setFont(bold);
    label_->setStyleSheet(QStringLiteral("color: #B00000;"));
    PlaceInDialogUnits(label_, 7, 5, 344, 9);

    message_->setObjectName("alertMessage");  // control 1011
    message_->setReadOnly(true);
    PlaceInDialogUnits(message_, 7, 16, 344, 13);

    confirm_->setObjectName("alertConfirm");  // control 1021
    PlaceInDialogUnits(confirm_, 7, 33, 344, 13);
    connect(confirm_, &QPushButton::clicked, this, &CViolationAlertDlg::HideAlert);

    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &CViolationAlertDlg::Tick);
}

void CViolationAlertDlg::ShowAlert(const QString& message, int countdownSeconds, bool beep) {
    message_->setText(message);
    message_->setCursorPosition(0);
    FitWidthTo(message);
    countdown_ = countdownSeconds;
    if (countdownSeconds > 0) timer_->start();
    if (beep && beeper_) beeper_();
    if (!isVisible()) {
        if (const QScreen* screen = QApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    show();
    raise();
}

void CViolationAlertDlg::FitWidthTo(const QString& message) {
    // The designed width, or wider (up to the screen) when the message would be cut.
    const DialogUnits units(font());
    const int margin = units.X(7);
    int width = qMax(units.X(358), message_->fontMetrics().horizontalAdvance(message) + 2 * margin + 16);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        width = qMin(width, screen->availableGeometry().width() - 40);
    }
    setFixedWidth(qMax(width, units.X(358)));
    for (QWidget* child : {static_cast<QWidget*>(label_), static_cast<QWidget*>(message_),
                           static_cast<QWidget*>(confirm_)}) {
        child->setGeometry(margin, child->y(), this->width() - 2 * margin, child->height());
    }
    edge_->setGeometry(rect());
}

void CViolationAlertDlg::HideAlert() {
    timer_->stop();
    hide();
}

void CViolationAlertDlg::Tick() {
    const int before = countdown_--;
    if (before == 1) {
        HideAlert();
    } else if (before <= 0) {
        // A countdown of 0 never reaches the hiding value; the timer has nothing to count.
        timer_->stop();
    }
}

QString CViolationAlertDlg::Message() const { return message_->text(); }

bool CViolationAlertDlg::CountdownRunning() const { return timer_->isActive(); }

void CViolationAlertDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    HideAlert();
}

void CViolationAlertDlg::reject() { HideAlert(); }

}  // namespace ombrix
