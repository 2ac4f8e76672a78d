#pragma once
// What the history windows share: store errors shown in a message box, opening a web
// address with the desktop's handler, the batch load of the lists, and the window icon.
//
// Thread: UI thread only.

#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include "ui/history/ReaderLoan.h"

class QTableView;

namespace ombrix {

class MessageBoxAsker;

namespace history {

// Runs `work`; a store error ends it and is shown with the store's text under string 26
// ("오류"), as every window message's handling does. Returns false after an error.
bool RunGuarded(MessageBoxAsker& box, const std::function<void()>& work);

// Opens "http://" followed by `address` with the desktop's handler (the default browser);
// an IPv6 address in it goes in brackets (HttpTarget). Nothing is opened when the result
// is not a valid http address. Returns whether it was
// handed over.
bool OpenHttp(const QString& address);

// The batch load of the log lists: a result is shown newest row first, kBatchRows rows
// per turn; after a full turn with older rows left, the next turn comes kBatchDelayMs
// later and continues with the next older row. The result is walked with one cursor that
// stays where the last turn ended, so rows added to the table during a load never shift
// it: no row is shown twice or left out.
//
// The recordset must stay open and untouched by others while a load runs; Stop ends it.
// A load reads on the loader's Loan (borrowed by the window before Start): the loan is
// returned when the load ends, after its last row (and the `done` it ran), on Stop, or
// on a store error.
class BatchLoader : public QObject {
    Q_OBJECT
public:
    using AddRow = std::function<void()>;  // reads the recordset's current row

    BatchLoader(MessageBoxAsker& box, QObject* parent = nullptr);

    // Starts a load of `rs`'s current (non-empty) result, from its last row; the first
    // turn runs at once. `done`, when given, runs after the last row was added (not after
    // Stop or a store error): a list of two results starts the second from it.
    void Start(CRecordset& rs, AddRow addRow, std::function<void()> done = {});
    // Ends the load and returns the loan.
    void Stop();
    bool Loading() const { return rs_ != nullptr; }
    ReaderLoan& Loan() { return loan_; }
    // Runs the next turn now (the timer calls it; benchmarks time it).
    void Turn();

private:
    // Ends the turns, keeping the loan (a `done` may start the next result on it).
    void Halt();

    MessageBoxAsker& box_;
    ReaderLoan loan_;
    QTimer timer_;
    CRecordset* rs_ = nullptr;
    AddRow addRow_;
    std::function<void()> done_;
};

// Widens `column` of `list` when `text` needs more room than it has (never narrows it): an
// IPv6 address is shown whole beside the dotted IPv4 ones the columns were made for.
void FitColumnToText(QTableView& list, int column, const QString& text);

// The icon of the visited sites list (a globe on a page), painted at run time.
QIcon VisitedSitesIcon();

}  // namespace history
}  // namespace ombrix
