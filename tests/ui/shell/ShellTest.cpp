/*
 * Qt Test cases for the desktop shell: the tray menu's entry table and the menu built from it, the
 * main frame's creation, commands, exit and teardown, first-run handling, help lookup, tooltip
 * lines, the single-instance lock and socket with their runtime folder, stop signals, desktop
 * message texts and display checks. Most frame tests build a Shell, call StoreOptions so an option
 * row already exists, call Frame(), register any toggle windows or command handlers, and only then
 * call Create(). Shell hands the frame callbacks that record into its fields (notices, opened,
 * menuTexts) and answer from its fields (firstRunAnswer, openSucceeds, menuChoice). Those fields
 * are read when a callback runs, so a test may change them after the frame is built. Process-wide
 * state (MonitoringActive, OperationOptions, the UI language and environment variables) outlives a
 * test, so the fixture and several tests put it back when they finish.
 */
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QLocalSocket>
#include <QMenu>
#include <QHeaderView>
#include <QTableView>
#include <QSet>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>

#include "FakeClock.h"
#include "FakeVmPFEi.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "common/MonitoringActive.h"
#include "common/Strings.h"
#include "ui/core/RunStateText.h"
#include "ui/core/DesktopMessages.h"
#include "ui/core/Translation.h"
#include "ui/core/UiText.h"
#include "store/DatabaseLock.h"
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/monitor/CMonitorDlg.h"
#include "ui/shell/CMainFrame.h"
#include "ui/shell/DisplayConnection.h"
#include "ui/shell/SingleInstance.h"
#include "ui/shell/StopSignals.h"
#include "ui/shell/TrayFallbackWindow.h"
#include "ui/shell/TrayMenu.h"
#include "widgets/WindowMemory.h"

using namespace ombrix;
using namespace ombrix::testing;

namespace {

// Writes exactly one option row: the defaults with a fixed monitored range and DB_DeleteType 0.
// Tests call it before Create() so the frame finds a stored row and never invokes the firstRun
// callback (creationStartsMonitoringHidden expects firstRuns to stay 0). The firstRun callback
// also calls it while firstRunStores is true.
void StoreOptions() {
    COperationOptions o = DefaultOperationOptions();
    o.IpRange_begin = "10.0.0.1";
    o.IpRange_end = "10.0.0.254";
    o.DB_DeleteType = 0;
    CRecordset_OptionOperation rs;
    rs.Open();
    // AddNew starts a new row, AssignOptionsToRow fills its columns from o, and Update writes it;
    // the row is only stored once Update runs.
    rs.AddNew();
    AssignOptionsToRow(o, rs);
    rs.Update();
}

// Counts the stored option rows by stepping through the recordset until IsEOF.
// firstRunCancelLeavesNoRow uses it to show that a cancelled first run keeps no row, and that a
// completed one keeps exactly one.
int OptionRows() {
    CRecordset_OptionOperation rs;
    rs.Open();
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    return n;
}

// A modeless window that hides itself when closed, as every toggle window does.
struct ToggleProbe : QWidget {
    // Qt::Window makes this child of the frame a separate top-level window. A plain QWidget hides
    // on close() without being deleted, so a closed probe can be shown again, and it is destroyed
    // only when its parent is.
    explicit ToggleProbe(QWidget* frame) : QWidget(frame, Qt::Window) {}
};

// The frame over a fresh database with the fakes; Create() is left to each test.
struct Shell {
    // Points OMBRIX_REGISTRY_DIR at this fixture's own temporary folder before any frame exists.
    // It also gives FakeCaptureLibrary a single adapter, eth0, whose network contains the range
    // StoreOptions stores.
    Shell() {
        setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
        FakeCaptureLibrary::Get().Reset();
        FakeCaptureLibrary::Get().adapters = {{"eth0", "test adapter", "10.0.0.100", "255.255.255.0", "10.0.0.254"}};
    }
    // The frame is destroyed first, so its teardown runs while the globals still hold this test's
    // values. The globals are cleared after that, so the next test starts with monitoring off and
    // empty options.
    ~Shell() {
        frame.reset();
        MonitoringActive.store(false);
        OperationOptions = {};
        unsetenv("OMBRIX_REGISTRY_DIR");
    }
    // Builds the frame lazily on the first call and returns the same one afterwards; a test may
    // reset `frame` and call this again to simulate a fresh start. Create() is never called here.
    CMainFrame& Frame() {
        if (!frame) {
            FrameServices s;
            s.analyzer.programDirectory = dir.path().string();
            // The program folder is the temporary folder itself, and the data folder is its "data"
            // subfolder.
            s.analyzer.dataDirectory = (dir.path() / "data").string();
            s.clock = &clock;
            s.messages = &messages;
            // With no tray icon the frame shows its Fallback() window instead, which the tests
            // inspect and close.
            s.useTray = false;
            // Counts each first run and stores the options row while firstRunStores is set. While
            // stopSignalDuringFirstRun is set it calls Exit(false) from inside the first run, as a
            // stop signal would, and returns firstRunAnswer as the dialogs' result. Setting
            // firstRunAnswer to false while a row is stored models a first dialog that saved and a
            // later one that was cancelled.
            s.firstRun = [this](QWidget*) {
                ++firstRuns;
                if (firstRunStores) StoreOptions();
                if (stopSignalDuringFirstRun) frame->Exit(false);
                return firstRunAnswer;
            };
            s.monitorCreated = [this](CMonitorDlg& m) {
                // Notices are collected as text instead of being shown; the second argument is
                // ignored.
                m.SetNoticeRunner([this](const QString& text, int) { notices << text; });
            };
            // Records every path the frame asks to open and reports success or failure from
            // openSucceeds, so help can be tested both when a handler exists and when none does.
            s.openDocument = [this](const QString& path) {
                opened << path;
                return openSucceeds;
            };
            // Two candidate help folders in this order. "nohelp" is never created, so a help file
            // is found only after the lookup moves past it to "help", which the help tests create.
            s.helpFolders = {(dir.path() / "nohelp").c_str(), (dir.path() / "help").c_str()};
            // Records the text of each top-level action, separators and submenu titles included
            // (16 for the full menu), and returns menuChoice as the chosen command. The default 0
            // leaves every menu in these tests without a choice.
            s.runMenu = [this](QMenu& menu, QPoint) {
                menuTexts.clear();
                for (QAction* a : menu.actions()) menuTexts << a->text();
                return menuChoice;
            };
            frame = std::make_unique<CMainFrame>(std::move(s));
        }
        return *frame;
    }

    // Declared before `frame`, so the folder, clock and message box that the frame's services
    // point to are destroyed after the frame.
    TempDir dir{true};
    FakeClock clock;
    ScriptedMessageBox messages;
    std::unique_ptr<CMainFrame> frame;
    int firstRuns = 0;
    // True: the first run stores a row before answering.
    bool firstRunStores = true;
    bool firstRunAnswer = true;
    bool stopSignalDuringFirstRun = false;
    QStringList notices;
    QStringList opened;
    bool openSucceeds = true;
    QStringList menuTexts;
    int menuChoice = 0;
};

}  // namespace

// QTEST_MAIN runs these private slots one after another in one process, so a test that changes the
// language, the environment or the globals has to put them back.
class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void menuEntriesInDesignedOrder();
    void builtMenuCarriesCommandsAndSubmenus();
    void creationStartsMonitoringHidden();
    void firstItemFollowsMonitoringState();
    void startStopAsksBeforeStopping();
    void toggleCommandShowsHidesShows();
    void toggleWindowClosedByUserShowsAgain();
    void monitorToggleAndBringForward();
    void exitAnsweredNoChangesNothing();
    void exitRunsInDesignedOrder();
    void aSnapshotThatCannotBeSavedIsSaid();
    void stopSignalInsideAModalDialogDefersTheDestruction();
    void firstRunCancelLeavesNoRow();
    void stopSignalDuringTheFirstRunStartsNothing();
    void helpOpensDocumentOrSaysItIsMissing();
    void inEnglishHelpAndMenuAreEnglish();
    void unwiredCommandsDoNothing();
    void iconEventsOpenMenuOnlyForDoubleClickAndRightPress();
    void tooltipTakesExtraLines();
    void tooltipSaysWhatWaitsWhileTheStoreIsAway();
    void singleInstancePerFolder();
    void unsafeInstanceFolderIsRefused();
    void runtimeFolderIsCheckedBeforeAnythingChanges();
    void idleConnectionsAreClosedAndCapped();
    void stopSignalArrivesOnTheEventLoop();
    void displayProblemNamesTheDisplay();
    void lowerLayersMessagesShowInKorean();
    void monitorListFitsAtTheDefaultSize();
};

// Flattens the entry table into strings so the whole layout compares at once: an item becomes "id
// text", a separator "-", a submenu's start "[" plus its title, and its end "]".
void ShellTest::menuEntriesInDesignedOrder() {
    QStringList texts;
    for (const TrayMenuEntry& e : TrayMenuEntries(true)) {
        switch (e.kind) {
            case TrayMenuEntry::Item: texts << QString::number(e.id) + " " + e.text; break;
            case TrayMenuEntry::Separator: texts << "-"; break;
            case TrayMenuEntry::SubmenuBegin: texts << "[" + e.text; break;
            case TrayMenuEntry::SubmenuEnd: texts << "]"; break;
        }
    }
    const QStringList expected{
        "32785 모니터링 정지\t(&S)", "-",
        "32786 현재 트래픽 모니터 뷰\t(T)", "32787 세부 트래픽 정보 뷰\t(D)", "32790 트래픽 상태 표시 바\t(R)", "-",
        "[트래픽 로그 데이터 목록\t(L)", "32777 패킷별 외부 IP 목록\t(&T)", "32796 방문 사이트 목록\t(K)",
        "32776 누적 정책 위반 IP 목록\t(&V)", "32792 트래픽 로그 통계 뷰\t(V)", "]", "-",
        "32784 네트워크 검사 도구\t(U)", "32791 네트워크 설정 정보\t(C)",
        "[환경 설정\t(O)", "32781 모니터링 운영 정보 설정\t(&D)", "32782 모니터링 감시 정책 설정\t(&P)",
        "32783 각 IP별 추가 정보 설정\t(&E)", "32789 DB 관리 정책 설정\t(B)", "]", "-",
        "32797 도움말\t(&H)", "-", "32780 Ombrix Viewer에 대하여...\t(&A)", "32788 종료\t(X)"};
    QCOMPARE(texts, expected);

    // Images: the table's bitmaps on their items, none elsewhere.
    std::map<int, Picture> images;
    // With the flag false, only entries that carry an image are collected, keyed by command id.
    // The expected map shows that only seven top-level items have pictures and no submenu item
    // does.
    for (const TrayMenuEntry& e : TrayMenuEntries(false)) {
        if (e.image) images[e.id] = *e.image;
    }
    const std::map<int, Picture> expectedImages{
        {command::kStartStop, Picture::MenuStart}, {command::kMonitorView, Picture::MenuMonitor},
        {command::kDetailView, Picture::MenuDetail}, {command::kStatusBar, Picture::MenuStatusBar},
        {command::kNetworkTools, Picture::MenuTools}, {command::kNetworkInfo, Picture::MenuNetInfo},
        {command::kExit, Picture::MenuExit}};
    QVERIFY(images == expectedImages);
    // The flag picks the first item's text and picture: false gives the start text, true gives the
    // stop text with Picture::MenuStop.
    QCOMPARE(TrayMenuEntries(false).front().text, QString("모니터링 시작\t(&S)"));
    QCOMPARE(*TrayMenuEntries(true).front().image, Picture::MenuStop);
}

void ShellTest::builtMenuCarriesCommandsAndSubmenus() {
    std::unique_ptr<QMenu> menu(BuildTrayMenu(TrayMenuEntries(true), nullptr));
    const QList<QAction*> actions = menu->actions();
    // The 16 actions are 9 command items, 2 submenu actions and 5 separators, matching the top
    // level of the table checked in menuEntriesInDesignedOrder.
    QCOMPARE(actions.size(), 16);  // 8 items, 2 submenus, 6 separators
    QCOMPARE(actions[0]->text(), QString("모니터링 정지\t(&S)"));
    QCOMPARE(actions[0]->data().toInt(), command::kStartStop);
    QVERIFY(!actions[0]->icon().isNull());
    QVERIFY(actions[1]->isSeparator());
    // Index 6 is the first submenu: the start/stop item, a separator, three view items and another
    // separator come before it.
    QMenu* logs = actions[6]->menu();
    QVERIFY(logs);
    QCOMPARE(logs->title(), QString("트래픽 로그 데이터 목록\t(L)"));
    QCOMPARE(logs->actions().size(), 4);
    // The third entry of the log submenu is the violation list; like every submenu item, it has no
    // icon.
    QCOMPARE(logs->actions()[2]->data().toInt(), command::kViolationList);
    QVERIFY(logs->actions()[2]->icon().isNull());
    QCOMPARE(actions.last()->data().toInt(), command::kExit);
    // Each command action is named "command" followed by its id, so it can be found by name; 32797
    // is the help item's id in the table.
    QVERIFY(menu->findChild<QAction*>("command32797"));
}

// With a stored row, Create() skips the first run and starts monitoring. It keeps the frame and
// monitor window hidden, shows the notice Str(92) once, shows the fallback window and loads the
// stored range into OperationOptions.
void ShellTest::creationStartsMonitoringHidden() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    QCOMPARE(s.firstRuns, 0);
    QVERIFY(MonitoringActive.load());
    QCOMPARE(f.windowTitle(), QString("Velmora OmbrixViewer Application"));
    QVERIFY(!f.isVisible());
    QVERIFY(f.Monitor());
    QVERIFY(!f.Monitor()->isVisible());
    QCOMPARE(s.notices, QStringList({Str(92)}));
    QVERIFY(f.Fallback() && f.Fallback()->isVisible());  // no tray offscreen: the fallback window
    QCOMPARE(OperationOptions.IpRange_begin, std::string("10.0.0.1"));
}

void ShellTest::firstItemFollowsMonitoringState() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    // OpenPopupMenu goes through the runMenu callback, so menuTexts holds what would have been
    // shown; its first entry follows whether monitoring is running.
    f.OpenPopupMenu({});
    QCOMPARE(s.menuTexts.value(0), QString("모니터링 정지\t(&S)"));
    f.Monitor()->StopMonitoring();
    f.OpenPopupMenu({});
    QCOMPARE(s.menuTexts.value(0), QString("모니터링 시작\t(&S)"));
    // The chosen item arrives as its command.
    s.menuChoice = command::kStartStop;
    // menuChoice is read when the menu runs, so this call executes kStartStop on the stopped
    // monitor and starts it again.
    f.OpenPopupMenu({});
    QVERIFY(MonitoringActive.load());
    QVERIFY(s.messages.shown.empty());  // starting asks nothing
}

void ShellTest::startStopAsksBeforeStopping() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    // ScriptedMessageBox answers No unless told otherwise, so monitoring keeps running and one
    // question has been recorded.
    f.OnCommand(command::kStartStop);  // answered No (the script's default)
    QVERIFY(MonitoringActive.load());
    QCOMPARE(s.messages.shown.size(), size_t{1});
    QCOMPARE(s.messages.shown[0].text, std::string("모니터링을 정지 하시겠습니까?"));
    QCOMPARE(s.messages.shown[0].caption, std::string("질문"));
    QVERIFY(s.messages.shown[0].question);
    // SetNextAnswer(true) affects only the next question. The later start asks nothing, so only
    // the two stop questions are counted at the end.
    s.messages.SetNextAnswer(true);
    f.OnCommand(command::kStartStop);
    QVERIFY(!MonitoringActive.load());
    f.OnCommand(command::kStartStop);
    QVERIFY(MonitoringActive.load());
    QCOMPARE(s.messages.shown.size(), size_t{2});
}

void ShellTest::toggleCommandShowsHidesShows() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    int created = 0;
    // The factory runs on the first command only, not at Create(): before that, ToggleWindowOf
    // returns null. Later commands reuse the same window and only flip its visibility, so
    // `created` stays at 1.
    f.SetToggleWindow(command::kStatusBar, [&](QWidget* frame) {
        ++created;
        return new ToggleProbe(frame);
    });
    QVERIFY(f.Create());
    QVERIFY(!f.ToggleWindowOf(command::kStatusBar));
    f.OnCommand(command::kStatusBar);
    QVERIFY(f.ToggleWindowOf(command::kStatusBar)->isVisible());
    f.OnCommand(command::kStatusBar);
    QVERIFY(!f.ToggleWindowOf(command::kStatusBar)->isVisible());
    f.OnCommand(command::kStatusBar);
    QVERIFY(f.ToggleWindowOf(command::kStatusBar)->isVisible());
    QCOMPARE(created, 1);
}

void ShellTest::toggleWindowClosedByUserShowsAgain() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    f.SetToggleWindow(command::kNetworkTools, [](QWidget* frame) { return new ToggleProbe(frame); });
    QVERIFY(f.Create());
    f.OnCommand(command::kNetworkTools);
    // close() only hides the probe. The next command then shows it again, which shows the command
    // acts on the window's current visibility and does not keep its own on/off flag.
    f.ToggleWindowOf(command::kNetworkTools)->close();
    f.OnCommand(command::kNetworkTools);
    QVERIFY(f.ToggleWindowOf(command::kNetworkTools)->isVisible());
}

void ShellTest::monitorToggleAndBringForward() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    CMonitorDlg& m = *f.Monitor();
    f.OnCommand(command::kMonitorView);
    // IsShown() follows the window's real visibility through the command, through its close box
    // and through BringForward().
    QVERIFY(m.isVisible() && m.IsShown());
    f.OnCommand(command::kMonitorView);
    QVERIFY(!m.isVisible() && !m.IsShown());
    f.OnCommand(command::kMonitorView);
    QVERIFY(m.isVisible());
    m.close();  // its close box only hides it
    QVERIFY(!m.IsShown());
    f.BringForward();
    QVERIFY(m.isVisible() && m.IsShown());
    QVERIFY(MonitoringActive.load());
}

void ShellTest::exitAnsweredNoChangesNothing() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    QSignalSpy closed(&f, &CMainFrame::closed);
    // Answered No by default: the frame emits no `closed`, keeps the monitor and the fallback
    // window, and does not enter its closing state.
    f.OnCommand(command::kExit);
    QCOMPARE(s.messages.shown.back().text, std::string("프로그램을 종료 하시겠습니까?"));
    QCOMPARE(s.messages.shown.back().caption, std::string("질문"));
    QCOMPARE(closed.count(), 0);
    QVERIFY(MonitoringActive.load());
    QVERIFY(f.Monitor());
    QVERIFY(f.Fallback());
    QVERIFY(!f.IsClosing());
    // Closing the stand-in for the icon is the same exit, with the same question.
    f.Fallback()->close();
    QCOMPARE(closed.count(), 0);
    QVERIFY(MonitoringActive.load());
}

void ShellTest::exitRunsInDesignedOrder() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QStringList events;
    // Each factory connects its window's `destroyed` signal to a record of what the frame still
    // held at that moment. `name` is captured by value because probe's parameter goes out of scope
    // when probe returns; `events` and `f` outlive every window.
    auto probe = [&](const char* name) {
        return [&, name](QWidget* frame) {
            auto* w = new ToggleProbe(frame);
            QObject::connect(w, &QObject::destroyed, [&, name] {
                events << QString("%1 destroyed; monitor %2, icon %3, monitoring %4")
                              .arg(name)
                              .arg(f.Monitor() ? "alive" : "gone")
                              .arg(f.Fallback() ? "there" : "removed")
                              .arg(MonitoringActive.load() ? "on" : "off");
            });
            return w;
        };
    };
    f.SetToggleWindow(command::kDetailView, probe("detail sheet"));
    f.SetToggleWindow(command::kStatusBar, probe("status bar"));
    QVERIFY(f.Create());
    f.OnCommand(command::kDetailView);
    f.OnCommand(command::kStatusBar);
    QSignalSpy closed(&f, &CMainFrame::closed);
    s.messages.SetNextAnswer(true);
    // A confirmed exit emits `closed` once and only hides windows; nothing is destroyed until
    // Teardown().
    f.OnCommand(command::kExit);
    QCOMPARE(closed.count(), 1);
    // The exit may come from inside the icon's or a window's own handler: it only hides.
    QVERIFY(events.isEmpty());
    QVERIFY(f.Monitor() && !f.Monitor()->isVisible());
    QVERIFY(!f.ToggleWindowOf(command::kDetailView)->isVisible());
    QVERIFY(!f.ToggleWindowOf(command::kStatusBar)->isVisible());
    // Teardown destroys the toggle windows in the reverse of the order they were first opened (the
    // status bar, opened second, goes first). It does so only after the monitor and the fallback
    // window are gone and monitoring is off.
    f.Teardown();  // once the event loop has returned
    QCOMPARE(events, QStringList({"status bar destroyed; monitor gone, icon removed, monitoring off",
                                  "detail sheet destroyed; monitor gone, icon removed, monitoring off"}));
    // After teardown, a command no longer starts monitoring.
    f.OnCommand(command::kStartStop);  // nothing runs after the exit
    QVERIFY(!MonitoringActive.load());
}

// A stop whose snapshot cannot be saved (a pipe in the place of its new file) is said in
// a box when a user asked for it, on stderr always, and the program's exit code says so.
void ShellTest::aSnapshotThatCannotBeSavedIsSaid() {
    // `boxes` is how many error boxes about the snapshot the case expects: one when a user stopped
    // from the menu and none for a stop signal.
    struct Case {
        const char* what;
        std::function<void(CMainFrame&, ScriptedMessageBox&)> stop;
        int boxes;
    } cases[] = {
        {"stop from the menu", [](CMainFrame& f, ScriptedMessageBox& m) {
             m.SetNextAnswer(true);
             f.OnCommand(command::kStartStop);
         }, 1},
        {"exit from the menu", [](CMainFrame& f, ScriptedMessageBox& m) {
             m.SetNextAnswer(true);
             f.OnCommand(command::kExit);
         }, 1},
        {"exit by a stop signal", [](CMainFrame& f, ScriptedMessageBox&) { f.Exit(false); }, 0},
    };
    for (const Case& c : cases) {
        Shell s;
        StoreOptions();
        CMainFrame& f = s.Frame();
        QVERIFY(f.Create());
        QVERIFY(MonitoringActive.load());
        // The fifo takes the name of the snapshot's temporary file. Comparing with 0 requires that
        // name to be free at the start of every case.
        QCOMPARE(mkfifo("Statistics.log.tmp", 0600), 0);
        c.stop(f, s.messages);
        QVERIFY2(f.SnapshotLost(), c.what);
        int boxes = 0;
        for (const auto& shown : s.messages.shown) {
            // Only non-question boxes with the error caption count, and only when the text starts
            // with the snapshot failure sentence and names the temporary file.
            if (!shown.question && shown.caption == "오류" &&
                QString::fromStdString(shown.text).startsWith("통계 스냅숏을 저장하지 못했습니다.") &&
                shown.text.find("Statistics.log.tmp") != std::string::npos) {
                ++boxes;
            }
        }
        QVERIFY2(boxes == c.boxes, c.what);
    }
}

void ShellTest::stopSignalInsideAModalDialogDefersTheDestruction() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    QSignalSpy closed(&f, &CMainFrame::closed);
    bool monitorAliveAfterDialog = false;
    // A modal dialog of a menu command is open when the stop signal's exit runs; the main
    // loop is the outer loop here.
    f.SetCommandHandler(command::kNetworkInfo, [&] {
        QDialog dialog;
        QTimer::singleShot(0, &dialog, [&] { f.Exit(false); });
        QTimer::singleShot(10, &dialog, &QDialog::reject);
        dialog.exec();
        // Checked after exec() returns, while the handler is still on the stack: the exit must not
        // have destroyed the monitor under it.
        monitorAliveAfterDialog = f.Monitor() != nullptr;  // still there while its caller runs
    });
    QEventLoop mainLoop;
    // The command is started from inside mainLoop, so the dialog's loop is nested in it, as under
    // the application's own loop.
    QTimer::singleShot(0, &mainLoop, [&] {
        f.OnCommand(command::kNetworkInfo);
        mainLoop.quit();
    });
    mainLoop.exec();
    QCOMPARE(closed.count(), 1);
    QVERIFY(monitorAliveAfterDialog);
    QVERIFY(!MonitoringActive.load());
    QVERIFY(!f.Monitor()->isVisible());
    // Only resetting the frame completes the destruction that Exit() left undone.
    s.frame.reset();  // the destructor finishes what the exit left
}

void ShellTest::firstRunCancelLeavesNoRow() {
    Shell s;
    s.firstRunAnswer = false;  // the first dialog stored a row, a later one was cancelled
    // The first run stored a row, then answered false. Create() fails, the row is gone and
    // monitoring never started.
    QVERIFY(!s.Frame().Create());
    QCOMPARE(s.firstRuns, 1);
    QCOMPARE(OptionRows(), 0);
    QVERIFY(!MonitoringActive.load());
    s.frame.reset();

    s.firstRunAnswer = true;  // the next start runs the sequence again
    // A new frame over the same database runs the first run again, because no row survived; this
    // time the row stays.
    QVERIFY(s.Frame().Create());
    QCOMPARE(s.firstRuns, 2);
    QCOMPARE(OptionRows(), 1);
    QVERIFY(MonitoringActive.load());
}

void ShellTest::stopSignalDuringTheFirstRunStartsNothing() {
    Shell s;
    s.stopSignalDuringFirstRun = true;  // the user then finishes the dialogs
    CMainFrame& f = s.Frame();
    // Create() still returns true, but the frame is already closing, so no monitor is built and
    // monitoring stays off.
    QVERIFY(f.Create());
    QVERIFY(f.IsClosing());
    QCOMPARE(s.firstRuns, 1);
    QVERIFY(f.Monitor() == nullptr);
    QVERIFY(!MonitoringActive.load());
}

void ShellTest::helpOpensDocumentOrSaysItIsMissing() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    // Neither help folder exists yet, so nothing is opened and the missing-file message is shown
    // as a plain box, not a question.
    f.OnCommand(command::kHelp);
    QVERIFY(s.opened.isEmpty());
    QCOMPARE(s.messages.shown.back().text, std::string("도움말 화일을 찾을 수 없습니다."));
    QVERIFY(!s.messages.shown.back().question);

    QDir().mkpath(QString::fromStdString((s.dir.path() / "help").string()));
    QFile file(QString::fromStdString((s.dir.path() / "help" / "OmbrixViewHelp.html").string()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const size_t before = s.messages.shown.size();
    // With the file in the second folder, it is opened and no box is added.
    f.OnCommand(command::kHelp);
    QCOMPARE(s.opened, QStringList({file.fileName()}));
    QCOMPARE(s.messages.shown.size(), before);

    // A file that exists but cannot be opened gives the same message as a missing one.
    s.openSucceeds = false;  // no handler for the document: the same message
    f.OnCommand(command::kHelp);
    QCOMPARE(s.messages.shown.size(), before + 1);
    QCOMPARE(s.messages.shown.back().text, std::string("도움말 화일을 찾을 수 없습니다."));
}

// In English the menu, the questions and the help document are English; where only the
// Korean document is there, it is opened rather than none.
void ShellTest::inEnglishHelpAndMenuAreEnglish() {
    // Switching the language changes TrayMenuEntries' texts at once; the Korean language is
    // restored at the end with no translation folders.
    QVERIFY(UseLanguage("en", {QStringLiteral(OMBRIX_TRANSLATIONS_DIR)}));
    const auto entries = TrayMenuEntries(true);
    QCOMPARE(entries.front().text, QStringLiteral("&Stop Monitoring"));
    QCOMPARE(TrayMenuEntries(false).front().text, QStringLiteral("&Start Monitoring"));
    QCOMPARE(entries.back().text, QStringLiteral("E&xit"));
    // The English convention: one underlined letter of the words, no Korean-style
    // "(&X)" suffix, and no two items of one menu on the same key.
    for (bool active : {true, false}) {
        // A stack of accelerator sets, one per open menu. A submenu's own key goes into its
        // parent's set before a new set is pushed, and SubmenuEnd pops it. Keys are lowercased, so
        // "&S" and "&s" in one menu count as the same key.
        std::vector<QSet<QChar>> keys(1);  // the open menus, innermost last
        for (const TrayMenuEntry& e : TrayMenuEntries(active)) {
            if (e.kind == TrayMenuEntry::Separator) continue;
            if (e.kind == TrayMenuEntry::SubmenuEnd) {
                keys.pop_back();
                continue;
            }
            QVERIFY2(!e.text.contains(u'\t') && !e.text.contains(u'(') && e.text.count(u'&') == 1,
                     qPrintable(e.text));
            const QChar key = e.text.at(e.text.indexOf(u'&') + 1).toLower();
            QVERIFY2(!keys.back().contains(key), qPrintable(e.text));
            keys.back().insert(key);
            if (e.kind == TrayMenuEntry::SubmenuBegin) keys.emplace_back();
        }
    }
    {
        Shell s;
        StoreOptions();
        CMainFrame& f = s.Frame();
        QVERIFY(f.Create());
        // With no help folder yet, the message comes in English.
        f.OnCommand(command::kHelp);
        QCOMPARE(s.messages.shown.back().text, std::string("The help file cannot be found."));

        const QString help = QString::fromStdString((s.dir.path() / "help").string());
        QDir().mkpath(help);
        QFile korean(help + "/OmbrixViewHelp.html");
        QVERIFY(korean.open(QIODevice::WriteOnly));
        korean.close();
        // With only the Korean file present, that file is opened rather than nothing.
        f.OnCommand(command::kHelp);
        QCOMPARE(s.opened, QStringList({korean.fileName()}));
        QFile english(help + "/OmbrixViewHelp_en.html");
        QVERIFY(english.open(QIODevice::WriteOnly));
        english.close();
        // Once the "_en" file exists too, it is preferred in English.
        f.OnCommand(command::kHelp);
        QCOMPARE(s.opened.back(), english.fileName());
    }
    QVERIFY(UseLanguage("ko", {}));
    QCOMPARE(TrayMenuEntries(true).back().text, QStringLiteral("종료\t(X)"));
}

void ShellTest::unwiredCommandsDoNothing() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    // Commands with no registered toggle factory or handler create no window, show no box and
    // leave monitoring running.
    for (int id : {command::kDetailView, command::kStatusBar, command::kExternalIpList, command::kVisitedSites,
                   command::kStatisticsView, command::kNetworkTools, command::kNetworkInfo,
                   command::kOperationInfo, command::kMonitorPolicy, command::kIpInfo, command::kDbPolicy}) {
        f.OnCommand(id);
        QVERIFY(!f.ToggleWindowOf(id));
    }
    QVERIFY(s.messages.shown.empty());
    QVERIFY(MonitoringActive.load());
    // A wired modal command runs its handler.
    int runs = 0;
    // Registering a handler afterwards is enough for the same command to run it, once per command.
    f.SetCommandHandler(command::kNetworkInfo, [&] { ++runs; });
    f.OnCommand(command::kNetworkInfo);
    QCOMPARE(runs, 1);
}

void ShellTest::iconEventsOpenMenuOnlyForDoubleClickAndRightPress() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    // Before Create() the icon's events are ignored.
    f.OnTrayActivated(QSystemTrayIcon::Context);  // before the frame's creation: no effect
    QVERIFY(s.menuTexts.isEmpty());
    QVERIFY(f.Create());
    // A single click and a middle click open nothing; a double click and the context request each
    // open the full menu of 16 entries.
    f.OnTrayActivated(QSystemTrayIcon::Trigger);
    f.OnTrayActivated(QSystemTrayIcon::MiddleClick);
    QVERIFY(s.menuTexts.isEmpty());
    f.OnTrayActivated(QSystemTrayIcon::DoubleClick);
    QCOMPARE(s.menuTexts.size(), 16);
    s.menuTexts.clear();
    f.OnTrayActivated(QSystemTrayIcon::Context);
    QCOMPARE(s.menuTexts.size(), 16);
}

void ShellTest::tooltipTakesExtraLines() {
    Shell s;
    StoreOptions();
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    // Without extra lines, the tooltip is the program line alone.
    QCOMPARE(f.TooltipText(), QString("Program Name: Ombrix Viewer 1.0"));
    int drops = 0;
    // Added lines are joined with '\n' after the program line. Their callbacks run again on each
    // compose, so the 7 appears after RefreshTooltip(), which writes the text onto the fallback
    // window.
    f.AddTooltipLine([&] { return QString("커널 드롭: %1").arg(drops); });
    QCOMPARE(f.TooltipText(), QString("Program Name: Ombrix Viewer 1.0\n커널 드롭: 0"));
    drops = 7;
    f.RefreshTooltip();
    QCOMPARE(f.Fallback()->toolTip(), QString("Program Name: Ombrix Viewer 1.0\n커널 드롭: 7"));
}

void ShellTest::tooltipSaysWhatWaitsWhileTheStoreIsAway() {
    HostListSink::StoreState s;
    // A default StoreState gives an empty text, so the tooltip gets no store line.
    QCOMPARE(StoreStateText(s), QString());
    s.reachable = false;
    s.since = DateTime::FromParts(2026, 3, 1, 9, 30, 0);
    s.waitingSteps = 7;
    // The expected text is built from the same Format call, so the date's layout is not fixed by
    // this test.
    const QString since = QString::fromStdString(s.since.Format(DateTime::kListFormat));
    QCOMPARE(StoreStateText(s),
             QString("저장소에 연결할 수 없음 (%1부터): 단계 7개가 메모리에서 기다리는 중").arg(since));
    // Counts that are still 0 add nothing. Once set, the dropped steps, visits and violations
    // follow the waiting count in that order.
    s.droppedSteps = 1;
    s.droppedVisits = 2;
    s.droppedViolations = 3;
    QCOMPARE(StoreStateText(s),
             QString("저장소에 연결할 수 없음 (%1부터): 단계 7개가 메모리에서 기다리는 중, 오래된 단계 1개 버림, "
                     "방문 기록 2개 버림, 위반 기록 3개 버림")
                 .arg(since));
    QVERIFY(UseLanguage("en", {QStringLiteral(OMBRIX_TRANSLATIONS_DIR)}));
    const QString english = StoreStateText(s);
    // Korean is restored before the comparison, because a failing QCOMPARE returns at once and
    // would leave later tests in English.
    UseLanguage("ko", {});
    QCOMPARE(english, QString("The store cannot be reached (since %1): 7 steps wait in memory, 1 oldest steps "
                              "dropped, 2 visit rows dropped, 3 violation rows dropped")
                          .arg(since));
}

void ShellTest::singleInstancePerFolder() {
    TempDir dir;
    const QString folder = QString::fromStdString((dir.path() / "run").string());
    QDir().mkpath(folder);
    // The folder is made owner-only, since a folder open to others is refused (see
    // unsafeInstanceFolderIsRefused).
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    auto first = std::make_unique<SingleInstance>(folder);
    QCOMPARE(first->Acquire(), SingleInstance::Role::First);
    QSignalSpy raised(first.get(), &SingleInstance::raiseRequested);

    SingleInstance second(folder);
    QCOMPARE(second.Acquire(), SingleInstance::Role::Second);
    // The first answers on its event loop; the second waits for the write only.
    QVERIFY(second.AskFirstToRaise());
    QTRY_COMPARE(raised.count(), 1);

    // Anything but the one request is dropped.
    QLocalSocket stranger;
    // Any other line is answered by closing the connection, without a raise.
    stranger.connectToServer(first->SocketPath());
    QVERIFY(stranger.waitForConnected(2000));
    stranger.write("raise everything\n");
    QVERIFY(stranger.waitForBytesWritten(2000));
    QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(raised.count(), 1);

    // Destroying the first instance releases its lock, so a later instance over the same folder
    // becomes First again.
    first.reset();  // the first ends: the next start is the first again
    SingleInstance third(folder);
    QCOMPARE(third.Acquire(), SingleInstance::Role::First);
}

void ShellTest::unsafeInstanceFolderIsRefused() {
    TempDir dir;
    const QString folder = QString::fromStdString((dir.path() / "open").string());
    QDir().mkpath(folder);
    // Read, write and search bits for others make the folder refused, and nothing is created in
    // it, not even the lock file.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    SingleInstance instance(folder);
    QCOMPARE(instance.Acquire(), SingleInstance::Role::Unsafe);
    QVERIFY(!QFile::exists(instance.LockPath()));
}

// The runtime folder in the temporary folder (no XDG_RUNTIME_DIR), where another user may
// have put something under its name first: a link or a folder of someone else is refused
// before its mode changes or anything is made in it.
void ShellTest::runtimeFolderIsCheckedBeforeAnythingChanges() {
    TempDir tmp;
    // The sticky, world-writable mode lets any user create a name in this folder first.
    chmod(tmp.path().c_str(), 01777);  // like /tmp: anyone may put a name there first
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QByteArray(tmp.path().c_str()));
    const QString name = QString::fromStdString(tmp.path().string()) + QStringLiteral("/ombrixview-%1").arg(getuid());
    const QString victim = QString::fromStdString((tmp.path() / "victim").string());
    // Without XDG_RUNTIME_DIR, DefaultFolder is "ombrixview-" plus the user id, under TMPDIR.
    QCOMPARE(SingleInstance::DefaultFolder(), name);

    struct Case {
        const char* what;
        std::function<bool()> place;  // false: cannot be set up here
        SingleInstance::Role role;
        // The mode is read with stat, which follows a link, so for a link it is the target
        // folder's mode, and Unsafe must leave it at 0755. The cases this user owns end at 0700: a
        // folder at 0777 is tightened, and a missing one is created with that mode.
        mode_t modeAfter;             // of the folder under the name (followed), 0: not checked
    } cases[] = {
        {"a link to a folder of this user",
         [&] { return mkdir(victim.toLocal8Bit(), 0755) == 0 && symlink(victim.toLocal8Bit(), name.toLocal8Bit()) == 0; },
         SingleInstance::Role::Unsafe, 0755},
        {"a folder of another user",
         [&] { return getuid() == 0 && mkdir(name.toLocal8Bit(), 0755) == 0 && chown(name.toLocal8Bit(), 65534, 65534) == 0; },
         SingleInstance::Role::Unsafe, 0755},
        {"a file", [&] { return QFile(name).open(QIODevice::WriteOnly); }, SingleInstance::Role::Unsafe, 0},
        {"this user's folder, open to others", [&] { return mkdir(name.toLocal8Bit(), 0777) == 0 && chmod(name.toLocal8Bit(), 0777) == 0; },
         SingleInstance::Role::First, 0700},
        {"nothing yet", [] { return true; }, SingleInstance::Role::First, 0700},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(name.toStdString());
        std::filesystem::remove_all(victim.toStdString());
        // A case that cannot be set up, such as a folder owned by another user without root, is
        // reported with a warning and skipped, not failed.
        if (!c.place()) {
            qWarning("SKIPPED LOUDLY: %s cannot be made here (needs root)", c.what);
            continue;
        }
        {
            // The inner scope destroys the instance, and its lock with it, before the next case
            // removes the folder.
            SingleInstance instance;
            QVERIFY2(instance.Acquire() == c.role, c.what);
        }
        struct stat st {};
        if (c.modeAfter != 0) {
            QVERIFY2(stat(name.toLocal8Bit(), &st) == 0, c.what);
            QVERIFY2((st.st_mode & 07777) == c.modeAfter, c.what);
        }
        // A refused folder gets neither the lock nor the socket, neither under the name nor in the
        // link's target.
        if (c.role == SingleInstance::Role::Unsafe) {
            QVERIFY2(!QFile::exists(victim + "/instance.lock") && !QFile::exists(name + "/instance.lock"), c.what);
            QVERIFY2(!QFile::exists(victim + "/instance.socket") && !QFile::exists(name + "/instance.socket"), c.what);
        }
    }
    // A link swapped in after the check does not move the lock or the socket.
    std::filesystem::remove_all(name.toStdString());
    SingleInstance instance;
    QCOMPARE(instance.Acquire(), SingleInstance::Role::First);
    QVERIFY(QFile::exists(name + "/instance.lock"));
    // The real folder is renamed and a link takes its name. The first instance's LockPath still
    // names an existing file, so it does not resolve through the name, while a new instance is
    // refused and writes nothing into the target.
    QVERIFY(QFile::rename(name, name + ".moved"));
    QVERIFY(mkdir(victim.toLocal8Bit(), 0755) == 0 && symlink(victim.toLocal8Bit(), name.toLocal8Bit()) == 0);
    SingleInstance second;
    QCOMPARE(second.Acquire(), SingleInstance::Role::Unsafe);
    QVERIFY(QFile::exists(instance.LockPath()));
    QVERIFY(!QFile::exists(victim + "/instance.lock"));

    // The environment is restored only when every check above has passed, since a failed check
    // returns early.
    if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    else qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedTmp.isNull()) qunsetenv("TMPDIR");
    else qputenv("TMPDIR", savedTmp);
}

// Connections that never send their line are closed after a moment, and those beyond the
// cap at once; a start that asks properly is still heard.
void ShellTest::idleConnectionsAreClosedAndCapped() {
    TempDir dir;
    const QString folder = QString::fromStdString((dir.path() / "run").string());
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SingleInstance first(folder);
    QCOMPARE(first.Acquire(), SingleInstance::Role::First);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    // Twelve more idle connections than the cap allows, all connected before any of them sends a
    // line.
    constexpr int kIdle = SingleInstance::kMaxConnections + 12;
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    for (int i = 0; i < kIdle; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(first.SocketPath());
        QVERIFY(idle.back()->waitForConnected(2000));
    }
    const auto open = [&] {
        return std::count_if(idle.begin(), idle.end(),
                             [](const auto& s) { return s->state() != QLocalSocket::UnconnectedState; });
    };
    // Within a second, connections beyond the cap are closed and kMaxConnections remain. Within
    // the request timeout plus two seconds, the idle ones are closed as well.
    QTRY_COMPARE_WITH_TIMEOUT(open(), std::ptrdiff_t{SingleInstance::kMaxConnections}, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(open(), std::ptrdiff_t{0}, SingleInstance::kRequestTimeoutMs + 2000);

    // After all that, a proper request from a second instance is still accepted and raises the
    // first.
    SingleInstance second(folder);
    QCOMPARE(second.Acquire(), SingleInstance::Role::Second);
    QVERIFY(second.AskFirstToRaise());
    QTRY_COMPARE(raised.count(), 1);
}

void ShellTest::stopSignalArrivesOnTheEventLoop() {
    StopSignals stopSignals;
    QSignalSpy stop(&stopSignals, &StopSignals::stopRequested);
    // Raising SIGTERM would end the process by default; the test goes on because the StopSignals
    // object handles these signals while it exists. Each arrives as stopRequested carrying the
    // signal's number.
    std::raise(SIGTERM);
    QTRY_COMPARE(stop.count(), 1);
    QCOMPARE(stop[0][0].toInt(), SIGTERM);
    std::raise(SIGINT);
    QTRY_COMPARE(stop.count(), 2);
    std::raise(SIGHUP);  // the terminal closed
    QTRY_COMPARE(stop.count(), 3);
    QCOMPARE(stop[2][0].toInt(), SIGHUP);
}

// Every problem of the layers below reaches the desktop user in Korean, with its folder,
// file or number filled in; the problems come from their real producers where the
// producer can be made to fail here.
void ShellTest::lowerLayersMessagesShowInKorean() {
    TempDir dir;
    const std::string folder = dir.path().string();
    const std::string file = folder + "/Ombrix_DB.mdb";
    Problem held, second, missing;
    // The first Acquire holds the lock. A second Acquire of the same file in this process fails
    // and fills `second`, and a file under a missing folder fills `missing`.
    const auto lock = DatabaseLock::Acquire(file, held);
    QVERIFY(lock);
    QVERIFY(!DatabaseLock::Acquire(file, second));  // the same process holds it: a second copy
    QVERIFY(!DatabaseLock::Acquire(folder + "/no/such/folder/Ombrix_DB.mdb", missing));
    COperationOptions badRange = DefaultOperationOptions();
    badRange.IpRange_begin = "10.0.0.9";
    badRange.IpRange_end = "10.0.0.1";
    // A begin address after the end makes StoredRangeRefusal return a Problem. value_or gives an
    // empty Problem otherwise, and that case's expected parts would then fail.
    const Problem refusal = StoredRangeRefusal(badRange).value_or(Problem());
    const std::string pid = std::to_string(getpid());
    using C = ProblemCode;
    Problem noRange = Problem::Sentence("eth0: no such device");
    // A sentence with a coded Problem appended is shown as the sentence, a newline, then the
    // code's text.
    noRange.Append(Problem(C::NoMonitoredRange, {}));
    struct Case {
        Problem problem;
        QStringList expected;  // parts of the Korean text
    };
    const std::vector<Case> cases = {
        {second, {"다른 Ombrix Viewer(프로세스 " + QString::fromStdString(pid) + ")", QString::fromStdString(folder) + " 폴더"}},
        {missing, {"폴더에 데이터베이스를 만들 수 없습니다", "/no/such/folder"}},
        {Problem(C::LockHeldByOtherProgram, {"/srv/x", "1"}), {"다른 프로그램이", "/srv/x 폴더"}},
        {Problem(C::LockHeldByOtherCopy, {"77", "gate", "site office on db:5432", ""}),
         {"gate 컴퓨터의 프로세스 77", "데이터베이스 site office on db:5432"}},
        {Problem(C::DatabaseNotWritable, {"/srv/x/Ombrix_DB.mdb", "/srv/x"}, Cause::NoPermission),
         {"쓰기 위해 열 수 없습니다", "권한이 없습니다", "/srv/x/Ombrix_DB.mdb"}},
        {Problem(C::StoreNotOpened, {"Ombrix_DB.mdb"}, Cause::DiskFull), {"열 수 없습니다", "디스크가 가득 찼습니다"}},
        {Problem(C::StoreNotWritten, {"Ombrix_DB.mdb", "adding a row failed"}, Cause::DiskFull, "database or disk is full"),
         {"디스크가 가득 차서 데이터베이스 Ombrix_DB.mdb에"}},
        {Problem(C::StoreNotWritten, {"Ombrix_DB.mdb", "changing a row failed"}, Cause::NoPermission,
                 "attempt to write a readonly database"),
         {"기록할 권한이 없습니다"}},
        {refusal, {"저장된 감시 범위", "'10.0.0.9'", "'10.0.0.1'"}},
        {Problem(C::CaptureFileUnreadable, {"/tmp/a b.pcap"}), {"캡처 파일 /tmp/a b.pcap을(를) 읽을 수 없습니다."}},
        {Problem(C::CaptureFileDamaged, {"x.pcap"}, Cause::Other, "truncated record"), {"x.pcap이(가) 손상되어", "truncated record"}},
        {Problem(C::CaptureNeedsCapability, {"lo", "CAP_NET_RAW", "cap_net_raw+ep", "/opt/o"}),
         {"\"lo\"에서 캡처하려면 CAP_NET_RAW 권한이", "sudo setcap cap_net_raw+ep /opt/o"}},
        {Problem(C::DatabaseFolderNotWritable, {"/srv/d", "/srv/d/Ombrix_DB.mdb"}, Cause::NoPermission),
         {"데이터베이스 폴더 /srv/d에 쓸 수 없습니다: 권한이 없습니다"}},
        {Problem(C::StepsNotStored, {"2"}), {"2개 단계가 자료를 저장하지 못했습니다"}},
        {Problem(C::CaptureHelperRefused, {"kim", "ombrixview"}),
         {"사용자 kim은(는) 캡처할 수 있는 'ombrixview' 그룹의", "adduser kim ombrixview"}},
        {noRange, {"eth0: no such device\n감시할 IP 범위를 알 수 없습니다"}},
    };
    // Each case only has to contain every listed part. On failure, the English text and the Korean
    // one are printed side by side.
    for (const Case& c : cases) {
        const QString korean = DesktopMessageText(c.problem);
        for (const QString& part : c.expected) {
            QVERIFY2(korean.contains(part), qPrintable(QString::fromStdString(EnglishText(c.problem)) + " -> " + korean));
        }
    }
    // A sentence of its own stays as it came.
    QCOMPARE(DesktopMessageText(Problem::Sentence("도움말 화일을 찾을 수 없습니다.")), QString("도움말 화일을 찾을 수 없습니다."));
    ScriptedMessageBox box;
    DesktopMessages messages(box);
    // NotifyProblem takes the same text through the message box.
    messages.NotifyProblem(second, "오류");
    QVERIFY(QString::fromStdString(box.shown.back().text).startsWith("다른 Ombrix Viewer"));
}

// The monitor window's list shows every column at the window's default size, within a
// 1366 x 768 screen.
void ShellTest::monitorListFitsAtTheDefaultSize() {
    Shell s;
    StoreOptions();
    // The placement memory object is kept alive for the whole test, so the monitor window opens at
    // the size it applies.
    std::unique_ptr<QObject> memory(RememberWindowPlacements());
    CMainFrame& f = s.Frame();
    QVERIFY(f.Create());
    f.OnCommand(command::kMonitorView);
    CMonitorDlg& m = *f.Monitor();
    QVERIFY(QTest::qWaitForWindowExposed(&m));
    QVERIFY(m.width() <= 1366 && m.height() <= 768);
    auto* list = m.findChild<QTableView*>();
    QVERIFY(list);
    // No column lacks width, and the header fits the viewport, so all columns show without
    // horizontal scrolling.
    QCOMPARE(MissingColumnWidth(*list), 0);
    QVERIFY(list->horizontalHeader()->length() <= list->viewport()->width());
    m.HideWindow();
}

void ShellTest::displayProblemNamesTheDisplay() {
    struct Case {
        const char* platform;
        const char* display;
        const char* wayland;
        // A null `expected` means DisplayProblem must return an empty string.
        const char* expected;  // in the message; null: no problem
    };
    const Case cases[] = {
        {"", ":9999", "", "the X display \":9999\" cannot be opened"},
        {"xcb", "not a display", "", "the X display \"not a display\" cannot be opened"},
        {"", "", "wayland-9999", "the Wayland display \"wayland-9999\" cannot be"},
        {"offscreen", ":9999", "", nullptr},
    };
    const QByteArray saved[] = {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                                qgetenv("XDG_SESSION_TYPE")};
    // Cleared so the session type plays no part; only the three variables each case sets do.
    qunsetenv("XDG_SESSION_TYPE");
    for (const Case& c : cases) {
        qputenv("QT_QPA_PLATFORM", c.platform);
        qputenv("DISPLAY", c.display);
        qputenv("WAYLAND_DISPLAY", c.wayland);
        // The offscreen platform reports no problem, even with a display that cannot be opened.
        // Every reported problem names the display and mentions "--headless".
        const std::string problem = DisplayProblem();
        if (!c.expected) {
            QVERIFY2(problem.empty(), problem.c_str());
            continue;
        }
        QVERIFY2(problem.find(c.expected) != std::string::npos, problem.c_str());
        QVERIFY2(problem.find("--headless") != std::string::npos, problem.c_str());
    }
    // The saved values are put back with qputenv.
    qputenv("QT_QPA_PLATFORM", saved[0]);
    qputenv("DISPLAY", saved[1]);
    qputenv("WAYLAND_DISPLAY", saved[2]);
    qputenv("XDG_SESSION_TYPE", saved[3]);
}

// Builds the application object that the frame, menus, sockets and timers need, then runs every
// test slot.
QTEST_MAIN(ShellTest)
#include "ShellTest.moc"
