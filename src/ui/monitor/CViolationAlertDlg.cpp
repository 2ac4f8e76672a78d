/*
 * Shows policy-violation alerts in a frameless, always-on-top window that is only ever hidden,
 * never closed. ShowAlerts sets the line and widens the window to its texts through FitWidthTo.
 * ShowList then fills the host list and sizes the list and the window height; this order matters,
 * as the list's wrapping width is read from the widened line. A repeating timer counts the
 * countdown down in Tick and hides the window when it runs out. The button, Esc and closing hide
 * it at once.
 */
#include "ui/monitor/CViolationAlertDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "ui/monitor/SmallWindows.h"
#include "widgets/CFlatButton.h"
#include "widgets/DialogUnits.h"
#include "widgets/WindowMemory.h"

namespace ombrix {
namespace {

// `text` in lines no wider than `width` where it can break, after ", ".
QString WrappedAtCommas(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    QStringList lines;
    QString line;
    for (const QString& part : text.split(QStringLiteral(", "))) {
        const QString longer = line.isEmpty() ? part : line + QStringLiteral(", ") + part;
        // For "a, b, c", where "a, b" fits but "a, b, c" does not, the result is "a, b," and "c".
        // A single part wider than the width stays whole on its own line.
        if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
            lines << line + QLatin1Char(',');
            line = part;
        } else {
            line = longer;
        }
    }
    lines << line;
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

CViolationAlertDlg::CViolationAlertDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      message_(new QLineEdit(this)),
      hosts_(new QListWidget(this)),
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

    hosts_->setObjectName("alertHosts");
    hosts_->setSelectionMode(QAbstractItemView::NoSelection);
    hosts_->setFocusPolicy(Qt::NoFocus);
    hosts_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hosts_->hide();

    confirm_->setObjectName("alertConfirm");  // control 1021
    PlaceInDialogUnits(confirm_, 7, 33, 344, 13);
    connect(confirm_, &QPushButton::clicked, this, &CViolationAlertDlg::HideAlert);

    timer_->setTimerType(Qt::PreciseTimer);
    // The timer repeats, and each tick takes one from the countdown.
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &CViolationAlertDlg::Tick);
}

void CViolationAlertDlg::ShowAlert(const QString& message, int countdownSeconds, bool beep) {
    ShowAlerts({message}, countdownSeconds, beep);
}

void CViolationAlertDlg::ShowAlerts(const QStringList& messages, int countdownSeconds, bool beep) {
    // One message goes in the line with the list hidden. Several give a count in the line and one
    // list row each. An empty list gives a count of 0 and no list.
    const QString line = messages.size() == 1 ? messages.first()
                                              : tr("정책 위반 IP %1개 발생").arg(messages.size());
    message_->setText(line);
    message_->setCursorPosition(0);
    // As wide as the widest text (up to the screen), with room for the list's scroll bar.
    const QFontMetrics metrics = message_->fontMetrics();
    int textWidth = metrics.horizontalAdvance(line);
    for (const QString& m : messages) textWidth = std::max(textWidth, metrics.horizontalAdvance(m));
    // Only more rows than kListedRowsShown make the list scroll, so only then is the scroll bar's
    // width added.
    if (messages.size() > kListedRowsShown) textWidth += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    FitWidthTo(textWidth + (messages.size() > 1 ? kListRowPadding : 0));
    ShowList(messages.size() == 1 ? QStringList() : messages);
    countdown_ = countdownSeconds;
    // A countdown of 0 or less starts nothing; a timer still running from an earlier alert stops
    // itself at its next tick.
    if (countdownSeconds > 0) timer_->start();
    if (beep && beeper_) beeper_();
    // An alert already on screen keeps its place; only a hidden one is centred on the primary
    // screen's available area.
    if (!isVisible()) {
        if (const QScreen* screen = QApplication::primaryScreen()) {
            move(screen->availableGeometry().center() - rect().center());
        }
    }
    show();
    raise();
}

void CViolationAlertDlg::FitWidthTo(int textWidth) {
    // The designed width, or wider (up to the screen) when the message would be cut.
    const DialogUnits units(font());
    const int margin = units.X(7);
    // The 16 pixels come on top of both margins. The cap keeps 40 pixels of the screen's width
    // free, but the final floor lets the designed 358 units win on a narrower screen.
    int width = qMax(units.X(358), textWidth + 2 * margin + 16);
    if (const QScreen* screen = QApplication::primaryScreen()) {
        width = qMin(width, screen->availableGeometry().width() - 40);
    }
    setFixedWidth(qMax(width, units.X(358)));
    for (QWidget* child : {static_cast<QWidget*>(label_), static_cast<QWidget*>(message_),
                           static_cast<QWidget*>(hosts_), static_cast<QWidget*>(confirm_)}) {
        // Every child spans the new width less a margin on each side, keeping its own top and
        // height.
        child->setGeometry(margin, child->y(), this->width() - 2 * margin, child->height());
    }
    edge_->setGeometry(rect());
}

void CViolationAlertDlg::ShowList(const QStringList& messages) {
    // The list goes between the line and the button, as high as its rows (up to a limit);
    // the window grows by as much.
    const DialogUnits units(font());
    hosts_->clear();
    hosts_->setVisible(!messages.isEmpty());
    // A message wider than the list (on a narrow screen) breaks after its commas.
    int room = message_->width() - 2 * hosts_->frameWidth() - kListRowPadding;
    if (messages.size() > kListedRowsShown) room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (const QString& m : messages) {
        auto* item = new QListWidgetItem(WrappedAtCommas(m, hosts_->fontMetrics(), room), hosts_);
        // The unwrapped text is stored with the item, so ListedMessages returns the messages as
        // given.
        item->setData(Qt::UserRole, m);
    }
    int listHeight = 0;
    if (!messages.isEmpty()) {
        listHeight = 2 * hosts_->frameWidth();
        // Only the first kListedRowsShown rows set the height; any further rows scroll.
        for (int row = 0; row < std::min(hosts_->count(), kListedRowsShown); ++row) {
            listHeight += hosts_->sizeHintForRow(row);
        }
        hosts_->setGeometry(message_->x(), units.Y(33), message_->width(), listHeight);
        listHeight += units.Y(4);
    }
    confirm_->move(confirm_->x(), units.Y(33) + listHeight);
    // The button moves down, and the window grows by the list's height plus a 4-unit gap.
    setFixedHeight(units.Y(51) + listHeight);
    edge_->setGeometry(rect());
}

void CViolationAlertDlg::HideAlert() {
    timer_->stop();
    hide();
}

void CViolationAlertDlg::Tick() {
    const int before = countdown_--;
    // The post-decrement compares the old value, so a countdown of 3 hides the window on the third
    // tick.
    if (before == 1) {
        HideAlert();
    } else if (before <= 0) {
        // A countdown of 0 never reaches the hiding value; the timer has nothing to count.
        timer_->stop();
    }
}

QString CViolationAlertDlg::Message() const { return message_->text(); }

QStringList CViolationAlertDlg::ListedMessages() const {
    QStringList out;
    // isVisibleTo(this) asks whether the list would show along with the window, so the answer
    // holds while the window is hidden too. A single-message alert returns nothing.
    if (!hosts_->isVisibleTo(this)) return out;
    for (int i = 0; i < hosts_->count(); ++i) out << hosts_->item(i)->data(Qt::UserRole).toString();
    return out;
}

bool CViolationAlertDlg::CountdownRunning() const { return timer_->isActive(); }

void CViolationAlertDlg::closeEvent(QCloseEvent* event) {
    // Ignored, so the dialog object survives for the next alert; reject does the same for Esc.
    event->ignore();
    HideAlert();
}

void CViolationAlertDlg::reject() { HideAlert(); }

}  // namespace ombrix
