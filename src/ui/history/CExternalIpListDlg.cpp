/*
 * Lists the traffic paths of one run or of all runs, optionally narrowed to one address, with the
 * web requests counted on each. Two single-shot timers chain the opening: the constructor prepares
 * the store, BuildRunList fills the run combo, and StartLoad reads TrafficPath rows and then
 * TrafficPath6 rows through the batch loader. AddPathRow or AddPath6Row fills each row with a
 * VisitSite look-up on the same lent reader. Choosing another run restarts the load; double-clicks
 * open an address in the browser or the visited-links list.
 */
#include "ui/history/CExternalIpListDlg.h"

#include <QComboBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "common/Ipv4.h"
#include "export/ui/ListExport.h"
#include "store/Filter.h"
#include "store/Options.h"
#include "ui/core/UiText.h"
#include "ui/history/CVisitLinkDlg.h"
#include "ui/history/HistoryRules.h"
#include "ui/history/HistoryWindow.h"
#include "ui/history/ReaderLoan.h"
#include "widgets/CFlatButton.h"
#include "widgets/ListColumnSorter.h"
#include "widgets/XListCtrl.h"

namespace ombrix {
namespace {

// An address the browser may be sent to: dotted IPv4 (not the broadcast) or IPv6.
bool IsAddress(const QString& text) {
    const std::string address = text.toStdString();
    return history::PassesDottedTest(address) || history::IsIpv6Address(address);
}

}  // namespace

CExternalIpListDlg::CExternalIpListDlg(MessageBoxAsker& box, QWidget* parent, const Clock& clock)
    : QDialog(parent), box_(box), clock_(&clock) {
    setObjectName(QStringLiteral("CExternalIpListDlg"));
    setWindowTitle(tr("패킷별 외부 IP 목록"));

    runCombo_ = new QComboBox(this);
    runCombo_->setObjectName(QStringLiteral("runCombo"));
    list_ = new XListCtrl(this);
    list_->setObjectName(QStringLiteral("pathList"));
    list_->AddColumn(tr("Source Site"), 120);
    list_->AddColumn(tr("Destination Site"), 120);
    list_->AddColumn(Str(43), 95);
    list_->AddColumn(Str(16), 60);
    // The last column holds the destination IP that double-clicks read; the site column starts as
    // that IP and is replaced by a host name when one is found.
    list_->AddColumn(tr("Destination IP"), 1);
    byTraffic_ = new CFlatButton(tr("트래픽순 정렬"), this);
    byTraffic_->setObjectName(QStringLiteral("sortByTraffic"));
    byVisits_ = new CFlatButton(tr("방문Count순 정렬"), this);
    byVisits_->setObjectName(QStringLiteral("sortByVisits"));
    export_ = new CFlatButton(listexport::ExportLabel(), this);
    export_->setObjectName(QStringLiteral("exportButton"));
    close_ = new CFlatButton(tr("닫기(&C)"), this);
    close_->setObjectName(QStringLiteral("closeButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(byTraffic_);
    buttons->addWidget(byVisits_);
    buttons->addWidget(export_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(runCombo_);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    resize(430, 420);

    loader_ = new history::BatchLoader(box_, this);
    // Both timers are single shots: each step starts the next, and Loading counts them as pending
    // work.
    runListTimer_.setSingleShot(true);
    loadTimer_.setSingleShot(true);
    connect(&runListTimer_, &QTimer::timeout, this, &CExternalIpListDlg::BuildRunList);
    connect(&loadTimer_, &QTimer::timeout, this, &CExternalIpListDlg::StartLoad);
    connect(runCombo_, &QComboBox::activated, this, &CExternalIpListDlg::OnRunChosen);
    connect(export_, &QPushButton::clicked, this, &CExternalIpListDlg::ExportList);
    connect(list_, &XListCtrl::cellClicked, this, &CExternalIpListDlg::OnClicked);
    connect(list_, &XListCtrl::cellDoubleClicked, this, &CExternalIpListDlg::OnDoubleClicked);
    // Largest first; "---" counts as 0.
    auto sortBy = [this](int column) {
        ListColumnSorter(list_->Model(), column, ListColumnSorter::Mode::Numeric)
            .Sort(false, ListColumnSorter::kNumericKeys);
    };
    connect(byTraffic_, &QPushButton::clicked, this, [sortBy] { sortBy(kBytes); });
    connect(byVisits_, &QPushButton::clicked, this, [sortBy] { sortBy(kVisits); });
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    // The default opener blocks in exec() until the links dialog closes; SetLinkOpener replaces
    // it.
    linkOpener_ = [this](const QString& source, const QString& destination, DateTime begin) {
        CVisitLinkDlg links(source, destination, begin, box_, this);
        links.exec();
    };

    // Opening.
    // The look-ups prepare the store; the rows are read on a reader lent per load.
    const bool opened = history::RunGuarded(box_, [&] { queries_.Open(); });
    list_->SetEmptyText(Str(40));
    // A file that cannot be opened was reported once; the lists stay empty.
    if (opened) runListTimer_.start(history::kFirstTimerMs);
}

// The loader is a child that the QObject base deletes only after the record sets have been
// destroyed, so its batches are stopped here first.
CExternalIpListDlg::~CExternalIpListDlg() { loader_->Stop(); }

void CExternalIpListDlg::SetSelection(const QString& address, DateTime runStart) {
    address_ = address;
    runStart_ = runStart;
}

// True from construction until the last batch ends: a pending timer counts as loading too.
bool CExternalIpListDlg::Loading() const { return loader_->Loading() || loadTimer_.isActive() || runListTimer_.isActive(); }

// Timer 2: the runs of the address (or of every path), newest first, each with its end:
// the EndTime of the run's last statistics row, or now when it has none.
void CExternalIpListDlg::BuildRunList() {
    runListTimer_.stop();
    bool anyRun = false;
    history::RunGuarded(box_, [&] {
        const std::vector<DateTime> starts = queries_.RunStarts(address_.toStdString());
        if (starts.empty()) return;
        history::ReaderLoan loan;
        loan.Borrow({&stats_});
        for (const DateTime& begin : starts) {
            anyRun = true;
            // Each run start is requeried on its own; when it has rows, MoveLast reaches the last
            // statistics row, whose EndTime ends the entry.
            stats_.m_strFilter = "[BeginTime]=" + FilterDate(begin);
            stats_.Requery();
            DateTime end = clock_->NowDateTime();
            if (stats_.GetRecordCount() != 0) {
                stats_.MoveLast();
                end = stats_.m_EndTime;
            }
            runCombo_->addItem(QString::fromStdString(history::RunEntryText(begin, end)));
        }
    });
    // Without any path the list stays empty and nothing is selected.
    if (anyRun && address_.isEmpty()) {
        // Inserted in this order, the dashes entry ends at index 0 and the Str(93) entry at index
        // 1, so the selection below shows dashes and StartLoad loads nothing until a run is
        // chosen.
        runCombo_->insertItem(0, Str(93));
        runCombo_->insertItem(0, QString::fromStdString(history::Dashes(history::kRunListDashes)));
    }
    if (runCombo_->count() > 0) runCombo_->setCurrentIndex(0);
    // With an address, index 0 is the newest run; runStart_ stays as SetSelection gave it, since
    // only OnRunChosen reads the combo.
    loadTimer_.start(history::kFirstTimerMs);
}

// A fresh load with the selected run start and the address.
void CExternalIpListDlg::StartLoad() {
    loadTimer_.stop();
    // Any running load is stopped and its rows cleared before the new filters are set.
    loader_->Stop();
    list_->DeleteAllItems();
    // The dashes entry selects no run: only the empty-list text changes and no query runs.
    if (runCombo_->currentText() == QString::fromStdString(history::Dashes(history::kRunListDashes))) {
        list_->SetEmptyText(Str(91));
        return;
    }
    history::RunGuarded(box_, [&] {
        const std::string a = FilterQuote(address_.toStdString());
        // All runs read the whole tables. A single run with an address keeps IPv4 paths with the
        // address at either end, and IPv6 paths also when HostIP is it. A single run without an
        // address keeps every path of that run.
        if (!history::IsSingleRun(runStart_)) {
            paths_.m_strFilter.clear();
            paths6_.m_strFilter.clear();
        } else if (!address_.isEmpty()) {
            paths_.m_strFilter = "[BeginTime]=" + FilterDate(runStart_) + " and ([SourceIP]=" + a +
                                 " or [DestinationIP]=" + a + ")";
            // The IPv6 paths of a host: those counted for it, or with the address itself.
            paths6_.m_strFilter = "[BeginTime]=" + FilterDate(runStart_) + " and ([HostIP]=" + a +
                                  " or [SourceIP]=" + a + " or [DestinationIP]=" + a + ")";
        } else {
            paths_.m_strFilter = "[BeginTime]=" + FilterDate(runStart_);
            paths6_.m_strFilter = paths_.m_strFilter;
        }
        // Opening runs the queries; the visits are looked up per path on the same reader.
        loader_->Loan().Borrow({&paths_, &paths6_, &visits_, &visits6_});
        if (paths_.GetRecordCount() == 0 && paths6_.GetRecordCount() == 0) {
            list_->SetEmptyText(Str(1));
            return;
        }
        // loadIpv6 is handed to Start as the step after the IPv4 rows, so IPv6 rows always follow
        // them; without IPv4 rows it runs at once.
        auto loadIpv6 = [this] {
            if (paths6_.GetRecordCount() != 0) loader_->Start(paths6_, [this] { AddPath6Row(); });
        };
        if (paths_.GetRecordCount() == 0) {
            loadIpv6();
        } else {
            loader_->Start(paths_, [this] { AddPathRow(); }, loadIpv6);
        }
    });
    // An empty result or a store error ends the load here.
    if (!loader_->Loading()) loader_->Stop();
}

bool CExternalIpListDlg::InMonitoredRange(const std::string& address) const {
    const auto a = ipv4::ParseDotted(address);
    const auto begin = ipv4::ParseDotted(OperationOptions.IpRange_begin);
    const auto end = ipv4::ParseDotted(OperationOptions.IpRange_end);
    return a && begin && end && *begin <= *a && *a <= *end;
}

void CExternalIpListDlg::AddPathRow() {
    const QString destination = QString::fromStdString(paths_.m_DestinationIP);
    const int row = list_->AppendRow({QString::fromStdString(paths_.m_SourceIP), destination,
                                      QString::number(paths_.m_AccBytes), QString(), destination});
    int64_t requests = 0;
    std::string hostName;
    auto firstHostName = [&] {
        if (hostName.empty() && !visits_.m_HostName.empty()) hostName = visits_.m_HostName;
    };
    // For one run, requests are summed over every matching visit row, and only for a source inside
    // the monitored range; other sources keep 0.
    if (history::IsSingleRun(runStart_)) {
        if (!paths_.m_SourceIP.empty() && InMonitoredRange(paths_.m_SourceIP)) {
            visits_.m_strFilter = "[BeginTime]=" + FilterDate(runStart_) + " and [SourceIP]=" +
                                  FilterQuote(paths_.m_SourceIP) + " and [DestinationIP]=" +
                                  FilterQuote(paths_.m_DestinationIP);
            visits_.Requery();
            for (; !visits_.IsEOF(); visits_.MoveNext()) {
                firstHostName();
                requests += visits_.m_AccCount;
            }
        }
    } else {
        // Across all runs only a host name is sought, by destination alone, stopping at the first
        // non-empty one; requests stays 0.
        visits_.m_strFilter = "[DestinationIP]=" + FilterQuote(paths_.m_DestinationIP);
        visits_.Requery();
        for (; !visits_.IsEOF() && hostName.empty(); visits_.MoveNext()) firstHostName();
    }
    if (!hostName.empty()) list_->SetItemText(row, kDestinationSite, QString::fromStdString(hostName));
    // The count is written even when 0, and OnDoubleClicked reads it back to choose between the
    // browser and the links list.
    list_->SetItemText(row, kVisits, QString::fromStdString(history::CountText(requests)));
}

void CExternalIpListDlg::AddPath6Row() {
    const QString destination = QString::fromStdString(paths6_.m_DestinationIP);
    const QString source = QString::fromStdString(paths6_.m_SourceIP);
    const int row = list_->AppendRow({source, destination, QString::number(paths6_.m_AccBytes), QString(),
                                      destination});
    // The source and site columns are widened to fit these texts, which for IPv6 can exceed the
    // initial 120 pixels.
    history::FitColumnToText(*list_, kSource, source);
    history::FitColumnToText(*list_, kDestinationSite, destination);
    int64_t requests = 0;
    std::string hostName;
    auto firstHostName = [&] {
        if (hostName.empty() && !visits6_.m_HostName.empty()) hostName = visits6_.m_HostName;
    };
    // Visits are recorded for hosts' uploads only: a path counted for no host has none.
    if (history::IsSingleRun(runStart_)) {
        if (!paths6_.m_HostIP.empty()) {
            visits6_.m_strFilter = "[BeginTime]=" + FilterDate(runStart_) + " and [SourceIP]=" +
                                   FilterQuote(paths6_.m_SourceIP) + " and [DestinationIP]=" +
                                   FilterQuote(paths6_.m_DestinationIP);
            visits6_.Requery();
            for (; !visits6_.IsEOF(); visits6_.MoveNext()) {
                firstHostName();
                requests += visits6_.m_AccCount;
            }
        }
    } else {
        visits6_.m_strFilter = "[DestinationIP]=" + FilterQuote(paths6_.m_DestinationIP);
        visits6_.Requery();
        for (; !visits6_.IsEOF() && hostName.empty(); visits6_.MoveNext()) firstHostName();
    }
    if (!hostName.empty()) list_->SetItemText(row, kDestinationSite, QString::fromStdString(hostName));
    list_->SetItemText(row, kVisits, QString::fromStdString(history::CountText(requests)));
}

void CExternalIpListDlg::OnRunChosen(int index) {
    const QString text = runCombo_->itemText(index);
    // The Str(93) entry means all runs and gives a null DateTime; other entries are read back from
    // their text. StartLoad's text check catches the dashes entry, whatever date it reads as.
    runStart_ = text == Str(93) ? DateTime() : history::ReadEntryDate(text.toStdString());
    StartLoad();
}

void CExternalIpListDlg::OnClicked(int row, int column) {
    if (row < 0 || (column != kSource && column != kDestinationSite)) return;
    // The highlight moves with its row when the list is sorted: look for it.
    for (int r = 0; r < list_->ItemCount(); ++r) {
        for (int c : {kSource, kDestinationSite}) list_->SetCellHighlighted(r, c, false);
    }
    list_->SetCellHighlighted(row, column, true);
}

void CExternalIpListDlg::ExportList() {
    using listexport::ColumnForm;
    // One form per column, in column order: source, site, bytes, visits and destination IP.
    const listexport::ListTable table =
        listexport::ReadList(list_->Model(), {ColumnForm::Plain(), ColumnForm::FromTraffic(),
                                              ColumnForm::Number(0, QStringLiteral("bytes")),
                                              ColumnForm::Number(0, QString()), ColumnForm::Plain()});
    listexport::ExportList(this, box_, table, QStringLiteral("external-ips.csv"));
}

void CExternalIpListDlg::OnDoubleClicked(int row, int column) {
    if (row < 0) return;
    if (column == kSource) {
        const QString source = list_->ItemText(row, kSource);
        if (IsAddress(source)) history::OpenHttp(source);
    } else if (column == kDestinationSite || column == kDestinationIp) {
        const QString destination = list_->ItemText(row, kDestinationIp);
        // With no request counted, the destination opens in the browser if it is an address; with
        // one or more, the links list of this source, destination and run opens instead. For
        // example, a visits cell of 4 opens the links list.
        if (ListColumnSorter::LeadingNumber(list_->ItemText(row, kVisits)) < 1) {
            if (IsAddress(destination)) history::OpenHttp(destination);
        } else if (linkOpener_) {
            linkOpener_(list_->ItemText(row, kSource), destination, runStart_);
        }
    }
}

}  // namespace ombrix
