/*
 * Builds the traffic histogram page and keeps it updated from RunTotals and a Clock. The
 * constructor records the current totals and tick count as a baseline. A repeating timer then
 * calls OnTimer, which takes the download and upload differences since the previous tick and
 * divides each by the elapsed whole seconds and by its configured scale. The result is added as
 * one percentage column to each histogram. Each tick then rewrites the per-category labels and the
 * three totals from fresh reads of the counters.
 */
#include "ui/live/CTFHistogramPage.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "common/Clock.h"
#include "store/Options.h"
#include "ui/live/AmountText.h"
#include "ui/live/CategoryNames.h"
#include "widgets/CHistogramCtrl.h"
#include "widgets/DialogUnits.h"

namespace ombrix {
namespace {

// Load in percent of `scale` bytes per second: truncated, 0 without traffic.
int Percentage(uint32_t difference, uint64_t scale, uint32_t seconds) {
    // seconds must be nonzero; OnTimer makes it at least 1.
    if (difference == 0 || scale == 0) return 0;
    // Example: a difference of 50 000 bytes with a scale of 100 000 over 1 second gives 50 000 ×
    // 100 / 100 000 / 1 = 50. The arithmetic is 64-bit, so a full 32-bit difference times 100
    // cannot overflow.
    const uint64_t percent = uint64_t{difference} * 100 / scale / seconds;
    // Capped so the conversion to int stays in range when the scale is very small for the traffic.
    return percent > 100000 ? 100000 : static_cast<int>(percent);
}

}  // namespace

CTFHistogramPage::CTFHistogramPage(RunTotals totals, const Clock& clock, QWidget* parent)
    : QWidget(parent), totals_(totals), clock_(clock) {
    setObjectName(QStringLiteral("CTFHistogramPage"));
    BuildControls();
    // The first column is the traffic since the page opened, not the run's total over the
    // time since the machine started.
    previousDown_ = static_cast<uint32_t>(totals_.DownSum());
    previousUp_ = static_cast<uint32_t>(totals_.UpSum());
    previousTick_ = clock_.TickCount();
    timer_ = new QTimer(this);
    // A precise timer keeps each tick close to 1000 ms. OnTimer still measures the real elapsed
    // time.
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &CTFHistogramPage::OnTimer);
    timer_->start(kTimerMs);
}

void CTFHistogramPage::BuildControls() {
    const DialogUnits du(font());
    setMinimumSize(du.Size(299, 209));
    // Read once here for the zero amounts shown before the first tick.
    const DisplayUnits units = ReadDisplayUnits();

    auto* group = new QGroupBox(tr("트래픽 로그 히스토그램"), this);
    group->setGeometry(du.Rect(5, 3, 289, 90));

    // The frame stays hidden and only lends its geometry and control id. The histogram itself is
    // created as a sibling on the page, over the same rectangle.
    const auto histogram = [&](int y, const char* picture, const char* name, int frameId) {
        auto* arrows = new QLabel(this);
        arrows->setPixmap(QPixmap(QLatin1String(picture)));
        arrows->setAlignment(Qt::AlignCenter);
        arrows->setGeometry(du.Rect(9, y, 12, 33));
        // The frame marks where the histogram goes, as frames 1015 and 1016 do.
        auto* frame = new QFrame(this);
        frame->setProperty("controlId", frameId);
        frame->setGeometry(du.Rect(23, y, 267, 33));
        frame->hide();
        auto* h = new CHistogramCtrl(frame->geometry(), this);
        h->setObjectName(QLatin1String(name));
        // The range is 0 to 100 percent, while Percentage can pass up to 100000.
        h->SetRange(0, 100);
        return h;
    };
    downloadHistogram_ = histogram(15, ":/live/168.png", "downloadHistogram", kDownloadFrameId);
    uploadHistogram_ = histogram(53, ":/live/166.png", "uploadHistogram", kUploadFrameId);

    const auto text = [&](const QString& value, int x, int y, int w, Qt::Alignment align,
                          const QString& name = {}) {
        auto* l = new QLabel(value, this);
        if (!name.isEmpty()) l->setObjectName(name);
        l->setAlignment(align | Qt::AlignVCenter);
        l->setGeometry(du.Rect(x, y, w, 9));
        return l;
    };
    const Qt::Alignment right = Qt::AlignRight;
    text(tr("Upload"), 110, 97, 80, right);
    text(tr("Download"), 200, 97, 80, right);
    const QString labels[kCategoryCount] = {tr("Web"), tr("Mail"), tr("News"),
                                            tr("Filesharing"), tr("UDP"), tr("Other")};
    for (int k = 0; k < kCategoryCount; ++k) {
        // Rows are 10 units apart: the first category at 108 and the sixth at 158, just above the
        // rule at 164.
        const int y = 108 + 10 * k;
        const QString key = QLatin1String(live::kCategoryKeys[k]);
        text(labels[k], 20, y, 80, Qt::AlignLeft);
        // Object names join the category key and the direction, for example webUpload or
        // otherDownload.
        uploadTexts_[k] = text(live::AmountText(0, units), 110, y, 80, right, key + QStringLiteral("Upload"));
        downloadTexts_[k] = text(live::AmountText(0, units), 200, y, 80, right, key + QStringLiteral("Download"));
    }
    // 64 underscores drawn as a rule under the category rows.
    text(QString(64, QLatin1Char('_')), 20, 164, 260, Qt::AlignLeft);
    text(tr("Total"), 20, 175, 80, Qt::AlignLeft);
    totalUpload_ = text(live::AmountText(0, units), 110, 175, 80, right, QStringLiteral("totalUpload"));
    totalDownload_ = text(live::AmountText(0, units), 200, 175, 80, right, QStringLiteral("totalDownload"));
    totalSum_ = text(live::AmountText(0, units), 200, 186, 80, right, QStringLiteral("totalSum"));
}

bool CTFHistogramPage::TimerActive() const { return timer_->isActive(); }

void CTFHistogramPage::OnTimer() {
    // Both scales are read again on each tick, so a changed step option applies from the next
    // column on.
    const uint64_t downScale = uint64_t(StepScale(OperationOptions.Internet_MaxDNStep)) * 1000;
    const uint64_t upScale = uint64_t(StepScale(OperationOptions.Internet_MaxUPStep)) * 1000;

    const auto down = static_cast<uint32_t>(totals_.DownSum());
    const auto up = static_cast<uint32_t>(totals_.UpSum());
    // Unsigned 32-bit subtraction wraps. Example: previous 0xFFFFFF00 and now 0x00000100 give
    // 0x200, which is 512 bytes.
    const uint32_t downDifference = down - previousDown_;
    const uint32_t upDifference = up - previousUp_;
    previousDown_ = down;
    previousUp_ = up;

    const uint32_t now = clock_.TickCount();
    // Whole seconds, truncated, and at least 1. A tick after 1999 ms counts as 1 second and one
    // after 2500 ms as 2. The same unsigned subtraction absorbs a wrap of the tick count.
    uint32_t seconds = (now - previousTick_) / 1000;
    if (seconds == 0) seconds = 1;
    previousTick_ = now;

    downloadHistogram_->AddValue(Percentage(downDifference, downScale, seconds));
    uploadHistogram_->AddValue(Percentage(upDifference, upScale, seconds));
    ShowAmounts();
}

void CTFHistogramPage::ShowAmounts() {
    const DisplayUnits units = ReadDisplayUnits();  // once for the fifteen amounts
    // The totals add up the amounts shown above them, each counter read once.
    uint64_t up = 0;
    uint64_t down = 0;
    for (int k = 0; k < kCategoryCount; ++k) {
        // Each counter is read once and used for both its label and the running sum.
        const uint64_t categoryUp = totals_.Up(k);
        const uint64_t categoryDown = totals_.Down(k);
        uploadTexts_[k]->setText(live::AmountText(categoryUp, units));
        downloadTexts_[k]->setText(live::AmountText(categoryDown, units));
        up += categoryUp;
        down += categoryDown;
    }
    totalUpload_->setText(live::AmountText(up, units));
    totalDownload_->setText(live::AmountText(down, units));
    totalSum_->setText(live::AmountText(up + down, units));
}

}  // namespace ombrix
