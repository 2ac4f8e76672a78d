#pragma once
// CTimedNoticeDlg: a caption-less notice with one centred text that closes itself. The
// caller runs it modally (exec); it returns QDialog::Accepted once its time has passed.
// The event loop keeps running meanwhile, so the caller's other timers go on firing.
//
// Thread: UI thread only.

#include <QDialog>
#include <QString>

class QLabel;
class QTimer;

namespace ombrix {

class CTimedNoticeDlg : public QDialog {
    Q_OBJECT
public:
    CTimedNoticeDlg(const QString& text, int milliseconds, QWidget* parent = nullptr);

    QString Text() const;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override {}  // no button, no Esc: only the time ends it

private:
    QLabel* text_;
    QTimer* timer_;
    int milliseconds_;
};

}  // namespace ombrix
