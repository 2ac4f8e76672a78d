#pragma once
// CTFHistogramPage: the "Traffic Histogram" page of the detail sheet. Two scrolling
// histograms of the external line's load (download above, upload below, in percent of the
// configured steps) and the run's bytes per service category.
//
// Its 1000 ms timer runs as long as the page exists, also while the sheet is hidden, so
// the histograms stay continuous. Differences are taken on the low 32 bits of the totals,
// so counters passing 2^32 do not disturb them.
//
// Thread: UI thread. `totals` and `clock` must outlive the page.

#include <QWidget>

#include <array>
#include <cstdint>

#include "ui/live/RunTotals.h"

class QLabel;
class QTimer;

namespace ombrix {

class CHistogramCtrl;
class Clock;

class CTFHistogramPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTimerMs = 1000;
    static constexpr int kDownloadFrameId = 1015;
    static constexpr int kUploadFrameId = 1016;

    CTFHistogramPage(RunTotals totals, const Clock& clock, QWidget* parent = nullptr);

    // One tick of the timer (the timer calls it; tests call it after moving the clock).
    void OnTimer();

    CHistogramCtrl* DownloadHistogram() const { return downloadHistogram_; }
    CHistogramCtrl* UploadHistogram() const { return uploadHistogram_; }
    bool TimerActive() const;

private:
    void BuildControls();
    void ShowAmounts();

    RunTotals totals_;
    const Clock& clock_;
    CHistogramCtrl* downloadHistogram_ = nullptr;
    CHistogramCtrl* uploadHistogram_ = nullptr;
    std::array<QLabel*, kCategoryCount> uploadTexts_{};
    std::array<QLabel*, kCategoryCount> downloadTexts_{};
    QLabel* totalUpload_ = nullptr;
    QLabel* totalDownload_ = nullptr;
    QLabel* totalSum_ = nullptr;
    QTimer* timer_ = nullptr;

    uint32_t previousDown_ = 0;  // low 32 bits of the last totals read
    uint32_t previousUp_ = 0;
    uint32_t previousTick_ = 0;
};

}  // namespace ombrix
