/*
 * Lists the recorded web requests, chained through two single-shot timers after the store's
 * look-ups are opened. The first timer builds the day list and arms the second, which runs
 * StartLoad on the placeholder entry and only sets a prompt. Choosing a day filters both visit
 * tables by run start (and by address, when one is set), borrows a reader and hands the IPv4 table
 * to the batch loader. The IPv6 load is passed along as its continuation, so IPv6 rows follow the
 * IPv4 ones. Loading() stays true from construction until the last batch ends.
 */
#include "ui/history/CVisitedSitesDlg.h"

#include <QComboBox>
#include <QResizeEvent>

#include <algorithm>
#include <type_traits>

#include "export/ui/ListExport.h"
#include "store/Filter.h"
#include "ui/core/UiText.h"
#include "ui/history/HistoryRules.h"
#include "ui/history/HistoryWindow.h"
#include "widgets/CListCtrlEx.h"

namespace ombrix {

CVisitedSitesDlg::CVisitedSitesDlg(MessageBoxAsker& box, QWidget* parent) : QDialog(parent), box_(box) {
    setObjectName(QStringLiteral("CVisitedSitesDlg"));
    setWindowTitle(tr("방문 사이트 목록"));
    setWindowIcon(history::VisitedSitesIcon());
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setSizeGripEnabled(true);

    dateCombo_ = new QComboBox(this);
    dateCombo_->setObjectName(QStringLiteral("dateCombo"));
    dateCombo_->setMaxVisibleItems(8);  // a drop-down of about 100 pixels
    list_ = new CListCtrlEx(this);
    list_->setObjectName(QStringLiteral("visitList"));
    // Every column is centred; only the title, width and header sort kind differ.
    auto column = [](const QString& title, int width, HeaderSort sort) {
        ReportColumn c;
        c.title = title;
        c.width = width;
        c.alignment = Qt::AlignCenter;
        c.sort = sort;
        return c;
    };
    // The time, link and count columns sort numerically and the two address columns sort as
    // addresses.
    list_->SetColumns({column(Str(12), 165, HeaderSort::Numeric), column(Str(13), 95, HeaderSort::Address),
                       column(Str(14), 95, HeaderSort::Address), column(Str(15), 360, HeaderSort::Numeric),
                       column(Str(16), 60, HeaderSort::Numeric)});
    list_->SetExtendedStyle(CListCtrlEx::kGridLines | CListCtrlEx::kFullRowSelect);
    loader_ = new history::BatchLoader(box_, this);

    dateListTimer_.setSingleShot(true);
    loadTimer_.setSingleShot(true);
    connect(&dateListTimer_, &QTimer::timeout, this, &CVisitedSitesDlg::BuildDateList);
    connect(&loadTimer_, &QTimer::timeout, this, &CVisitedSitesDlg::StartLoad);
    connect(dateCombo_, &QComboBox::activated, this, &CVisitedSitesDlg::OnDateChosen);
    connect(list_, &CListCtrlEx::cellDoubleClicked, this, &CVisitedSitesDlg::OnDoubleClicked);
    listexport::AddExportMenu(*list_, [this] { ExportList(); });

    // Opening.
    // The look-ups prepare the store; the rows are read on a reader lent per load.
    const bool opened = history::RunGuarded(box_, [&] { queries_.Open(); });
    list_->SetEmptyText(Str(8));
    resize(800, 420);
    // A file that cannot be opened was reported once; the lists stay empty.
    if (opened) dateListTimer_.start(history::kFirstTimerMs);
}

CVisitedSitesDlg::~CVisitedSitesDlg() { loader_->Stop(); }

bool CVisitedSitesDlg::Loading() const {
    // Pending timers count as loading, so the dialog reports a load from the moment it opens,
    // before any query has run.
    return loader_->Loading() || loadTimer_.isActive() || dateListTimer_.isActive();
}

// Timer 0: the days with visits, sorted as text, under the "all" entry and the dashes.
void CVisitedSitesDlg::BuildDateList() {
    // Only the day texts found in the store are sorted; the two fixed entries are added
    // afterwards.
    dateListTimer_.stop();
    QStringList days;
    history::RunGuarded(box_, [&] {
        for (const DateTime& day : queries_.VisitDays(address_.toStdString())) {
            days << QString::fromStdString(history::DateEntryText(day));
        }
    });
    // The sort is by text, and the parts are not zero-padded, so within a year month 10 sorts
    // before month 9.
    std::sort(days.begin(), days.end());
    dateCombo_->addItems(days);
    // Both fixed entries go to index 0, so the final order is the dashes, then the "all" entry,
    // then the days; index 0, the dashes, starts selected.
    dateCombo_->insertItem(0, Str(94));
    dateCombo_->insertItem(0, QString::fromStdString(history::Dashes(history::kDateListDashes)));
    dateCombo_->setCurrentIndex(0);
    loadTimer_.start(history::kFirstTimerMs);
}

void CVisitedSitesDlg::StartLoad() {
    loadTimer_.stop();
    // The previous load is stopped before its rows are removed, so no batch of the old choice
    // lands in the new list.
    loader_->Stop();
    list_->Model().RemoveAllRows();
    // The dashes entry is only a prompt: no query is run and the list shows the prompt text
    // instead.
    if (dateCombo_->currentText() == QString::fromStdString(history::Dashes(history::kDateListDashes))) {
        list_->SetEmptyText(QStringLiteral("[ %1 ]").arg(Str(91)));
        return;
    }
    history::RunGuarded(box_, [&] {
        // The "all" entry gives a null date, and a pre-1901 date counts the same way; both clear
        // the filters so the whole tables are read.
        if (!history::IsSingleRun(date_)) {
            visits_.m_strFilter.clear();
            visits6_.m_strFilter.clear();
        } else {
            // The run start must fall within the chosen local day, from 00:00:00 to 23:59:59
            // inclusive. The visit time itself is not filtered.
            visits_.m_strFilter = "[BeginTime] >= " + FilterDate(history::DayStart(date_)) +
                                  " and [BeginTime] <= " + FilterDate(history::DayEnd(date_));
            visits6_.m_strFilter = visits_.m_strFilter;
            if (!address_.isEmpty()) {
                const std::string a = FilterQuote(address_.toStdString());
                // IPv6 rows also match on HostIP, so the two tables get different address clauses.
                visits_.m_strFilter += " and ([SourceIP]=" + a + " or [DestinationIP]=" + a + ")";
                visits6_.m_strFilter += " and ([HostIP]=" + a + " or [SourceIP]=" + a +
                                        " or [DestinationIP]=" + a + ")";
            }
        }
        loader_->Loan().Borrow({&visits_, &visits6_});  // runs the queries
        // Only when both tables are empty is the no-data text set and nothing started.
        if (visits_.GetRecordCount() == 0 && visits6_.GetRecordCount() == 0) {
            list_->SetEmptyText(Str(1));
            return;
        }
        // Called after the IPv4 batches end, or at once when IPv4 has no rows. An empty IPv6
        // result then starts nothing.
        auto loadIpv6 = [this] {
            if (visits6_.GetRecordCount() != 0)
                loader_->Start(visits6_, [this] { AddVisitRow(visits6_); });
        };
        if (visits_.GetRecordCount() == 0) {
            loadIpv6();
        } else {
            loader_->Start(visits_, [this] { AddVisitRow(visits_); }, loadIpv6);
        }
    });
    // An empty result or a store error ends the load here.
    if (!loader_->Loading()) loader_->Stop();
}

template <class Visits>
void CVisitedSitesDlg::AddVisitRow(const Visits& visits) {
    const QString source = QString::fromStdString(visits.m_SourceIP);
    const QString destination = QString::fromStdString(visits.m_DestinationIP);
    list_->Model().AppendRow({QString::fromStdString(visits.m_VisitTime.Format(DateTime::kListFormat)), source,
                              destination, QString::fromStdString(visits.m_HostName + visits.m_SubAddress),
                              QString::fromStdString(history::CountText(visits.m_AccCount))});
    // Decided at compile time: only IPv6 rows pass their source and destination texts to
    // FitColumnToText.
    if constexpr (std::is_same_v<Visits, CRecordset_VisitSite6>) {
        history::FitColumnToText(*list_, 1, source);
        history::FitColumnToText(*list_, 2, destination);
    }
}

void CVisitedSitesDlg::OnDateChosen(int index) {
    const QString text = dateCombo_->itemText(index);
    // Any text other than the "all" entry goes through ReadEntryDate. A text it cannot read gives
    // a null date, which StartLoad treats like "all".
    date_ = text == Str(94) ? DateTime() : history::ReadEntryDate(text.toStdString());
    StartLoad();
}

void CVisitedSitesDlg::ExportList() {
    using listexport::ColumnForm;
    const listexport::ListTable table =
        listexport::ReadList(list_->Model(), {ColumnForm::DateTime(), ColumnForm::Plain(), ColumnForm::Plain(),
                                              ColumnForm::FromTraffic(), ColumnForm::Number(0, QString())});
    listexport::ExportList(this, box_, table, QStringLiteral("visited-sites.csv"));
}

void CVisitedSitesDlg::OnDoubleClicked(int row, int column) {
    // Only the source, destination and address columns open a page; the time and count columns are
    // ignored.
    if (row < 0 || column < 1 || column > 3) return;
    history::OpenHttp(list_->Model().Cell(row, column));
}

void CVisitedSitesDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QSize client = event->size();
    dateCombo_->setGeometry(2, 2, std::max(0, client.width() - 4), 20);
    // The combo sits 2 pixels from the top and is 20 high, and the list starts below it at
    // kListTop.
    list_->setGeometry(2, kListTop, std::max(0, client.width() - 2), std::max(0, client.height() - kListTop));
}

}  // namespace ombrix
