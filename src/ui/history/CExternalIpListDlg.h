#pragma once
// CExternalIpListDlg ("패킷별 외부 IP 목록"): the traffic paths of a monitoring run (or of
// all runs) with the number of web requests made on each, newest first, loaded in batches.
//
// The shell opens it modally with no address and all runs; the main monitor window with a
// host's address and the current run start (SetSelection before showing). The run list
// comes from the distinct run starts of TrafficPath, newest first.
//
// Owns its TrafficStatistic, TrafficPath and VisitSite table objects; they are open only
// during a load, on a reader of the store lent for it (ReaderLoan.h).
// Thread: UI thread. `box` must outlive the window.

#include <QDialog>
#include <QString>
#include <QTimer>

#include <functional>

#include "common/Clock.h"
#include "common/DateTime.h"
#include "store/HistoryQueries.h"
#include "store/Tables.h"

class QComboBox;
class QPushButton;

namespace ombrix {

class MessageBoxAsker;
class XListCtrl;
namespace history { class BatchLoader; }

class CExternalIpListDlg : public QDialog {
    Q_OBJECT
public:
    enum Column { kSource = 0, kDestinationSite = 1, kBytes = 2, kVisits = 3, kDestinationIp = 4 };

    // `clock` gives the end of a run that has no statistics row yet; it must outlive the window.
    explicit CExternalIpListDlg(MessageBoxAsker& box, QWidget* parent = nullptr,
                                const Clock& clock = SystemClock::Instance());
    ~CExternalIpListDlg() override;

    // The address to list (empty: every path) and the run start (before 1901: all runs).
    void SetSelection(const QString& address, DateTime runStart);

    // Opens the visited-links list of a path; by default modally over this window.
    using LinkOpener = std::function<void(const QString& source, const QString& destination, DateTime begin)>;
    void SetLinkOpener(LinkOpener opener) { linkOpener_ = std::move(opener); }

    XListCtrl& List() { return *list_; }
    DateTime SelectedRunStart() const { return runStart_; }
    bool Loading() const;
    // Writes the list as it is to a CSV file the user chooses (the export button).
    void ExportList();

private:
    void BuildRunList();
    void StartLoad();
    void AddPathRow();
    // A row of TrafficPath6 (the IPv6 paths, listed after the IPv4 ones).
    void AddPath6Row();
    void OnRunChosen(int index);
    void OnClicked(int row, int column);
    void OnDoubleClicked(int row, int column);
    bool InMonitoredRange(const std::string& address) const;

    MessageBoxAsker& box_;
    CRecordset_TrafficStatistic stats_;
    CRecordset_TrafficPath paths_;
    CRecordset_VisitSite visits_;
    CRecordset_TrafficPath6 paths6_;
    CRecordset_VisitSite6 visits6_;
    CHistoryQueries queries_;
    QString address_;
    DateTime runStart_;
    QTimer runListTimer_;  // timer 2
    QTimer loadTimer_;     // timer 1's first turn
    history::BatchLoader* loader_;
    const Clock* clock_;
    LinkOpener linkOpener_;

    QComboBox* runCombo_;
    XListCtrl* list_;
    QPushButton* byTraffic_;
    QPushButton* byVisits_;
    QPushButton* export_;
    QPushButton* close_;
};

}  // namespace ombrix
