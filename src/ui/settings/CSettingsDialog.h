#pragma once
// The frame that the settings dialogs share: the modal dialog with its three flat buttons
// along the bottom ("기본값(&D)", the store button, the close button, which is the
// default button so Enter presses it), the closing sequence on the close button and the
// close box, Esc ending the dialog with cancel at once, and store errors shown in a
// message box instead of escaping the event loop.
//
// Thread: UI thread. The MessageBoxAsker must outlive the dialog.

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace ombrix {

class CFlatButton;
class CRecordset_OptionOperation;
class MessageBoxAsker;

class CSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Caption and the texts of the store and close buttons (they differ per dialog).
    CSettingsDialog(QWidget* parent, MessageBoxAsker& messages, const QString& title,
                    const QString& storeText, const QString& closeText);

    // True while a change waits to be stored.
    bool Changed() const { return changed_; }

protected:
    // The closing sequence; ends the dialog with done() when it should end.
    virtual void RunClose() = 0;
    virtual void RunStore() = 0;
    virtual void RunDefaults() = 0;

    // Sets the changed flag and enables the store button.
    void MarkChanged();
    // Clears the changed flag and disables the store button.
    void ClearChanged();

    // Runs `work`; a store error ends it and is shown (caption "오류").
    void Guarded(const std::function<void()>& work);
    // After a store: while monitoring runs, says that the change applies from the next run.
    void NotifyNextRun(int captionId);
    // Questions and notices in the dialog's texts.
    bool Ask(const QString& text, int captionId);
    void Notify(const QString& text, int captionId);

    void closeEvent(QCloseEvent* event) override;

    // The dialog's content goes above the buttons.
    QVBoxLayout* Body() const { return body_; }
    MessageBoxAsker& Messages() const { return messages_; }

private:
    MessageBoxAsker& messages_;
    QVBoxLayout* body_ = nullptr;
    CFlatButton* defaults_ = nullptr;
    CFlatButton* store_ = nullptr;
    CFlatButton* close_ = nullptr;
    bool changed_ = false;
};

// Requeries `table` without a filter; true when it holds a row (then it is on the first).
bool QueryOptionRow(CRecordset_OptionOperation& table);
// Starts the edit of the one row of `table`, or a new row when it has none; Update stores it.
void EditOptionRow(CRecordset_OptionOperation& table);

// A stored position as a list selection: -1 (none) when the list has no such entry.
int ListPosition(const QComboBox& list, int position);

// The designed explanation lines of a group, one label line each.
QLabel* ExplanationLabel(const QStringList& lines, QWidget* parent);

}  // namespace ombrix
