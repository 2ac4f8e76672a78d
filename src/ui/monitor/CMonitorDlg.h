#pragma once
// CMonitorDlg: the main monitor window ("현재 트래픽 모니터 뷰"). A modeless dialog that
// the shell creates hidden at start-up and shows or hides on command; closing it only
// hides it. It is thin over CMonitorEngine: it implements the engine's sinks with its
// controls (the host list, the usage bar, the start time and clock) and with the alert,
// the violation list and the timed notice, and runs the engine's timers on QTimers.
//
// The host list is refreshed cell by cell: a step changes only the cells whose text
// changed, and rows are found by their address, so a list the user sorted stays sorted.
//
// Ownership: owns the engine (and with it the analyzer and the six table objects), the
// violation alert window and the violation list window. `clock` and `messages` must
// outlive the window. Thread: UI thread only.

#include <QDialog>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "engine/Sinks.h"
#include "ui/core/QtTimerHost.h"

class QLabel;
class QLineEdit;

namespace ombrix {

class CListCtrlEx;
class CMeterBarCtrl;
class CMonitorEngine;
class CViolationAlertDlg;
class CViolationListDlg;
class Clock;
class MessageBoxAsker;
struct AnalyzerSettings;

// Where the resizing rules put the controls for a client area (pixels).
struct MonitorLayout {
    QRect list, usageBar, startIcon, startTime, clockIcon, clock, caption;
};
// The list fills the width from y 24 to 22 pixels above the bottom; the usage bar keeps its
// left and top and stretches to the right edge, 15 high; the bottom row moves to 21 above
// the bottom, 20 high, each control keeping its left and width, the caption stretching to
// the right edge.
MonitorLayout LayoutForClientSize(const MonitorLayout& current, int width, int height);

class CMonitorDlg : public QDialog, public HostListSink, public AlertSink,
                    public ViolationListSink, public NoticeSink {
    Q_OBJECT
public:
    // Opens the engine's table objects and creates the analyzer over OperationOptions
    // (load them first). Throws StoreError when a table cannot be opened.
    CMonitorDlg(const AnalyzerSettings& analyzer, const Clock& clock, MessageBoxAsker& messages,
                QWidget* parent = nullptr);
    ~CMonitorDlg() override;

    void StartMonitoring();
    void StopMonitoring();
    // The end of the program's run: one more statistics step and visit step take in what
    // came since the last ones (nothing when monitoring is off), then StopMonitoring.
    void FinishMonitoring();

    // The shell's show and hide: the shown flag follows.
    void ShowWindow();
    void HideWindow();
    bool IsShown() const { return shown_; }

    // Opens the external IP list for an address and a run start (modal). Unset: a double
    // click on an address opens nothing.
    using ExternalIpListOpener =
        std::function<void(QWidget* parent, const QString& address, DateTime runStart)>;
    void SetExternalIpListOpener(ExternalIpListOpener opener) { openExternalIpList_ = std::move(opener); }
    // Runs the timed notice; by default a modal CTimedNoticeDlg. Tests replace it.
    using NoticeRunner = std::function<void(const QString& text, int milliseconds)>;
    void SetNoticeRunner(NoticeRunner runner) { runNotice_ = std::move(runner); }
    // Receives the violations of every check that announced them. Unset: none.
    using ViolationNotifier = std::function<void(const std::vector<ViolationAlert>&)>;
    void SetViolationNotifier(ViolationNotifier notifier) { notifyViolations_ = std::move(notifier); }

    CMonitorEngine& Engine() { return *engine_; }
    CListCtrlEx& List() { return *list_; }
    CMeterBarCtrl& UsageBar() { return *usageBar_; }
    CViolationAlertDlg& Alert() { return *alert_; }
    CViolationListDlg& ViolationList() { return *violationList_; }
    QString StartTimeText() const;
    // The status line's note on the last step: how many traffic paths it left out (empty
    // when it stored them all); shown instead of the product line, and in the tray tooltip.
    QString PathsLeftOutText() const { return pathsLeftOutText_; }
    QString CaptionText() const;
    // Writes the host list as it is to a CSV file the user chooses (the list's context menu).
    void ExportList();
    QString ClockText() const;
    MonitorLayout CurrentLayout() const;

    // HostListSink
    void ColumnsRebuilt(const std::vector<HostListColumn>& columns) override;
    void RowAppended(int row, const std::vector<std::string>& cells) override;
    void RowChanged(int row, const std::vector<std::string>& cells) override;
    void ExtendedStyleSet() override;
    void UsageChanged(int percent, const std::string& text) override;
    void StartTimeChanged(const std::string& text) override;
    void ClockChanged(const std::string& text) override;
    void PathsLeftOut(std::size_t leftOut, std::size_t kept) override;
    void StepFinished() override;
    // AlertSink
    void ShowAlert(const std::string& message, int countdownSeconds, bool beep) override;
    void ShowAlerts(const std::vector<ViolationAlert>& violations, int countdownSeconds, bool beep) override;
    void HideAlert() override;
    void ViolationsAnnounced(const std::vector<ViolationAlert>& violations) override;
    // ViolationListSink
    void ShowRunViolations(DateTime runStart) override;
    // NoticeSink
    void ShowTimedNotice(const std::string& text, int milliseconds) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildControls();
    void SetUpUsageBar();
    void OnListDoubleClick(int row, int column);

    QtTimerHost timers_;
    CListCtrlEx* list_ = nullptr;
    CMeterBarCtrl* usageBar_ = nullptr;
    QLabel* startIcon_ = nullptr;
    QLineEdit* startTime_ = nullptr;
    QLabel* clockIcon_ = nullptr;
    QLineEdit* clock_ = nullptr;
    QLabel* caption_ = nullptr;
    CViolationListDlg* violationList_ = nullptr;
    CViolationAlertDlg* alert_ = nullptr;
    std::unique_ptr<CMonitorEngine> engine_;
    bool shown_ = false;
    ExternalIpListOpener openExternalIpList_;
    NoticeRunner runNotice_;
    MessageBoxAsker& messages_;
    std::size_t pathsLeftOut_ = 0, pathsKept_ = 0;  // of the step being written
    QString pathsLeftOutText_;
    ViolationNotifier notifyViolations_;
};

}  // namespace ombrix
