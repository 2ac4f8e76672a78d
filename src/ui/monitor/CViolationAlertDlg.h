#pragma once
// CViolationAlertDlg: the caption-less window that announces a policy violation. It is
// created once, hidden, by the main monitor window and lives as long as that window;
// ShowAlert shows it with a message, an optional countdown after which it hides itself and
// an optional beep; "확인(&Y)" or a close request hides it again.
//
// A new alert while the window is shown replaces the text; a countdown above 0 restarts
// the countdown, a countdown of 0 leaves the window up until it is confirmed.
//
// Thread: UI thread only.

#include <QDialog>
#include <QString>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ombrix {

class CViolationAlertDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;

    explicit CViolationAlertDlg(QWidget* parent = nullptr);

    void ShowAlert(const QString& message, int countdownSeconds, bool beep);
    void HideAlert();

    // One tick of the countdown timer; public so tests drive the countdown second by second.
    void Tick();

    // What a beep does: the desktop's bell by default.
    void SetBeeper(std::function<void()> beeper) { beeper_ = std::move(beeper); }

    QString Message() const;
    int Countdown() const { return countdown_; }
    bool CountdownRunning() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void FitWidthTo(const QString& message);

    QFrame* edge_ = nullptr;
    QLabel* label_ = nullptr;
    QLineEdit* message_;
    QPushButton* confirm_;
    QTimer* timer_;
    int countdown_ = 0;
    std::function<void()> beeper_;
};

}  // namespace ombrix
