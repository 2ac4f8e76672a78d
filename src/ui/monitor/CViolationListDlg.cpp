/*
 * Builds and fills the violation list window. The constructor sets up six columns and the export
 * and close buttons. exec refills the list with every ViolationLog row when showAll_ is set, then
 * runs modally. ShowRunViolations refills it with the rows of one run and shows it modelessly.
 * Both fills go through AppendResult. It walks the log result and looks up each row's alias with
 * its own filtered requery of the alias table. A StoreError from a fill is caught where the fill
 * starts and reported through the message box.
 */
#include "ui/monitor/CViolationListDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Ipv4.h"
#include "common/MessageBox.h"
#include "common/MonitoringActive.h"
#include "common/Strings.h"
#include "export/ui/ListExport.h"
#include "store/Filter.h"
#include "store/Options.h"
#include "store/StoreError.h"
#include "store/Tables.h"
#include "ui/core/UiText.h"
#include "ui/history/ReaderLoan.h"
#include "ui/monitor/Pictures.h"
#include "widgets/CFlatButton.h"
#include "widgets/CListCtrlEx.h"

namespace ombrix {
namespace {

// Days of 14 March 1905: the first date value of at least 1900.
constexpr double kFirstRealRunStart = 1900.0;

// The widths total 85+70+60+60+60+150 = 485 pixels, the same sum the constructor passes to
// ShownWidth for the first window size, so the two must change together.
std::vector<ReportColumn> ViolationColumns() {
    std::vector<ReportColumn> columns;
    for (const auto& [id, width] : {std::pair{2, 85}, {3, 70}, {4, 60}, {5, 60}, {6, 60}, {7, 150}}) {
        ReportColumn c;
        c.title = Str(id);
        c.width = width;
        columns.push_back(c);
    }
    return columns;
}

}  // namespace

CViolationListDlg::CViolationListDlg(MessageBoxAsker& messages, QWidget* parent)
    : QDialog(parent),
      messages_(messages),
      aliases_(std::make_unique<CRecordset_OptionIPAlias>()),
      log_(std::make_unique<CRecordset_ViolationLog>()),
      list_(new CListCtrlEx(this)),
      export_(new CFlatButton(listexport::ExportLabel(), this)),
      close_(new CFlatButton(tr("닫기"), this)) {
    setObjectName("CViolationListDlg");
    setWindowTitle(tr("정책 위반 로그 목록"));
    setWindowIcon(PictureIcon(Picture::ProgramIcon));

    list_->setObjectName("violationList");  // control 1020
    list_->SetColumns(ViolationColumns());
    list_->SetExtendedStyle(CListCtrlEx::kGridLines | CListCtrlEx::kFullRowSelect);
    list_->SetHeaderLines(2);
    close_->setObjectName("violationClose");  // control 1007
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
    export_->setObjectName("violationExport");
    connect(export_, &QPushButton::clicked, this, &CViolationListDlg::ExportList);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(list_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(export_);
    buttons->addWidget(close_, 1);
    layout->addLayout(buttons);
    // The width is ShownWidth(485) plus 30 pixels of margin, and the height is a fixed 320.
    resize(list_->ShownWidth(85 + 70 + 60 + 60 + 60 + 150) + 30, 320);
}

CViolationListDlg::~CViolationListDlg() = default;

// The date parts are not zero-padded, so a minute of 5 shows as "5", not "05".
QStringList CViolationListDlg::RowCells(const std::string& ip, const std::string& alias,
                                        int speed, int seconds, int type, DateTime alarmTime) {
    const LocalTime t = alarmTime.ToLocal();
    QString kind;
    // Only types 1 and 2 are named; any other type leaves the kind cell empty.
    if (type == 1) kind = tr("인터넷");
    else if (type == 2) kind = tr("로컬");
    return {QString::fromStdString(ip), QString::fromStdString(alias),
            tr("%1 KBit").arg(static_cast<unsigned>(speed)),
            tr("%1 초").arg(static_cast<unsigned>(seconds)), kind,
            QStringLiteral("%1/%2/%3 %4:%5:%6")
                .arg(t.year).arg(t.month).arg(t.day).arg(t.hour).arg(t.minute).arg(t.second)};
}

// Each ColumnForm matches the list column in the same position, so adding or reordering a column
// in ViolationColumns needs the same change here.
void CViolationListDlg::ExportList() {
    using listexport::ColumnForm;
    // The speed cell shows the stored KByte/s value; the file has bytes per second.
    const listexport::ListTable table = listexport::ReadList(
        list_->Model(), {ColumnForm::Plain(), ColumnForm::FromTraffic(), ColumnForm::Number(3, QStringLiteral("B/s")),
                         ColumnForm::Number(0, QStringLiteral("s")), ColumnForm::Plain(), ColumnForm::DateTime()});
    listexport::ExportList(this, messages_, table, QStringLiteral("violations.csv"));
}

// An address that ParseDotted rejects gives an empty alias without querying. Otherwise the alias
// table is requeried for that one address, and the first row's alias is used, or empty when there
// is none.
std::string CViolationListDlg::AliasOf(const std::string& ip) {
    const auto address = ipv4::ParseDotted(ip);
    if (!address) return {};
    aliases_->m_strFilter = AliasFilterOne(*address);
    aliases_->Requery();
    return aliases_->IsEOF() ? std::string() : aliases_->m_Alias;
}

void CViolationListDlg::AppendResult() {
    // A reader lent for this fill: the list never waits for the step's writes.
    history::ReaderLoan loan;
    // Borrow runs the log's query, so log_->m_strFilter must be set before AppendResult is called.
    loan.Borrow({log_.get(), aliases_.get()});  // runs the log's query
    // Rows are gathered first and appended in one call, so a StoreError in the middle of the loop
    // appends nothing rather than half a result.
    std::vector<QStringList> rows;
    for (; !log_->IsEOF(); log_->MoveNext()) {
        rows.push_back(RowCells(log_->m_IP, AliasOf(log_->m_IP), log_->m_Speed, log_->m_Time,
                                log_->m_Type, log_->m_AlramTime));
    }
    list_->Model().AppendRows(rows);
}

int CViolationListDlg::exec() {
    // Hides the window first, so a window already shown modelessly by ShowRunViolations is shown
    // again by QDialog::exec.
    hide();
    if (showAll_) {
        try {
            // Clearing the filter makes the fill read every log row; the old rows are removed
            // first, so a failed fill leaves the list empty.
            list_->Model().RemoveAllRows();
            log_->m_strFilter.clear();
            AppendResult();
        } catch (const StoreError& e) {
            messages_.NotifyProblem(e.What(), LoadString(26));
        }
    }
    // The window opens even after a failed fill, after the message box.
    return QDialog::exec();
}

void CViolationListDlg::ShowRunViolations(DateTime runStart) {
    // The run start is kept even when nothing is listed, so LastRunStart reports the latest call.
    runStart_ = runStart;
    // When monitoring is off or the date is below the threshold, the list keeps its old rows and
    // the window is not shown.
    if (!MonitoringActive.load() || runStart.Days() < kFirstRealRunStart) return;
    list_->Model().RemoveAllRows();
    try {
        log_->m_strFilter = "[BeginTime] = " + FilterDate(runStart);
        AppendResult();
    } catch (const StoreError& e) {
        messages_.NotifyProblem(e.What(), LoadString(26));
    }
    show();
    raise();
}

}  // namespace ombrix
