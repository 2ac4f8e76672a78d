#pragma once
// CViolationAlertDlg: the caption-less window that announces a policy violation. It is
// created once, hidden, by the main monitor window and lives as long as that window;
// ShowAlert shows it with a message, an optional countdown after which it hides itself and
// an optional beep; "확인(&Y)" or a close request hides it again.
//
// A new alert while the window is shown replaces the text; a countdown above 0 restarts
// the countdown, a countdown of 0 leaves the window up until it is confirmed. The hosts of
// one check come in one alert: one host's message on the line, or for several the count on
// the line and each host's message in a list under it.
//
// Thread: UI thread only.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace ombrix {

class CViolationAlertDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;

    explicit CViolationAlertDlg(QWidget* parent = nullptr);

    void ShowAlert(const QString& message, int countdownSeconds, bool beep);
    // The messages of the hosts of one check (at least one).
    void ShowAlerts(const QStringList& messages, int countdownSeconds, bool beep);
    void HideAlert();

    // One tick of the countdown timer; public so tests drive the countdown second by second.
    void Tick();

    // What a beep does: the desktop's bell by default.
    void SetBeeper(std::function<void()> beeper) { beeper_ = std::move(beeper); }

    QString Message() const;
    // The hosts' messages in the list; empty while one message is shown.
    QStringList ListedMessages() const;
    int Countdown() const { return countdown_; }
    bool CountdownRunning() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FitWidthTo(int textWidth);
    void ShowList(const QStringList& messages);

    static constexpr int kListedRowsShown = 8;  // more scroll
    static constexpr int kListRowPadding = 12;  // pixels a list row takes beside its text

    QFrame* edge_ = nullptr;
    QLabel* label_ = nullptr;
    QLineEdit* message_;
    QListWidget* hosts_;
    QPushButton* confirm_;
    QTimer* timer_;
    int countdown_ = 0;
    std::function<void()> beeper_;
};

}  // namespace ombrix
