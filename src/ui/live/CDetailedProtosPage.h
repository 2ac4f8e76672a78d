#pragma once
// CDetailedProtosPage: the "Detailed Traffic" page of the detail sheet. Per service
// category, the current download and upload speed as meter bars and texts, the run's bytes
// in each direction and their sum.
//
// The page refreshes while it is the sheet's active page: activation starts a 10 ms timer
// so the first refresh comes at once; each refresh restarts it with 1000 ms, so the next
// one comes a second after the end of this one; deactivation stops it.
//
// Thread: UI thread. `totals` and `clock` must outlive the page.

#include <QWidget>

#include <array>
#include <cstdint>

#include "ui/live/RunTotals.h"

class QLabel;
class QTimer;

namespace ombrix {

class CMeterBarCtrl;
class Clock;

class CDetailedProtosPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFirstTickMs = 10;
    static constexpr int kTimerMs = 1000;

    // The control identifiers of one category's group.
    struct GroupIds {
        int downloadBar, uploadBar;
        int downloadSpeed, downloadTotal, uploadSpeed, uploadTotal, sum;
    };
    static const std::array<GroupIds, kCategoryCount> kIds;

    CDetailedProtosPage(RunTotals totals, const Clock& clock, QWidget* parent = nullptr);

    // The page became the active one (true) or stopped being it (false).
    void SetActive(bool active);
    // One refresh (the timer calls it; tests call it after moving the clock).
    void OnTimer();

    CMeterBarCtrl* DownloadBar(int category) const { return groups_[category].downloadBar; }
    CMeterBarCtrl* UploadBar(int category) const { return groups_[category].uploadBar; }
    bool TimerActive() const;
    int TimerInterval() const;

private:
    struct Group {
        CMeterBarCtrl* downloadBar = nullptr;
        CMeterBarCtrl* uploadBar = nullptr;
        QLabel* downloadSpeed = nullptr;
        QLabel* downloadTotal = nullptr;
        QLabel* uploadSpeed = nullptr;
        QLabel* uploadTotal = nullptr;
        QLabel* sum = nullptr;
    };

    void BuildGroup(int category, int x, int y);
    void SetUpBars();

    RunTotals totals_;
    const Clock& clock_;
    std::array<Group, kCategoryCount> groups_{};
    QTimer* timer_ = nullptr;

    std::array<uint64_t, kCategoryCount> previousDown_{};
    std::array<uint64_t, kCategoryCount> previousUp_{};
    uint32_t previousTick_ = 0;
};

}  // namespace ombrix
