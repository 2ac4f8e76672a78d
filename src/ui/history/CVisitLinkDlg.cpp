/*
 * Lists the visits of one traffic path, reading VisitSite6 when either address text contains a
 * colon and VisitSite otherwise. The constructor sets the table's filter, borrows a reader through
 * the batch loader and starts appending one row per record. Clicks then work on that list: a
 * single click moves the bold mark and a double click opens the address. The destructor stops the
 * loader.
 */
#include "ui/history/CVisitLinkDlg.h"

#include <QResizeEvent>

#include "export/ui/ListExport.h"
#include "store/Filter.h"
#include "ui/core/UiText.h"
#include "ui/history/HistoryRules.h"
#include "ui/history/HistoryWindow.h"
#include "widgets/DialogUnits.h"
#include "widgets/XListCtrl.h"

namespace ombrix {

CVisitLinkDlg::CVisitLinkDlg(const QString& source, const QString& destination, DateTime begin,
                             MessageBoxAsker& box, QWidget* parent)
    : QDialog(parent), box_(box) {
    setObjectName(QStringLiteral("CVisitLinkDlg"));
    setWindowTitle(tr("이동"));
    setSizeGripEnabled(true);
    // The size is given in dialog units of the current font, so the window grows with larger
    // fonts.
    resize(DialogUnits(font()).Size(330, 101));

    list_ = new XListCtrl(this);
    list_->setObjectName(QStringLiteral("linkList"));
    list_->AddColumn(tr("방문 Time"), 180);
    list_->AddColumn(tr("Link URL"), 335);
    list_->AddColumn(tr("Count"), 50);
    loader_ = new history::BatchLoader(box_, this);
    connect(list_, &XListCtrl::cellClicked, this, &CVisitLinkDlg::OnClicked);
    connect(list_, &XListCtrl::cellDoubleClicked, this, &CVisitLinkDlg::OnDoubleClicked);
    listexport::AddExportMenu(*list_, [this] { ExportList(); });

    // An IPv6 path's visits are in VisitSite6, under the same columns.
    ipv6_ = source.contains(QLatin1Char(':')) || destination.contains(QLatin1Char(':'));
    // A generic lambda, so the same filter and load steps serve both table types, whose columns
    // have the same names.
    auto load = [&](auto& visits) {
        // A null or pre-1901 start leaves the filter as it is, so every visit in the table is
        // read.
        if (history::IsSingleRun(begin)) {
            visits.m_strFilter = "[BeginTime]=" + FilterDate(begin);
            // With both address texts empty, only the run start filters the rows.
            if (!source.isEmpty() || !destination.isEmpty()) {
                visits.m_strFilter += " and [SourceIP]=" + FilterQuote(source.toStdString()) +
                                      " and [DestinationIP]=" + FilterQuote(destination.toStdString());
            }
        }
        history::RunGuarded(box_, [&] {
            loader_->Loan().Borrow({&visits});  // runs the query
            // No records means Start is never called; the loader is then stopped just below.
            if (visits.GetRecordCount() == 0) return;
            // The callback reads the table's current record, so it appends the row the loader has
            // just moved to.
            loader_->Start(visits, [this, &visits] {
                list_->AppendRow({QString::fromStdString(visits.m_VisitTime.Format(DateTime::kListFormat)),
                                  QString::fromStdString(visits.m_HostName + visits.m_SubAddress),
                                  QString::number(visits.m_AccCount)});
            });
        });
        // An empty result or a store error ends the load here.
        if (!loader_->Loading()) loader_->Stop();
    };
    if (ipv6_) load(visits6_);
    else load(visits_);
}

CVisitLinkDlg::~CVisitLinkDlg() { loader_->Stop(); }

void CVisitLinkDlg::OnClicked(int row, int column) {
    if (column != kLinkColumn || row < 0) return;
    // Removes the bold from the cell clicked before, so at most one link cell is bold; -1 means
    // none yet.
    if (boldRow_ >= 0) list_->SetCellBold(boldRow_, boldColumn_, false);
    list_->SetCellBold(row, column, true);
    boldRow_ = row;
    boldColumn_ = column;
}

void CVisitLinkDlg::ExportList() {
    using listexport::ColumnForm;
    const listexport::ListTable table = listexport::ReadList(
        list_->Model(), {ColumnForm::DateTime(), ColumnForm::FromTraffic(), ColumnForm::Number(0, QString())});
    listexport::ExportList(this, box_, table, QStringLiteral("visited-links.csv"));
}

void CVisitLinkDlg::OnDoubleClicked(int row, int column) {
    if (column != kLinkColumn || row < 0) return;
    history::OpenHttp(list_->ItemText(row, column));
}

void CVisitLinkDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The list fills the client area with a 2-pixel margin, clamped at zero for tiny sizes.
    list_->setGeometry(2, 2, std::max(0, event->size().width() - 2), std::max(0, event->size().height() - 2));
}

}  // namespace ombrix
