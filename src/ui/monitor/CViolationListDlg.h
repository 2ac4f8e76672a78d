#pragma once
// CViolationListDlg: the list of policy violations ("정책 위반 로그 목록"). Run modally
// from the tray menu after SetShowAll(true), it lists every ViolationLog row; the main
// monitor window keeps one modeless, hidden instance and calls ShowRunViolations to list
// the violations of the current run (alert method 4). "닫기" closes the modal window and
// hides the monitor window's instance.
//
// Owns its own ViolationLog and Option_IPAlias table objects, opened for each fill on a
// reader of the store lent for it (ui/history/ReaderLoan.h), so that the list never waits
// for the step's writes and a window left open holds no reader. A store error while
// filling (all readers lent included) is shown once through the message box and ends
// that fill.
//
// Thread: UI thread only.

#include <QDialog>
#include <QStringList>

#include <memory>

#include "common/DateTime.h"

class QPushButton;

namespace ombrix {

class CListCtrlEx;
class CRecordset_OptionIPAlias;
class CRecordset_ViolationLog;
class MessageBoxAsker;

class CViolationListDlg : public QDialog {
    Q_OBJECT
public:
    // `messages` must outlive the window.
    CViolationListDlg(MessageBoxAsker& messages, QWidget* parent = nullptr);
    ~CViolationListDlg() override;

    // With true, the window fills itself with every violation when it is opened (exec).
    void SetShowAll(bool all) { showAll_ = all; }
    // Lists the violations of the run that began at `runStart` and shows the window, while
    // monitoring runs and `runStart` is a real date (14 March 1905 or later).
    void ShowRunViolations(DateTime runStart);
    DateTime LastRunStart() const { return runStart_; }

    CListCtrlEx& List() { return *list_; }
    // Writes the list as it is to a CSV file the user chooses (the export button).
    void ExportList();

    // The cells of one list row; public for tests.
    static QStringList RowCells(const std::string& ip, const std::string& alias, int speed,
                                int seconds, int type, DateTime alarmTime);

    int exec() override;

private:
    // Appends a row for every row of the current ViolationLog result.
    void AppendResult();
    std::string AliasOf(const std::string& ip);

    MessageBoxAsker& messages_;
    std::unique_ptr<CRecordset_OptionIPAlias> aliases_;
    std::unique_ptr<CRecordset_ViolationLog> log_;
    CListCtrlEx* list_;
    QPushButton* export_;
    QPushButton* close_;
    bool showAll_ = false;
    DateTime runStart_;
};

}  // namespace ombrix
