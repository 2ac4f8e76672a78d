#pragma once
// CMainFrame: the program's hidden main window. It owns the tray icon (or, where no tray
// exists, a small always-available window with the same menu), the main monitor window
// and the modeless windows of the menu; it creates them at start-up, dispatches the menu's
// commands and runs the exit in its designed order.
//
// Windows that other folders build are wired in through two seams, each one line:
//   SetCommandHandler(id, fn)   a command that runs a modal dialog (or anything else);
//   SetToggleWindow(id, create) a modeless window created on first demand by `create`
//                               (parent: the frame), then hidden and shown by its command.
// A menu item without a handler does nothing.
//
// Ownership: the frame owns the monitor window, the toggle windows, the tray and the
// fallback window. The services passed in must outlive it.
// Thread: UI thread only.

#include <QPoint>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "capture/TrafficAnalyzer.h"
#include "engine/Sinks.h"

class QMenu;
class QTimer;

namespace ombrix {

class CMonitorDlg;
class Clock;
class MessageBoxAsker;
class TrayFallbackWindow;

struct FrameServices {
    AnalyzerSettings analyzer;
    const Clock* clock = nullptr;
    MessageBoxAsker* messages = nullptr;
    // The first-run sequence, run when no option row is stored: true to go on, false when
    // it was cancelled (the frame then deletes any row it left and start-up ends).
    std::function<bool(QWidget* frame)> firstRun;
    // Called once the monitor window exists, before its first run (e.g. to set the opener
    // of the external IP list).
    std::function<void(CMonitorDlg&)> monitorCreated;
    // Called before every start of monitoring (e.g. to choose the adapter of --interface).
    std::function<void()> beforeStart;
    // Called after every start of monitoring (e.g. to say why the capture did not start).
    std::function<void()> afterStart;
    // Opens a local file with the desktop's default handler; false when that fails.
    std::function<bool(const QString& path)> openDocument;
    // Folders searched, in order, for the help document.
    QStringList helpFolders;
    // Runs the popup menu at a point and returns the chosen command (0 for none).
    std::function<int(QMenu& menu, QPoint at)> runMenu;
    // False: use the fallback window even where a tray exists.
    bool useTray = true;
};

class CMainFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kHelpFile = "OmbrixViewHelp.html";


    explicit CMainFrame(FrameServices services);
    ~CMainFrame() override;

    // The frame's creation: icon, first run, options, the monitor window, the first start
    // of monitoring, the title. False when start-up must end.
    bool Create();

    void SetCommandHandler(int id, std::function<void()> handler);
    void SetToggleWindow(int id, std::function<QWidget*(QWidget* frame)> create);
    // The window of a toggle command, or null while it was never asked for.
    QWidget* ToggleWindowOf(int id) const;

    // A menu command, as the menu delivers it.
    void OnCommand(int id);
    // Tray icon events: a left press brings the program forward, a double click or a
    // right press opens the menu, others are ignored.
    void OnTrayActivated(QSystemTrayIcon::ActivationReason reason);
    // Builds the menu (first item labelled by the monitoring state), runs it at `at` and
    // dispatches the chosen command.
    void OpenPopupMenu(QPoint at);
    // A later start asked for this instance: show the monitor window.
    void BringForward();

    // The exit: asks first when `ask`; false when the answer was No. Otherwise ends the
    // run (a last step takes in what came since the previous one; the run is closed and
    // the snapshot written), hides every window and the icon's stand-in and emits
    // closed(). Nothing is destroyed here: the exit can come from inside the icon's own
    // mouse handler, a menu or a modal dialog, whose objects must outlive their calls.
    // Teardown() destroys them once the event loop has returned.
    bool Exit(bool ask);
    // The display went away under the program: ends the run as the exit does, without
    // touching any window (the process ends right after).
    void EndRunWithoutDisplay();
    // After the exit, outside any event handler: destroys the monitor window, removes the
    // icon and destroys the modeless windows (status bar, detail sheet, statistics view,
    // tools), in this order. The destructor runs it too.
    void Teardown();

    CMonitorDlg* Monitor() const { return monitor_.get(); }
    QSystemTrayIcon* Tray() const { return tray_.get(); }
    TrayFallbackWindow* Fallback() const { return fallback_.get(); }
    bool IsClosing() const { return closing_; }
    // True once a stop of monitoring could not save the statistics snapshot: the program
    // then ends with a code that says so (CViewerApp).
    bool SnapshotLost() const { return snapshotLost_; }

    // The tray tooltip: "Program Name: Ombrix Viewer 1.0" and one line per source, refreshed
    // every 3 seconds while sources exist.
    void AddTooltipLine(std::function<QString()> source);
    QString TooltipText() const;
    void RefreshTooltip();

signals:
    // The exit has run; the application ends its event loop.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    struct ToggleWindow {
        std::function<QWidget*(QWidget* frame)> create;
        std::unique_ptr<QWidget> window;
    };
    void InstallOwnCommands();
    bool RunFirstRunIfNoOptions();
    void StartStop();
    void ToggleMonitor();
    void Toggle(int id);
    void ShowHelp();
    void ShowViolationList();
    void ShowAbout();
    void StartMonitoring();
    // Stops the run (with `finish`, after a last statistics and visit step); a snapshot
    // that could not be saved is said on stderr and, when `tell` (someone is there to
    // read it), in a message box.
    void StopMonitoring(bool tell, bool finish);

    FrameServices services_;
    std::unique_ptr<CMonitorDlg> monitor_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<TrayFallbackWindow> fallback_;
    std::map<int, std::function<void()>> handlers_;
    std::map<int, ToggleWindow> toggles_;
    std::vector<std::function<QString()>> tooltipLines_;
    QTimer* tooltipTimer_ = nullptr;
    bool running_ = false;  // frame creation succeeded: icon events count
    bool closing_ = false;
    bool snapshotLost_ = false;
};

}  // namespace ombrix
