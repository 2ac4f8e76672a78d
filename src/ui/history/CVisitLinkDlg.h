#pragma once
// CVisitLinkDlg ("이동"): the web requests recorded for one traffic path of one run, with
// their time, address and count. A click on a "Link URL" cell draws it bold (the cell
// clicked before turns normal again); a double click opens the address in the browser.
//
// Opened modally by the external IP list with the path's source and destination texts and
// run start; a run start before 1901 means no time given: every visit is listed. The list
// fills newest first in batches, so even a year of visits opens at once.
//
// Owns its VisitSite table objects, open during the load on a reader lent for it
// (ReaderLoan.h). Thread: UI thread. `box` must outlive it.

#include <QDialog>
#include <QString>

#include "common/DateTime.h"
#include "store/Tables.h"

namespace ombrix {

class MessageBoxAsker;
class XListCtrl;
namespace history { class BatchLoader; }

class CVisitLinkDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kLinkColumn = 1;

    CVisitLinkDlg(const QString& source, const QString& destination, DateTime begin, MessageBoxAsker& box,
                  QWidget* parent = nullptr);
    ~CVisitLinkDlg() override;

    XListCtrl& List() { return *list_; }
    // The filter of the table read: VisitSite, or VisitSite6 for a path of IPv6 addresses.
    const std::string& Filter() const { return ipv6_ ? visits6_.m_strFilter : visits_.m_strFilter; }
    // Writes the list as it is to a CSV file the user chooses (the list's context menu).
    void ExportList();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnClicked(int row, int column);
    void OnDoubleClicked(int row, int column);

    MessageBoxAsker& box_;
    CRecordset_VisitSite visits_;
    CRecordset_VisitSite6 visits6_;
    bool ipv6_ = false;
    XListCtrl* list_;
    history::BatchLoader* loader_;
    int boldRow_ = -1;
    int boldColumn_ = -1;
};

}  // namespace ombrix
