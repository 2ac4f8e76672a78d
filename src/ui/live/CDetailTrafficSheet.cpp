/*
 * Builds the two-page detail sheet, with both pages fed by the same totals and clock. The sheet
 * tracks the active tab so that only the detail page's refresh timer is switched on and off.
 * Closing hides the sheet instead of ending it.
 */
#include "ui/live/CDetailTrafficSheet.h"

#include <QCloseEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "ui/live/CDetailedProtosPage.h"
#include "ui/live/CTFHistogramPage.h"

namespace ombrix {

CDetailTrafficSheet::CDetailTrafficSheet(const QString& caption, RunTotals totals,
                                         const Clock& clock, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("CDetailTrafficSheet"));
    setWindowTitle(caption);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabs"));
    histogramPage_ = new CTFHistogramPage(totals, clock);
    detailPage_ = new CDetailedProtosPage(totals, clock);
    tabs_->addTab(histogramPage_, tr("Traffic Histogram"));
    tabs_->addTab(detailPage_, tr("Detailed Traffic"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    tabs_->setCurrentIndex(0);
    connect(tabs_, &QTabWidget::currentChanged, this, &CDetailTrafficSheet::OnPageChanged);
    // activePage_ starts at -1, so this call records page 0. The detail page's timer stays off
    // until its tab is chosen.
    OnPageChanged(0);
}

void CDetailTrafficSheet::OnPageChanged(int index) {
    if (index == activePage_) return;
    // Only the detail page has a timer to switch.
    if (activePage_ == 1) detailPage_->SetActive(false);
    activePage_ = index;
    if (index == 1) detailPage_->SetActive(true);
}

void CDetailTrafficSheet::closeEvent(QCloseEvent* event) {
    // The close is ignored so the dialog stays alive; reject hides it. QDialog's Escape handling
    // reaches the same reject.
    event->ignore();
    reject();
}

void CDetailTrafficSheet::reject() {
    hide();
    visibleFlag_ = false;
}

}  // namespace ombrix
