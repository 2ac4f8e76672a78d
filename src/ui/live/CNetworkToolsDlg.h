#pragma once
// CNetworkToolsDlg: the network tools window ("네트워크 검사 도구"). Takes a host or domain
// name and runs ping, whois or traceroute on the worker thread of a CToolWorker, listing
// the results. One run at a time: the running tool's button reads "Stop" and the other two
// are disabled; pressing "Stop" ends the run within its grace period (1 s for ping and
// whois, 5 s for traceroute) and the window is idle again at once.
//
// The worker's list writes and its return to idle reach the window through queued calls,
// in the order the worker made them. Closing the window hides it; a run goes on and its rows
// are there when the window is shown again. Destroying it ends the run.
//
// Thread: UI thread. `messages` (the probe engine's notices; may be null) must outlive the
// window; it is called on the UI thread only.

#include <QDialog>

#include <memory>

#include "tools/ToolWorker.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ombrix {

class MessageBoxAsker;

class CNetworkToolsDlg : public QDialog {
    Q_OBJECT
public:
    // `settings.messages` is ignored: the notices go through `messages`.
    explicit CNetworkToolsDlg(MessageBoxAsker* messages, CToolWorker::Settings settings = {},
                              QWidget* parent = nullptr);
    ~CNetworkToolsDlg() override;

    ToolRunMode ActiveMode() const { return activeMode_; }
    QTreeWidget* ResultList() const { return list_; }

    // For the frame's toggle rule: whether the window is currently shown.
    bool Shown() const { return shown_; }
    void SetShown(bool shown) { shown_ = shown; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    class QueuedList;
    class CrossThreadAsker;

    void BuildControls();
    void OnToolButton(ToolRunMode mode);
    void OnIdle(ToolRunMode mode);
    void RestoreIdle(ToolRunMode mode);
    QPushButton* ButtonOf(ToolRunMode mode) const;
    static QString IdleCaption(ToolRunMode mode);

    QLineEdit* hostEdit_ = nullptr;
    QPushButton* pingButton_ = nullptr;
    QPushButton* whoisButton_ = nullptr;
    QPushButton* tracerouteButton_ = nullptr;
    QTreeWidget* list_ = nullptr;
    ToolRunMode activeMode_ = ToolRunMode::None;
    bool shown_ = false;

    // Declared last: the worker goes first, while the list and the asker it writes to live.
    std::unique_ptr<QueuedList> queuedList_;
    std::unique_ptr<CrossThreadAsker> asker_;
    std::unique_ptr<CToolWorker> worker_;
};

}  // namespace ombrix
