#pragma once
// CTrafficBarDlg: the traffic status bar. A narrow, tall, caption-less, always-on-top tool
// window (no taskbar entry) with two vertical meter bars, the download and the upload speed
// of the external line, each with its speed written along it. Dragged by its body with the
// left button alone; every move it makes snaps to the screen edges and the desktop panel
// (StatusBarPlacement.h); its right-button menu has "닫기(&C)", which hides it.
//
// Once a second it reads the run's totals (RunTotals, no lock) and turns the differences
// into speeds; the timer runs from creation to destruction, also while hidden. On creation
// it writes the display setting "bits" as 0 and places itself from "viewpos" (read only).
//
// Thread: UI thread. `totals` and `clock` must outlive the window.

#include <QDialog>
#include <QPoint>

#include <cstdint>

#include "ui/live/RunTotals.h"

class QMenu;
class QTimer;

namespace ombrix {

class CMeterBarCtrl;
class Clock;

class CTrafficBarDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kCloseCommand = 32795;
    static constexpr int kTimerMs = 1000;

    CTrafficBarDlg(RunTotals totals, const Clock& clock, QWidget* parent = nullptr);
    ~CTrafficBarDlg() override;

    // One tick of timer 1 (the timer calls it; tests call it after moving the clock).
    void OnTimer();
    // Moves the window's top left corner to `proposed` after snapping it on its screen.
    void MoveSnapped(const QPoint& proposed);
    // Places the window from "viewpos" on its screen (done at creation).
    void PlaceFromSettings();

    // For the frame's toggle rule: set while the frame keeps it shown.
    bool VisibleFlag() const { return visibleFlag_; }
    void SetVisibleFlag(bool visible) { visibleFlag_ = visible; }

    CMeterBarCtrl* DownloadBar() const { return downloadBar_; }
    CMeterBarCtrl* UploadBar() const { return uploadBar_; }
    QMenu* PopupMenu() const { return menu_; }
    bool TimerActive() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void SetUpBars();
    void OnClose();

    RunTotals totals_;
    const Clock& clock_;
    CMeterBarCtrl* downloadBar_ = nullptr;
    CMeterBarCtrl* uploadBar_ = nullptr;
    QMenu* menu_ = nullptr;
    QTimer* timer_ = nullptr;

    uint64_t previousDown_ = 0;
    uint64_t previousUp_ = 0;
    uint32_t previousTick_ = 0;
    QPoint dragOffset_;  // pointer position inside the window when the left button went down
    bool dragging_ = false;
    bool visibleFlag_ = false;
};

}  // namespace ombrix
