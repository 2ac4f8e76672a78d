/*
 * Builds the traffic status bar and drives its two meters. A single-shot timer, restarted at the
 * end of each OnTimer, reads the 64-bit download and upload totals. The differences since the
 * previous tick become bytes per second over the measured milliseconds, shown as text on each bar
 * and, divided by 1000, as the bar position. PlaceFromSettings at creation and MoveSnapped during
 * a left-button drag both place the window in screen-local coordinates, against the panel taken
 * from the screen's available area. Closing, from the menu or the window system, only hides the
 * window.
 */
#include "ui/live/CTrafficBarDlg.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "common/Clock.h"
#include "store/Options.h"
#include "ui/live/AmountText.h"
#include "ui/live/StatusBarPlacement.h"
#include "widgets/CMeterBarCtrl.h"
#include "widgets/DialogUnits.h"
#include "widgets/WindowMemory.h"

namespace ombrix {
namespace {

// Bytes per second of a difference over `elapsed` milliseconds, of which the low 32 bits
// are used. A zero interval (two ticks in the same millisecond) counts as one millisecond.
uint32_t SpeedOf(uint64_t difference, uint32_t elapsed) {
    // Example: 250 000 bytes over 500 ms give 500 000 bytes per second, and over 0 ms they give
    // 250 000 000. The multiplication is done in 64 bits before the truncation.
    return static_cast<uint32_t>(difference * 1000 / (elapsed == 0 ? 1 : elapsed));
}

}  // namespace

CTrafficBarDlg::CTrafficBarDlg(RunTotals totals, const Clock& clock, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      totals_(totals),
      clock_(clock) {
    setObjectName(QStringLiteral("CTrafficBarDlg"));
    setProperty(kOwnPlacement, true);  // placed by its own rule
    BuildControls();
    settings::SetDisplayBits(false);
    SetUpBars();

    // The first speed is the traffic of the first second, not over the machine's uptime.
    previousDown_ = totals_.DownSum();
    previousUp_ = totals_.UpSum();
    previousTick_ = clock_.TickCount();

    timer_ = new QTimer(this);
    // Single-shot and restarted at the end of OnTimer, so each interval counts from the end of the
    // previous tick's work and ticks cannot pile up.
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &CTrafficBarDlg::OnTimer);
    timer_->start(kTimerMs);

    // Placed last, after the height adjustment in BuildControls, because the placement uses the
    // window's final size.
    PlaceFromSettings();
}

CTrafficBarDlg::~CTrafficBarDlg() = default;

void CTrafficBarDlg::BuildControls() {
    const DialogUnits du(font());
    setFixedSize(du.Size(26, 251));

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("productPicture"));
    picture->setPixmap(QPixmap(QStringLiteral(":/live/194.png")));
    picture->setAlignment(Qt::AlignCenter);
    picture->setGeometry(du.Rect(1, 1, 24, 12));

    downloadBar_ = new CMeterBarCtrl(this);
    downloadBar_->setObjectName(QStringLiteral("downloadBar"));
    downloadBar_->setOrientation(Qt::Vertical);
    downloadBar_->setGeometry(du.Rect(1, 14, 10, 225));
    uploadBar_ = new CMeterBarCtrl(this);
    uploadBar_->setObjectName(QStringLiteral("uploadBar"));
    uploadBar_->setOrientation(Qt::Vertical);
    uploadBar_->setGeometry(du.Rect(15, 14, 10, 225));

    // The labels under the bars get the height their font needs; the window grows by what
    // the designed 10 units lack, so that no label is cut at the bottom.
    QFont small = font();
    // A font given in pixels reports pointSizeF -1, so its pixel size is scaled instead, never
    // below 1. Example: 13 px becomes 11 px.
    if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.85);
    else small.setPixelSize(std::max(1, small.pixelSize() * 85 / 100));  // a font sized in pixels
    const QRect labelArea = du.Rect(0, 240, 12, 10);
    const int labelHeight = std::max(labelArea.height(), QFontMetrics(small).height());
    // Example: with the label area at 400 px, a font 16 px high and a window of 415 px, the height
    // becomes 400 + 16 + 1 = 417 px.
    setFixedHeight(std::max(height(), labelArea.top() + labelHeight + 1));
    const auto label = [&](const QString& text, int x, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(small);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // x - 1 with width 12 centres each label under its 10-unit bar.
        const QRect r = du.Rect(x - 1, 240, 12, 10);
        l->setGeometry(r.left(), r.top(), r.width(), labelHeight);
    };
    label(tr("DN"), 1, "downloadLabel");
    label(tr("UP"), 15, "uploadLabel");

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("popupMenu"));
    QAction* close = menu_->addAction(tr("닫기(&C)"));
    close->setObjectName(QStringLiteral("closeAction"));
    close->setData(kCloseCommand);
    connect(close, &QAction::triggered, this, &CTrafficBarDlg::OnClose);
}

void CTrafficBarDlg::SetUpBars() {
    // Each bar's range is StepScale of its configured step. SetPos in OnTimer feeds it speeds
    // divided by 1000.
    const auto setUp = [](CMeterBarCtrl* bar, const QColor& colour, int stepIndex) {
        bar->SetSmooth(true);
        bar->SetPeakMarker(true);
        bar->SetPeakHold(50);
        bar->SetTextColor(Qt::white);
        bar->SetBarColor(colour);
        bar->SetRange(0, StepScale(stepIndex));
    };
    setUp(downloadBar_, QColor(0, 0, 128), OperationOptions.Internet_MaxDNStep);
    setUp(uploadBar_, QColor(0, 25, 30), OperationOptions.Internet_MaxUPStep);
}

void CTrafficBarDlg::OnTimer() {
    // Stopping first makes a direct call, as tests make, behave like a timeout. The restart at the
    // end then leaves exactly one pending tick.
    timer_->stop();
    const uint64_t down = totals_.DownSum();
    const uint64_t up = totals_.UpSum();
    // Full 64-bit totals here, so no counter wrap has to be absorbed, unlike on the histogram
    // page.
    const uint64_t downDifference = down - previousDown_;
    const uint64_t upDifference = up - previousUp_;
    previousDown_ = down;
    previousUp_ = up;

    const uint32_t now = clock_.TickCount();
    // The measured milliseconds are used rather than the nominal 1000, so a late tick does not
    // overstate the speed. Unsigned subtraction absorbs a wrap of the tick count.
    const uint32_t elapsed = now - previousTick_;
    previousTick_ = now;

    const uint32_t downSpeed = SpeedOf(downDifference, elapsed);
    const uint32_t upSpeed = SpeedOf(upDifference, elapsed);
    const DisplayUnits units = ReadDisplayUnits();
    downloadBar_->SetText(live::SpeedText(downSpeed, units));
    uploadBar_->SetText(live::SpeedText(upSpeed, units));
    // Truncated to thousands of bytes per second: 1999 bytes per second shows as 1.
    downloadBar_->SetPos(static_cast<int>(downSpeed / 1000));
    uploadBar_->SetPos(static_cast<int>(upSpeed / 1000));
    timer_->start(kTimerMs);
}

bool CTrafficBarDlg::TimerActive() const { return timer_->isActive(); }

// Without a screen the point is used unchanged. Otherwise it is made screen-local, snapped and
// converted back, so the snapping rule sees the screen starting at 0,0 on any monitor.
void CTrafficBarDlg::MoveSnapped(const QPoint& proposed) {
    const QScreen* s = screen();
    if (s == nullptr) {
        move(proposed);
        return;
    }
    const QRect geometry = s->geometry();
    const QRect panel = PanelFromAvailableArea(geometry, s->availableGeometry());
    const QPoint local = proposed - geometry.topLeft();
    move(SnapPosition(panel, geometry.size(), size(), local) + geometry.topLeft());
}

// viewpos, when present, is copied field by field into a StoredRect. Without a screen the window
// keeps its current position.
void CTrafficBarDlg::PlaceFromSettings() {
    std::optional<StoredRect> stored;
    if (const auto r = settings::ViewPos()) stored = StoredRect{r->left, r->top, r->right, r->bottom};
    const QScreen* s = screen();
    if (s == nullptr) return;
    const QRect geometry = s->geometry();
    const QRect panel = PanelFromAvailableArea(geometry, s->availableGeometry());
    move(InitialPosition(stored, panel, geometry.size(), size()) + geometry.topLeft());
}

void CTrafficBarDlg::mousePressEvent(QMouseEvent* event) {
    const QPoint global = event->globalPosition().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Where in the window the pointer grabbed it. Later moves keep this offset, so the window
        // does not jump under the pointer.
        dragOffset_ = global - pos();
        dragging_ = true;
    } else if (event->button() == Qt::RightButton) {
        raise();
        activateWindow();
        // The window is raised and activated, then the menu opens at the pointer.
        menu_->popup(global);
    }
    QDialog::mousePressEvent(event);
}

void CTrafficBarDlg::mouseMoveEvent(QMouseEvent* event) {
    // Only the left button, no key: the control or shift key held means no drag.
    if (event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        const QPoint global = event->globalPosition().toPoint();
        // If no press was recorded, the offset is taken at the first move, so the drag still
        // starts without a jump.
        if (!dragging_) {
            dragOffset_ = global - pos();
            dragging_ = true;
        }
        MoveSnapped(global - dragOffset_);
    }
    QDialog::mouseMoveEvent(event);
}

void CTrafficBarDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Ends the drag; the next left press or move records a fresh offset.
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QDialog::mouseReleaseEvent(event);
}

void CTrafficBarDlg::closeEvent(QCloseEvent* event) {
    // The close is refused and turned into OnClose, so the window is only hidden and the timer
    // keeps running.
    event->ignore();
    OnClose();
}

void CTrafficBarDlg::OnClose() {
    hide();
    // Cleared for the frame's toggle rule, which reads it through VisibleFlag.
    visibleFlag_ = false;
}

}  // namespace ombrix
