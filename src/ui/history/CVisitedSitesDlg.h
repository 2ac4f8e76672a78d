#pragma once
// CVisitedSitesDlg ("방문 사이트 목록"): the recorded web requests of one day (or of all
// days), newest first, loaded in batches; resizable. The date list comes from the distinct
// days of VisitSite, kept sorted as text.
//
// Opened modally by the shell. Owns its VisitSite table objects; they are open only
// during a load, on a reader of the store lent for it (ReaderLoan.h).
// Thread: UI thread. `box` must outlive the window.

#include <QDialog>
#include <QString>
#include <QTimer>

#include "common/DateTime.h"
#include "store/HistoryQueries.h"
#include "store/Tables.h"

class QComboBox;

namespace ombrix {

class MessageBoxAsker;
class CListCtrlEx;
namespace history { class BatchLoader; }

class CVisitedSitesDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kListTop = 24;

    explicit CVisitedSitesDlg(MessageBoxAsker& box, QWidget* parent = nullptr);
    ~CVisitedSitesDlg() override;

    CListCtrlEx& List() { return *list_; }
    DateTime SelectedDate() const { return date_; }
    bool Loading() const;
    // Writes the list as it is to a CSV file the user chooses (the list's context menu).
    void ExportList();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildDateList();
    void StartLoad();
    // A row of VisitSite, or of VisitSite6 (the IPv6 visits, listed after the IPv4 ones).
    template <class Visits>
    void AddVisitRow(const Visits& visits);
    void OnDateChosen(int index);
    void OnDoubleClicked(int row, int column);

    MessageBoxAsker& box_;
    CRecordset_VisitSite visits_;
    CRecordset_VisitSite6 visits6_;
    CHistoryQueries queries_;
    QString address_;  // always empty in this program
    DateTime date_;
    QTimer dateListTimer_;  // timer 0
    QTimer loadTimer_;      // timer 1's first turn
    history::BatchLoader* loader_;

    QComboBox* dateCombo_;
    CListCtrlEx* list_;
};

}  // namespace ombrix
