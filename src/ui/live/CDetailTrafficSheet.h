#pragma once
// CDetailTrafficSheet: the detailed traffic sheet, a modeless tabbed window with the
// "Traffic Histogram" page (CTFHistogramPage) first and the "Detailed Traffic" page
// (CDetailedProtosPage) second. It always opens on the histogram page; hidden and shown
// again it keeps the page that was active. Its close box hides it and clears its visible
// flag; it is destroyed only when the program exits.
//
// Thread: UI thread. `totals` and `clock` must outlive the sheet, which owns its pages.

#include <QDialog>

#include "ui/live/RunTotals.h"

class QTabWidget;

namespace ombrix {

class CDetailedProtosPage;
class CTFHistogramPage;
class Clock;

class CDetailTrafficSheet : public QDialog {
    Q_OBJECT
public:
    CDetailTrafficSheet(const QString& caption, RunTotals totals, const Clock& clock,
                        QWidget* parent = nullptr);

    CTFHistogramPage* HistogramPage() const { return histogramPage_; }
    CDetailedProtosPage* DetailPage() const { return detailPage_; }
    QTabWidget* Tabs() const { return tabs_; }

    // For the frame's toggle rule: set while the frame keeps it shown.
    bool VisibleFlag() const { return visibleFlag_; }
    void SetVisibleFlag(bool visible) { visibleFlag_ = visible; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnPageChanged(int index);

    QTabWidget* tabs_ = nullptr;
    CTFHistogramPage* histogramPage_ = nullptr;
    CDetailedProtosPage* detailPage_ = nullptr;
    int activePage_ = -1;
    bool visibleFlag_ = false;
};

}  // namespace ombrix
