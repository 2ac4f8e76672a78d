#include "ui/shell/CMainFrame.h"


#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QTimer>
#include <QUrl>

#include <cstdio>

#include "common/MessageBox.h"
#include "common/MonitoringActive.h"
#include "common/Strings.h"
#include "engine/MonitorEngine.h"
#include "store/Options.h"
#include "store/StoreError.h"
#include "store/Tables.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/RunStateText.h"
#include "ui/core/UiText.h"
#include "ui/monitor/CAboutDlg.h"
#include "ui/monitor/CMonitorDlg.h"
#include "ui/monitor/CViolationListDlg.h"
#include "ui/monitor/Pictures.h"
#include "ui/shell/TrayFallbackWindow.h"
#include "ui/shell/TrayMenu.h"

namespace ombrix {
namespace {

constexpr int kTooltipRefreshMs = 3000;
// The modeless windows destroyed at exit, in this order, after the icon is removed.
constexpr int kExitOrder[] = {command::kStatusBar, command::kDetailView, command::kStatisticsView,
                              command::kNetworkTools};

std::string Text(const QString& s) { return s.toStdString(); }

// With OMBRIX_UI_TRACE set, the frame writes what the user did to stderr, one line each,
// so that a test driving the real program through the desktop can follow it.
void Trace(const QString& line) {
    static const bool on = qEnvironmentVariableIsSet("OMBRIX_UI_TRACE");
    if (on) std::fprintf(stderr, "ombrixview: %s\n", qPrintable(line));
}

}  // namespace

CMainFrame::CMainFrame(FrameServices services) : services_(std::move(services)) {
    setObjectName("CMainFrame");
    setWindowIcon(PictureIcon(Picture::ProgramIcon));
    if (!services_.openDocument) {
        services_.openDocument = [](const QString& path) {
            return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        };
    }
    if (!services_.runMenu) {
        services_.runMenu = [](QMenu& menu, QPoint at) {
            const QAction* chosen = menu.exec(at);
            return chosen ? chosen->data().toInt() : 0;
        };
    }
    InstallOwnCommands();
}

CMainFrame::~CMainFrame() {
    if (!closing_ && monitor_ && MonitoringActive.load()) StopMonitoring(false, false);
    Teardown();
    toggles_.clear();
}

void CMainFrame::Teardown() {
    monitor_.reset();
    if (tray_) {
        tray_->hide();
        tray_.reset();
    }
    fallback_.reset();
    for (int id : kExitOrder) {
        if (auto it = toggles_.find(id); it != toggles_.end()) it->second.window.reset();
    }
}

void CMainFrame::InstallOwnCommands() {
    handlers_[command::kStartStop] = [this] { StartStop(); };
    handlers_[command::kMonitorView] = [this] { ToggleMonitor(); };
    handlers_[command::kViolationList] = [this] { ShowViolationList(); };
    handlers_[command::kHelp] = [this] { ShowHelp(); };
    handlers_[command::kAbout] = [this] { ShowAbout(); };
    handlers_[command::kExit] = [this] { Exit(true); };
}

void CMainFrame::SetCommandHandler(int id, std::function<void()> handler) {
    handlers_[id] = std::move(handler);
}

void CMainFrame::SetToggleWindow(int id, std::function<QWidget*(QWidget* frame)> create) {
    toggles_[id].create = std::move(create);
    handlers_[id] = [this, id] { Toggle(id); };
}

QWidget* CMainFrame::ToggleWindowOf(int id) const {
    const auto it = toggles_.find(id);
    return it == toggles_.end() ? nullptr : it->second.window.get();
}

bool CMainFrame::Create() {
    // The icon first, so that the first-run dialogs already have the program in the tray.
    if (services_.useTray && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(PictureIcon(Picture::ProgramIcon));
        tray_->setObjectName("trayIcon");
        connect(tray_.get(), &QSystemTrayIcon::activated, this, &CMainFrame::OnTrayActivated);
        tray_->show();
        Trace(QStringLiteral("tray icon shown"));
    } else {
        Trace(QStringLiteral("no tray: fallback window shown"));
        fallback_ = std::make_unique<TrayFallbackWindow>([this](QPoint at) { if (running_) OpenPopupMenu(at); },
                                                         [this] { return Exit(true); });
        fallback_->show();
    }
    RefreshTooltip();

    const bool configured = RunFirstRunIfNoOptions();
    // A stop signal during the first-run dialogs has run the exit: nothing starts after it.
    if (closing_) return true;
    if (!configured) return false;
    try {
        LoadOperationOptions();
        monitor_ = std::make_unique<CMonitorDlg>(services_.analyzer, *services_.clock, *services_.messages);
    } catch (const StoreError& e) {
        services_.messages->NotifyProblem(e.What(), LoadString(26));
        return false;
    }
    if (services_.monitorCreated) services_.monitorCreated(*monitor_);
    // The tooltip says when the store's server cannot be reached (the rows wait meanwhile).
    AddTooltipLine([this]() -> QString {
        return monitor_ ? StoreStateText(monitor_->Engine().StoreState()) : QString();
    });
    // And when the last step left traffic paths out (the monitor window's status line too).
    AddTooltipLine([this]() -> QString { return monitor_ ? monitor_->PathsLeftOutText() : QString(); });
    StartMonitoring();
    Trace(QStringLiteral("monitoring started"));
    setWindowTitle(tr("Velmora OmbrixViewer Application"));
    running_ = true;  // from here on, icon events count
    try {
        LoadOperationOptions();
    } catch (const StoreError& e) {
        services_.messages->NotifyProblem(e.What(), LoadString(26));
    }
    return true;
}

bool CMainFrame::RunFirstRunIfNoOptions() {
    try {
        CRecordset_OptionOperation options;
        options.Open();
        options.m_strFilter.clear();
        options.Requery();
        if (options.GetRecordCount() != 0) return true;
        if (services_.firstRun && services_.firstRun(this)) return true;
        // Cancelled: no half-made row may stay behind for the next start.
        options.m_strFilter.clear();
        options.Requery();
        if (!options.IsEOF()) options.Delete();
        return false;
    } catch (const StoreError& e) {
        services_.messages->NotifyProblem(e.What(), LoadString(26));
        return false;
    }
}

void CMainFrame::StartMonitoring() {
    if (services_.beforeStart) services_.beforeStart();
    monitor_->StartMonitoring();
    if (services_.afterStart) services_.afterStart();
}

void CMainFrame::OnCommand(int id) {
    if (closing_) return;
    Trace(QStringLiteral("command %1").arg(id));
    const auto it = handlers_.find(id);
    if (it != handlers_.end() && it->second) it->second();
}

void CMainFrame::OnTrayActivated(QSystemTrayIcon::ActivationReason reason) {
    if (!running_ || closing_) return;
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            // The frame itself stays hidden; what the user sees of the program is the
            // monitor window, when it is shown.
            if (monitor_ && monitor_->IsShown()) {
                monitor_->raise();
                monitor_->activateWindow();
            }
            break;
        case QSystemTrayIcon::DoubleClick:
        case QSystemTrayIcon::Context:
            OpenPopupMenu(QCursor::pos());
            break;
        default:
            break;
    }
}

void CMainFrame::OpenPopupMenu(QPoint at) {
    std::unique_ptr<QMenu> menu(BuildTrayMenu(TrayMenuEntries(MonitoringActive.load()), nullptr));
    Trace(QStringLiteral("menu opened, first item \"%1\"")
              .arg(menu->actions().value(0)->text().replace(QLatin1Char('\t'), QLatin1String("\\t"))));
    const int id = services_.runMenu(*menu, at);
    menu.reset();
    if (id != 0) OnCommand(id);
}

void CMainFrame::BringForward() {
    Trace(QStringLiteral("asked to come forward"));
    if (monitor_ && !closing_) monitor_->ShowWindow();
}

void CMainFrame::StartStop() {
    if (!MonitoringActive.load()) {
        StartMonitoring();
    } else if (services_.messages->AskYesNo(Text(tr("모니터링을 정지 하시겠습니까?")), LoadString(32))) {
        StopMonitoring(true, false);
    }
}

void CMainFrame::StopMonitoring(bool tell, bool finish) {
    if (finish) {
        monitor_->FinishMonitoring();
    } else {
        monitor_->StopMonitoring();
    }
    const std::string& reason = monitor_->Engine().Analyzer().SnapshotError();
    if (reason.empty()) return;
    snapshotLost_ = true;
    const QString text = DesktopMessageText(ombrix::SnapshotLost(reason));
    std::fprintf(stderr, "ombrixview: %s\n", qPrintable(text));
    if (tell) services_.messages->Notify(Text(text), LoadString(26));
}

void CMainFrame::ToggleMonitor() {
    if (monitor_->IsShown()) monitor_->HideWindow();
    else monitor_->ShowWindow();
}

void CMainFrame::Toggle(int id) {
    ToggleWindow& t = toggles_[id];
    if (!t.window) {
        if (!t.create) return;
        t.window.reset(t.create(this));
        if (!t.window) return;
        t.window->show();
        return;
    }
    // The window's own visibility is its flag: a window the user closed hid itself.
    if (t.window->isVisible()) {
        t.window->hide();
    } else {
        t.window->show();
        t.window->raise();
        t.window->activateWindow();
    }
}

void CMainFrame::ShowHelp() {
    // The help document of the language in use (its name is translated with the texts),
    // else the program's own.
    QStringList names{tr("OmbrixViewHelp.html")};
    if (names.front() != QLatin1String(kHelpFile)) names << QString::fromLatin1(kHelpFile);
    const auto find = [this, &names]() -> QString {
        for (const QString& name : names) {
            for (const QString& folder : services_.helpFolders) {
                const QString path = QDir(folder).filePath(name);
                if (QFileInfo(path).isFile()) return path;
            }
        }
        return {};
    };
    const QString path = find();
    if (!path.isEmpty() && services_.openDocument(path)) return;
    services_.messages->Notify(Text(tr("도움말 화일을 찾을 수 없습니다.")), Text(tr("OmbrixViewer")));
}

void CMainFrame::ShowViolationList() {
    try {
        CViolationListDlg dlg(*services_.messages);
        dlg.SetShowAll(true);
        dlg.exec();
    } catch (const StoreError& e) {
        services_.messages->NotifyProblem(e.What(), LoadString(26));
    }
}

void CMainFrame::ShowAbout() {
    CAboutDlg about;
    about.exec();
}

bool CMainFrame::Exit(bool ask) {
    if (closing_) return true;
    if (ask && !services_.messages->AskYesNo(Text(tr("프로그램을 종료 하시겠습니까?")), LoadString(32))) {
        Trace(QStringLiteral("exit declined"));
        return false;
    }
    // A stop signal may have run the exit while the question was open.
    if (closing_) return true;
    Trace(ask ? QStringLiteral("exit") : QStringLiteral("exit without question"));
    closing_ = true;
    if (monitor_) {
        // A user who asked for the exit is there to read a failed save; a stop signal's
        // exit (a logout, a shutdown) must not wait for anyone.
        StopMonitoring(ask, true);
        monitor_->HideWindow();
    }
    // The tray icon is left alone: on an XEmbed tray, hiding it destroys the window whose
    // mouse handler may be the caller. Teardown removes it once the loop has returned.
    if (fallback_) fallback_->hide();
    for (int id : kExitOrder) {
        auto it = toggles_.find(id);
        if (it != toggles_.end() && it->second.window) it->second.window->hide();
    }
    if (tooltipTimer_) tooltipTimer_->stop();
    Trace(QStringLiteral("run stopped"));
    emit closed();
    return true;
}

void CMainFrame::EndRunWithoutDisplay() {
    if (closing_) return;
    Trace(QStringLiteral("display lost"));
    closing_ = true;
    if (monitor_) StopMonitoring(false, true);
    Trace(QStringLiteral("run stopped"));
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The frame is never shown, but a close request from anywhere is the exit command.
    if (!Exit(true)) event->ignore();
}

void CMainFrame::AddTooltipLine(std::function<QString()> source) {
    tooltipLines_.push_back(std::move(source));
    if (!tooltipTimer_) {
        tooltipTimer_ = new QTimer(this);
        connect(tooltipTimer_, &QTimer::timeout, this, &CMainFrame::RefreshTooltip);
        tooltipTimer_->start(kTooltipRefreshMs);
    }
    RefreshTooltip();
}

QString CMainFrame::TooltipText() const {
    QString text = tr("Program Name: Ombrix Viewer 1.0");
    for (const auto& line : tooltipLines_) {
        const QString more = line ? line() : QString();
        if (!more.isEmpty()) text += QLatin1Char('\n') + more;
    }
    return text;
}

void CMainFrame::RefreshTooltip() {
    const QString text = TooltipText();
    if (tray_) tray_->setToolTip(text);
    if (fallback_) fallback_->SetTooltip(text);
}

}  // namespace ombrix
