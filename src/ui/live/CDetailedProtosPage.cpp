/*
 * Builds six category groups in a 3×2 grid, each with two meter bars and five value labels.
 * SetActive records baseline totals and the tick, then starts a single-shot timer. OnTimer turns
 * the growth of each RunTotals counter since the last baseline into speed texts and bar positions,
 * stores the new baselines and re-arms the timer. The previous-value arrays and previousTick_ are
 * the state shared by SetActive and OnTimer.
 */
#include "ui/live/CDetailedProtosPage.h"

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <cstdint>

#include "common/Clock.h"
#include "store/Options.h"
#include "ui/live/AmountText.h"
#include "ui/live/CategoryNames.h"
#include "widgets/CMeterBarCtrl.h"
#include "widgets/DialogUnits.h"

namespace ombrix {
namespace {

// The bar position in KByte/s: the low 32 bits of the difference over the milliseconds.
int BarPosition(uint64_t difference, uint32_t elapsed) {
    // 2,048,000 bytes over 1000 ms gives 2048, since bytes per millisecond is about KByte/s. A
    // quotient above INT32_MAX, such as 3,000,000,000 bytes over 1 ms, is clamped.
    const uint64_t position = static_cast<uint32_t>(difference) / elapsed;
    return position > INT32_MAX ? INT32_MAX : static_cast<int>(position);
}

}  // namespace

// One row per category, in the order of the titles below. Each row's ids follow the field order of
// GroupIds: bars first, then the labels.
const std::array<CDetailedProtosPage::GroupIds, kCategoryCount> CDetailedProtosPage::kIds = {{
    {1024, 1025, 1036, 1037, 1038, 1039, 1040},
    {1026, 1027, 1041, 1042, 1043, 1044, 1045},
    {1028, 1029, 1046, 1047, 1048, 1049, 1050},
    {1030, 1031, 1051, 1052, 1053, 1054, 1055},
    {1032, 1033, 1056, 1057, 1058, 1059, 1060},
    {1034, 1035, 1061, 1062, 1063, 1064, 1065},
}};

CDetailedProtosPage::CDetailedProtosPage(RunTotals totals, const Clock& clock, QWidget* parent)
    : QWidget(parent), totals_(totals), clock_(clock) {
    setObjectName(QStringLiteral("CDetailedProtosPage"));
    const DialogUnits du(font());
    setMinimumSize(du.Size(298, 207));
    // The column is k % 3 and the row is k / 3. Category 4 sits at (102, 105), and its 94×99 box
    // ends at (196, 204), inside the 298×207 page.
    for (int k = 0; k < kCategoryCount; ++k) BuildGroup(k, 4 + 98 * (k % 3), 3 + 102 * (k / 3));
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &CDetailedProtosPage::OnTimer);
}

void CDetailedProtosPage::BuildGroup(int category, int x, int y) {
    const DialogUnits du(font());
    // Indexed by category, like kIds and groups_.
    const QString titles[kCategoryCount] = {tr("Web"), tr("Mail"), tr("News"),
                                            tr("File Sharing"), tr("UDP"), tr("Other")};
    auto* box = new QGroupBox(titles[category], this);
    box->setGeometry(du.Rect(x, y, 94, 99));

    const QString key = QLatin1String(live::kCategoryKeys[category]);
    const GroupIds& ids = kIds[category];
    const auto text = [&](const QString& value, int ty, const QString& name, int id) {
        auto* l = new QLabel(value, this);
        // Object names are the category key followed by the role, for example key + "DownloadBar".
        l->setObjectName(key + name);
        l->setProperty("controlId", id);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->setGeometry(du.Rect(x + 6, ty, 84, 9));
        return l;
    };
    const auto bar = [&](int by, const char* arrow, const QString& name, int id) {
        auto* picture = new QLabel(this);
        picture->setPixmap(QPixmap(QLatin1String(arrow)));
        picture->setAlignment(Qt::AlignCenter);
        // The arrow picture sits one unit above the bar's top and left of it.
        picture->setGeometry(du.Rect(x + 4, by - 1, 10, 11));
        auto* b = new CMeterBarCtrl(this);
        b->setObjectName(key + name);
        b->setProperty("controlId", id);
        b->setTextVisible(false);
        b->setGeometry(du.Rect(x + 16, by, 74, 9));
        return b;
    };
    Group& g = groups_[category];
    g.downloadBar = bar(y + 11, ":/live/171.png", QStringLiteral("DownloadBar"), ids.downloadBar);
    g.downloadSpeed = text(tr("0 kByte/s"), y + 21, QStringLiteral("DownloadSpeed"), ids.downloadSpeed);
    g.downloadTotal = text(tr("0 kByte"), y + 30, QStringLiteral("DownloadTotal"), ids.downloadTotal);
    g.uploadBar = bar(y + 42, ":/live/173.png", QStringLiteral("UploadBar"), ids.uploadBar);
    g.uploadSpeed = text(tr("0 kByte/s"), y + 52, QStringLiteral("UploadSpeed"), ids.uploadSpeed);
    g.uploadTotal = text(tr("0 kByte"), y + 61, QStringLiteral("UploadTotal"), ids.uploadTotal);
    // This caption has no object name or id; only the value label beside it is addressed.
    auto* label = new QLabel(tr("전체:"), this);
    label->setGeometry(du.Rect(x + 6, y + 74, 30, 9));
    g.sum = text(tr("0 kByte"), y + 74, QStringLiteral("Sum"), ids.sum);
}

void CDetailedProtosPage::SetUpBars() {
    // The step options are read at each activation, so changed options take effect the next time
    // the page becomes active.
    const int downMax = StepScale(OperationOptions.Internet_MaxDNStep);
    const int upMax = StepScale(OperationOptions.Internet_MaxUPStep);
    for (Group& g : groups_) {
        g.downloadBar->SetBarColor(QColor(0, 0, 128));
        g.downloadBar->SetRange(0, downMax);
        g.uploadBar->SetBarColor(QColor(0, 25, 30));
        g.uploadBar->SetRange(0, upMax);
        for (CMeterBarCtrl* b : {g.downloadBar, g.uploadBar}) {
            b->SetPeakMarker(true);
            b->SetPeakHold(50);
        }
    }
}

void CDetailedProtosPage::SetActive(bool active) {
    if (!active) {
        // Deactivation only stops the timer. The baselines are rebuilt on the next activation.
        timer_->stop();
        return;
    }
    // The first speeds are those since the page became active, not the run's totals over
    // the time since the machine started.
    previousTick_ = clock_.TickCount();
    for (int k = 0; k < kCategoryCount; ++k) {
        previousDown_[k] = totals_.Down(k);
        previousUp_[k] = totals_.Up(k);
    }
    timer_->start(kFirstTickMs);
    // The first refresh comes from the event loop after this returns, so the bars have their
    // ranges by then.
    SetUpBars();
}

bool CDetailedProtosPage::TimerActive() const { return timer_->isActive(); }
int CDetailedProtosPage::TimerInterval() const { return timer_->interval(); }

void CDetailedProtosPage::OnTimer() {
    // Stopping first and restarting after the work lets a slow refresh delay the next one instead
    // of stacking calls.
    timer_->stop();
    const uint32_t now = clock_.TickCount();
    // The difference of the 32-bit tick counts is the right interval across their wrap; a
    // zero interval counts as one millisecond.
    uint32_t elapsed = now - previousTick_;
    if (elapsed == 0) elapsed = 1;
    previousTick_ = now;

    const DisplayUnits units = ReadDisplayUnits();  // once for the thirty texts
    for (int k = 0; k < kCategoryCount; ++k) {
        Group& g = groups_[k];
        const uint64_t down = totals_.Down(k);
        // If down grew from 1,000,000 to 1,500,000 over 500 ms, the speed is 500,000·1000/500 =
        // 1,000,000 bytes/s and the bar position is 1000.
        const uint64_t downDifference = down - previousDown_[k];
        g.downloadSpeed->setText(live::SpeedText(downDifference * 1000 / elapsed, units));
        g.downloadBar->SetPos(BarPosition(downDifference, elapsed));
        // The baseline moves only after both the text and the bar have used the difference.
        previousDown_[k] = down;
        g.downloadTotal->setText(live::AmountText(down, units));

        const uint64_t up = totals_.Up(k);
        const uint64_t upDifference = up - previousUp_[k];
        g.uploadSpeed->setText(live::SpeedText(upDifference * 1000 / elapsed, units));
        g.uploadBar->SetPos(BarPosition(upDifference, elapsed));
        previousUp_[k] = up;
        g.uploadTotal->setText(live::AmountText(up, units));

        // The sum comes from the current run totals, not from the differences.
        g.sum->setText(live::AmountText(down + up, units));
    }
    timer_->start(kTimerMs);
}

}  // namespace ombrix
