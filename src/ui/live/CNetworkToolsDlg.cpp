/*
 * Builds the network tools window and connects it to a CToolWorker. The worker writes its results
 * through QueuedList, which turns each list change into a queued call that runs on the list
 * widget's thread. It raises notices through CrossThreadAsker, which shows them on the UI thread
 * and blocks the worker until they are answered or the window starts closing. A button press
 * records the active mode, marks that button Stop, disables the other two and starts the worker.
 * The worker's idle report, or the Stop press itself, restores the buttons through RestoreIdle,
 * which ignores any mode that is no longer active.
 */
#include "ui/live/CNetworkToolsDlg.h"

#include "ui/core/DesktopMessages.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "common/MessageBox.h"
#include "widgets/CFlatButton.h"
#include "widgets/DialogUnits.h"

namespace ombrix {

// The result list as the worker sees it: every call is queued to the UI thread, where it
// changes the list widget. Calls made by one worker thread arrive in their order.
class CNetworkToolsDlg::QueuedList final : public ombrix::ResultList {
public:
    // The widget is not deleted here; it is a child of the dialog. Every change is posted to the
    // widget's thread and dropped if the widget is gone by the time it runs.
    explicit QueuedList(QTreeWidget* list) : list_(list) {}

    // Besides the rows, this drops every column and header label, so the following InsertColumn
    // calls build the header up from empty.
    void DeleteAll() override {
        Post([](QTreeWidget* l) {
            l->clear();
            l->setColumnCount(0);
            l->setHeaderLabels({});
        });
    }
    // QTreeWidget has no call that inserts one header column, so the whole title list is read
    // back, the new title is inserted, and the count and labels are set again.
    void InsertColumn(int column, const std::string& title) override {
        Post([column, title = QString::fromStdString(title)](QTreeWidget* l) {
            QStringList titles;
            for (int c = 0; c < l->columnCount(); ++c) titles << l->headerItem()->text(c);
            // An out-of-range column is clamped. Example: with titles {Host, RTT}, column 5
            // becomes 2 and gives {Host, RTT, title}; column -1 becomes 0 and puts the title
            // first.
            titles.insert(std::clamp(column, 0, static_cast<int>(titles.size())), title);
            l->setColumnCount(static_cast<int>(titles.size()));
            l->setHeaderLabels(titles);
        });
    }
    void InsertRow(int row, const std::string& text) override {
        Post([row, text = QString::fromStdString(text)](QTreeWidget* l) {
            // The text goes into the first column only. The widget takes ownership of the item on
            // insert, and an out-of-range row is clamped: row 99 in a list of 3 rows inserts at
            // index 3.
            auto* item = new QTreeWidgetItem(QStringList{text});
            l->insertTopLevelItem(std::clamp(row, 0, l->topLevelItemCount()), item);
        });
    }
    void SetCell(int row, int column, const std::string& text) override {
        Post([row, column, text = QString::fromStdString(text)](QTreeWidget* l) {
            // A row that does not exist yet returns null from topLevelItem, and the change is
            // skipped.
            if (QTreeWidgetItem* item = l->topLevelItem(row)) item->setText(column, text);
        });
    }
    void AutoSize() override {
        Post([](QTreeWidget* l) { AutoSizeColumns(l); });
    }

    // Each column as wide as the wider of its contents and its header, with a small gap
    // before the next column.
    static void AutoSizeColumns(QTreeWidget* l) {
        // Example: a column whose contents need 80 px ends up 92 px wide.
        constexpr int kGap = 12;
        // Repaints are suspended while the columns are resized one by one. Afterwards a single
        // viewport update is requested, and only when the list is visible.
        l->setUpdatesEnabled(false);
        for (int c = 0; c < l->columnCount(); ++c) {
            l->resizeColumnToContents(c);
            l->setColumnWidth(c, l->columnWidth(c) + kGap);
        }
        l->setUpdatesEnabled(true);
        if (l->isVisible()) l->viewport()->update();
    }

private:
    template <typename F>
    void Post(F change) {
        // The QPointer is taken at post time and checked when the queued call runs, so a change
        // that arrives after the widget is deleted does nothing. Calls posted from one thread run
        // in the order they were posted.
        QPointer<QTreeWidget> list = list_;
        QMetaObject::invokeMethod(
            list_, [list, change] { if (list) change(list.data()); }, Qt::QueuedConnection);
    }
    QTreeWidget* list_;
};

// The probe engine's notices, shown on the UI thread while the worker waits for them. Once
// the window is closing the worker stops waiting, so that it can be joined.
class CNetworkToolsDlg::CrossThreadAsker final : public MessageBoxAsker {
public:
    // context_ sets the thread on which notices are shown; this dialog passes itself. target_ is
    // the real asker and may be null, and then every call returns false without showing anything.
    CrossThreadAsker(QObject* context, MessageBoxAsker* target)
        : context_(context), target_(target) {}

    // Every later Ask returns false at once. A worker already waiting leaves its loop at its next
    // 50 ms timeout, because the loop rechecks this flag.
    void Close() { closing_.store(true); }

    void Notify(const std::string& text, const std::string& caption) override {
        // The result of a plain notice is always false and is discarded.
        Ask(text, caption, false);
    }
    // Worded here, on the worker's thread (the translation is thread-safe), and shown as text.
    void NotifyProblem(const Problem& problem, const std::string& caption) override {
        Ask(DesktopMessageText(problem).toStdString(), caption, false);
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        // False when there is no target, when the window is closing, or when closing ends the wait
        // before the user has answered.
        return Ask(text, caption, true);
    }

private:
    // Shared through shared_ptr between the waiting worker and the queued call. The call can
    // therefore still write its answer after the worker has given up and returned.
    struct Answer {
        std::mutex mutex;
        std::condition_variable ready;
        bool done = false;
        bool yes = false;
    };

    bool Ask(const std::string& text, const std::string& caption, bool question) {
        if (target_ == nullptr || closing_.load()) return false;
        // On the context's own thread the target is called directly. A queued call could never run
        // there while this same thread blocks waiting for it.
        if (QThread::currentThread() == context_->thread()) {
            return question ? target_->AskYesNo(text, caption)
                            : (target_->Notify(text, caption), false);
        }
        auto answer = std::make_shared<Answer>();
        // The target pointer is copied into the lambda, so the queued call does not read this
        // asker, which may already be destroyed when the call runs.
        MessageBoxAsker* target = target_;
        QMetaObject::invokeMethod(
            context_,
            [answer, target, text, caption, question] {
                bool yes = false;
                if (question) {
                    yes = target->AskYesNo(text, caption);
                } else {
                    target->Notify(text, caption);
                }
                {
                    // done and yes are written under the mutex. A waiter that has just found done
                    // false cannot miss the change between that test and its wait.
                    const std::lock_guard lock(answer->mutex);
                    answer->done = true;
                    answer->yes = yes;
                }
                answer->ready.notify_all();
            },
            Qt::QueuedConnection);
        // The wait uses a timeout rather than waiting for the notification alone, because Close
        // sets closing_ without notifying the condition variable.
        std::unique_lock lock(answer->mutex);
        while (!answer->done && !closing_.load()) {
            answer->ready.wait_for(lock, std::chrono::milliseconds(50));
        }
        // A notice always gives false. A question gives the user's answer only if it arrived
        // before closing stopped the wait.
        return answer->done && answer->yes;
    }

    QObject* context_;
    MessageBoxAsker* target_;
    std::atomic<bool> closing_{false};
};

CNetworkToolsDlg::CNetworkToolsDlg(MessageBoxAsker* messages, CToolWorker::Settings settings,
                                   QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CNetworkToolsDlg"));
    setWindowTitle(tr("네트워크 검사 도구"));
    BuildControls();

    // Created after BuildControls, so that list_ already exists.
    queuedList_ = std::make_unique<QueuedList>(list_);
    asker_ = std::make_unique<CrossThreadAsker>(this, messages);
    // Whatever the caller put in settings.messages is overwritten: the worker only sees the
    // cross-thread asker.
    settings.messages = asker_.get();
    // The list and asker passed here are members declared before worker_, so they are destroyed
    // after the worker. The idle callback may run on the worker's thread; OnIdle handles that.
    worker_ = std::make_unique<CToolWorker>(
        *queuedList_, [this](ToolRunMode mode) { OnIdle(mode); }, std::move(settings));

    // The initial header is set on the widget directly, not through the queue, because
    // construction runs on the UI thread before any run exists.
    list_->setColumnCount(2);
    list_->setHeaderLabels({tr("Host"), tr("RTT")});
    QueuedList::AutoSizeColumns(list_);
}

CNetworkToolsDlg::~CNetworkToolsDlg() {
    // Close first, so that a worker blocked in Ask returns. Then the worker is destroyed here,
    // before the other members and before QDialog deletes the child widgets.
    asker_->Close();
    worker_.reset();
}

void CNetworkToolsDlg::BuildControls() {
    const DialogUnits du(font());
    // All geometry is in dialog units derived from the dialog font, so the fixed 300 × 200-unit
    // window scales with that font.
    setFixedSize(du.Size(300, 200));

    auto* group = new QGroupBox(tr("Ping / Whois / Traceroute"), this);
    group->setGeometry(du.Rect(7, 5, 286, 36));
    auto* label = new QLabel(tr("URL:"), this);
    label->setGeometry(du.Rect(14, 20, 20, 12));

    hostEdit_ = new QLineEdit(this);
    hostEdit_->setObjectName(QStringLiteral("hostEdit"));
    hostEdit_->setGeometry(du.Rect(36, 18, 110, 14));
    label->setBuddy(hostEdit_);

    // Each button passes its own mode to OnToolButton. autoDefault is off so that focusing a tool
    // button does not make it the default; Enter keeps going to the ping button, which is set as
    // default below.
    const auto toolButton = [&](const QString& text, int x, int w, const char* name,
                                ToolRunMode mode) {
        auto* b = new CFlatButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(du.Rect(x, 17, w, 16));
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, mode] { OnToolButton(mode); });
        return b;
    };
    pingButton_ = toolButton(tr("핑(Ping)"), 150, 44, "pingButton", ToolRunMode::Ping);
    whoisButton_ = toolButton(tr("WHOIS?"), 196, 44, "whoisButton", ToolRunMode::Whois);
    tracerouteButton_ =
        toolButton(tr("경로 추적"), 242, 46, "tracerouteButton", ToolRunMode::Traceroute);
    pingButton_->setDefault(true);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("resultList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->header()->setStretchLastSection(false);
    list_->setGeometry(du.Rect(7, 46, 286, 128));

    auto* close = new CFlatButton(tr("닫기(&C)"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setAutoDefault(false);
    close->setGeometry(du.Rect(243, 179, 50, 15));
    // Close calls this class's reject, which only hides the window.
    connect(close, &QPushButton::clicked, this, &CNetworkToolsDlg::reject);
}

// Null for None. Each caller in this file indexes the three tool modes.
QPushButton* CNetworkToolsDlg::ButtonOf(ToolRunMode mode) const {
    switch (mode) {
        case ToolRunMode::Ping:
            return pingButton_;
        case ToolRunMode::Whois:
            return whoisButton_;
        case ToolRunMode::Traceroute:
            return tracerouteButton_;
        case ToolRunMode::None:
            break;
    }
    return nullptr;
}

// The caption a button gets back when its run ends. These differ from the captions set in
// BuildControls, so after its first run the ping button reads Ping instead of 핑(Ping).
QString CNetworkToolsDlg::IdleCaption(ToolRunMode mode) {
    switch (mode) {
        case ToolRunMode::Ping:
            return tr("Ping");
        case ToolRunMode::Whois:
            return tr("WhoIs");
        case ToolRunMode::Traceroute:
            return tr("TraceRoute");
        case ToolRunMode::None:
            break;
    }
    return {};
}

// While idle, a press starts that mode: the host is read now, and the buttons change before Start,
// so a failed Start restores them at once. While running, only the active button is enabled, so
// presses of any other mode do nothing.
void CNetworkToolsDlg::OnToolButton(ToolRunMode mode) {
    if (activeMode_ == ToolRunMode::None) {
        const std::string host = hostEdit_->text().toStdString();
        ButtonOf(mode)->setText(tr("Stop"));
        for (ToolRunMode other : {ToolRunMode::Ping, ToolRunMode::Whois, ToolRunMode::Traceroute})
            if (other != mode) ButtonOf(other)->setEnabled(false);
        // Set before Start, so that an idle report arriving immediately from the worker finds the
        // matching mode in RestoreIdle.
        activeMode_ = mode;
        if (!worker_->Start(mode, host)) RestoreIdle(mode);
    } else if (activeMode_ == mode) {
        worker_->Stop();
        RestoreIdle(mode);  // nothing more when Stop already did it
    }
}

// The worker may call this on its own thread. The queued call has the dialog as context, so it
// runs on the UI thread and is dropped if the dialog is destroyed first.
void CNetworkToolsDlg::OnIdle(ToolRunMode mode) {
    if (QThread::currentThread() == thread()) {
        RestoreIdle(mode);
        return;
    }
    QMetaObject::invokeMethod(this, [this, mode] { RestoreIdle(mode); }, Qt::QueuedConnection);
}

// Example: a ping run is stopped, which resets to None; whois is started; then the worker's late
// idle report for ping arrives. activeMode_ is Whois, so that report changes nothing.
void CNetworkToolsDlg::RestoreIdle(ToolRunMode mode) {
    if (activeMode_ != mode) return;  // already idle, or a later run's state
    activeMode_ = ToolRunMode::None;
    ButtonOf(mode)->setText(IdleCaption(mode));
    for (ToolRunMode m : {ToolRunMode::Ping, ToolRunMode::Whois, ToolRunMode::Traceroute})
        ButtonOf(m)->setEnabled(true);
}

void CNetworkToolsDlg::closeEvent(QCloseEvent* event) {
    // The close is refused and turned into reject, so the window is only hidden and a running tool
    // keeps going.
    event->ignore();
    reject();
}

void CNetworkToolsDlg::reject() {
    // QDialog::reject is not called, so no rejected or finished signal comes from here and no exec
    // loop ends. shown_ is cleared for the frame's toggle rule.
    hide();
    shown_ = false;
}

}  // namespace ombrix
