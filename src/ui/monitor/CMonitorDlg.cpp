/*
 * Builds the monitor window's controls and turns the engine's sink calls into updates of them. The
 * constructor first makes the controls, the columns and the alert and violation windows. It then
 * creates the engine with this window as four of its sinks and hands the engine to the timer host;
 * the destructor undoes those last two steps in reverse. Each step arrives as row and cell calls,
 * then PathsLeftOut and StepFinished for the status note, while alert and notice calls are
 * forwarded to their windows. Resizing recomputes pixel rectangles from the current ones.
 */
#include "ui/monitor/CMonitorDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>

#include <algorithm>

#include "engine/HostList.h"
#include "engine/MonitorEngine.h"
#include "export/ui/ListExport.h"
#include "store/Options.h"
#include "ui/core/UiText.h"
#include "ui/monitor/CTimedNoticeDlg.h"
#include "ui/monitor/CViolationAlertDlg.h"
#include "ui/monitor/CViolationListDlg.h"
#include "ui/monitor/Pictures.h"
#include "ui/monitor/SmallWindows.h"
#include "widgets/CListCtrlEx.h"
#include "widgets/CMeterBarCtrl.h"
#include "widgets/DialogUnits.h"
#include "widgets/ReportListModel.h"

namespace ombrix {
namespace {

QStringList ToQt(const std::vector<std::string>& cells) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(cells.size()));
    for (const std::string& c : cells) out.append(QString::fromStdString(c));
    return out;
}

std::vector<ReportColumn> ToReportColumns(const std::vector<HostListColumn>& columns) {
    std::vector<ReportColumn> out;
    for (size_t i = 0; i < columns.size(); ++i) {
        const HostListColumn& c = columns[i];
        ReportColumn r;
        r.title = Str(c.stringId);
        r.width = c.width;
        // Only a column with a colour of its own sets textColor; the others keep the list's text
        // colour.
        if (c.color != HostListColumn::kDefaultColor) r.textColor = QColor::fromRgb(c.color);
        // Only the address column has a header sort; the others keep the rows' order.
        r.sort = i == 0 ? HeaderSort::Address : HeaderSort::None;
        out.push_back(std::move(r));
    }
    return out;
}

QPixmap Bitmap(Picture picture, const QLabel* label) {
    // Sized to the label's smaller side, so it must be called after the label is placed.
    return PicturePixmap(picture, qMin(label->width(), label->height()));
}

}  // namespace

MonitorLayout LayoutForClientSize(const MonitorLayout& current, int width, int height) {
    MonitorLayout next = current;
    // For an 800x600 client area the list is (0,24,800,554), ending 22 pixels above the bottom,
    // and the bottom row sits at y 579, 20 high.
    next.list = QRect(0, 24, width, height - 46);
    next.usageBar = QRect(current.usageBar.left(), current.usageBar.top(),
                          width - current.usageBar.left(), 15);
    const int top = height - 21;
    const auto bottom = [top](const QRect& r) { return QRect(r.left(), top, r.width(), 20); };
    next.startIcon = bottom(current.startIcon);
    next.startTime = bottom(current.startTime);
    next.clockIcon = bottom(current.clockIcon);
    next.clock = bottom(current.clock);
    next.caption = QRect(current.caption.left(), top, width - current.caption.left(), 20);
    return next;
}

CMonitorDlg::CMonitorDlg(const AnalyzerSettings& analyzer, const Clock& clock,
                         MessageBoxAsker& messages, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      runNotice_([](const QString& text, int ms) {
          CTimedNoticeDlg notice(text, ms);
          notice.exec();
      }),
      messages_(messages) {
    setObjectName("CMonitorDlg");
    setWindowTitle(ProductLine());
    setWindowIcon(PictureIcon(Picture::ProgramIcon));
    BuildControls();
    // Needs list_ from BuildControls. The column set depends on the local-monitor option.
    ColumnsRebuilt(HostListColumns(OperationOptions.bLocalMonitor != 0));

    // Windows the engine announces through; they live as long as this window.
    violationList_ = new CViolationListDlg(messages, this);
    violationList_->setWindowModality(Qt::NonModal);
    alert_ = new CViolationAlertDlg(this);

    // Created after the alert and violation windows, which the sink calls forward to. The engine
    // reaches the timer host only once it exists.
    engine_ = std::make_unique<CMonitorEngine>(
        analyzer, clock, EngineSinks{*this, *this, *this, *this, timers_, messages});
    timers_.SetEngine(engine_.get());

    settings::SetDisplayBits(true);
    SetUpUsageBar();
}

CMonitorDlg::~CMonitorDlg() {
    // Detached first, so that no timer reaches the engine while it is being destroyed.
    timers_.SetEngine(nullptr);
    engine_.reset();  // the analyzer and the table objects go before the windows
}

void CMonitorDlg::BuildControls() {
    const DialogUnits units(font());
    resize(units.Size(470, 269));

    auto* usageIcon = new QLabel(this);
    usageIcon->setObjectName("usageIcon");  // bitmap 193
    PlaceInDialogUnits(usageIcon, 0, 2, 14, 11);
    usageIcon->setPixmap(Bitmap(Picture::InternetUsage, usageIcon));
    usageIcon->setAlignment(Qt::AlignCenter);

    auto* usageLabel = new QLabel(tr("인터넷 전체 DL 트래픽 사용량(%):"), this);
    usageLabel->setObjectName("usageLabel");  // control 1001
    PlaceInDialogUnits(usageLabel, 16, 4, 108, 8);

    usageBar_ = new CMeterBarCtrl(this);
    usageBar_->setObjectName("usageBar");  // control 1014
    PlaceInDialogUnits(usageBar_, 126, 3, 344, 10);

    list_ = new CListCtrlEx(this);
    list_->setObjectName("hostList");  // control 1004
    list_->setFrameShape(QFrame::Box);
    list_->setLineWidth(1);
    list_->SetHeaderLines(3);  // the designed widths are narrower than most titles
    PlaceInDialogUnits(list_, 0, 15, 470, 236);
    connect(list_, &CListCtrlEx::cellDoubleClicked, this, &CMonitorDlg::OnListDoubleClick);
    // Adds an entry to the list's context menu that runs ExportList.
    listexport::AddExportMenu(*list_, [this] { ExportList(); });

    startIcon_ = new QLabel(this);
    startIcon_->setObjectName("startTimeIcon");  // control 1017, bitmap 165
    PlaceInDialogUnits(startIcon_, 0, 253, 13, 13);
    startIcon_->setPixmap(Bitmap(Picture::StartTime, startIcon_));
    startIcon_->setAlignment(Qt::AlignCenter);

    startTime_ = new QLineEdit(this);
    startTime_->setObjectName("startTime");  // control 1006
    startTime_->setReadOnly(true);
    startTime_->setAlignment(Qt::AlignCenter);
    PlaceInDialogUnits(startTime_, 15, 253, 95, 13);

    clockIcon_ = new QLabel(this);
    clockIcon_->setObjectName("clockIcon");  // control 1018, bitmap 167
    PlaceInDialogUnits(clockIcon_, 112, 253, 13, 13);
    clockIcon_->setPixmap(Bitmap(Picture::Clock, clockIcon_));
    clockIcon_->setAlignment(Qt::AlignCenter);

    clock_ = new QLineEdit(this);
    clock_->setObjectName("clock");  // control 1007
    clock_->setReadOnly(true);
    clock_->setAlignment(Qt::AlignCenter);
    PlaceInDialogUnits(clock_, 127, 253, 95, 13);

    caption_ = new QLabel(ProductLine(), this);
    caption_->setObjectName("productCaption");  // control 1039
    caption_->setAlignment(Qt::AlignCenter);
    PlaceInDialogUnits(caption_, 224, 253, 246, 13);
}

void CMonitorDlg::SetUpUsageBar() {
    usageBar_->SetSmooth(true);
    usageBar_->SetPeakMarker(true);
    usageBar_->SetPeakHold(50);
    usageBar_->SetTextColor(Qt::white);
    usageBar_->SetBarColor(palette().color(QPalette::Highlight));
    // A dark trough, so that the white text stays readable beside a short bar.
    QPalette trough = usageBar_->palette();
    trough.setColor(QPalette::Button, QColor(0x3C, 0x46, 0x50));
    usageBar_->setPalette(trough);
    // The range is in percent; UsageChanged passes the engine's percent straight through.
    usageBar_->SetRange(0, 100);
    usageBar_->SetText(QStringLiteral("0 %"));
    usageBar_->SetPos(0);
}

void CMonitorDlg::StartMonitoring() { engine_->StartMonitoring(); }
void CMonitorDlg::StopMonitoring() { engine_->StopMonitoring(); }

void CMonitorDlg::FinishMonitoring() {
    // The forced steps run before StopMonitoring because they take in nothing once monitoring is
    // off. In the reverse order, what came since the last ticks would be lost.
    engine_->OnTimer(CMonitorEngine::kStepTimer);
    engine_->OnTimer(CMonitorEngine::kVisitTimer);
    engine_->StopMonitoring();
}

void CMonitorDlg::ShowWindow() {
    shown_ = true;
    show();
    // show() alone leaves a minimized window minimized; showNormal restores it before it is raised
    // and activated.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void CMonitorDlg::HideWindow() {
    shown_ = false;
    hide();
}

QString CMonitorDlg::StartTimeText() const { return startTime_->text(); }
QString CMonitorDlg::ClockText() const { return clock_->text(); }
QString CMonitorDlg::CaptionText() const { return caption_->text(); }

void CMonitorDlg::ExportList() {
    // The rows in the list's order, their figures from the engine's rows (found by the
    // address, as the list may be sorted): exact bytes, bytes per second and percent, the
    // unit in the title. The alias is a name a user typed, from a host's traffic or not:
    // guarded.
    const HostListModel& hosts = engine_->HostList();
    const ReportListModel& shown = list_->Model();
    // Only columns that both the list and the engine know are written, so a figure index never
    // runs past either of them.
    const int columns = std::min(shown.columnCount(), static_cast<int>(hosts.Columns().size()));
    listexport::ListTable table;
    for (int c = 0; c < columns; ++c) {
        const QString unit = QString::fromLatin1(HostColumnUnit(hosts.Columns()[static_cast<size_t>(c)].stringId));
        // simplified() collapses runs of whitespace, line breaks included, into single spaces
        // before the unit is added as a suffix.
        QString title = shown.headerData(c, Qt::Horizontal).toString().simplified();
        if (!unit.isEmpty()) title += QStringLiteral(" (%1)").arg(unit);
        table.titles.push_back(title.toStdString());
    }
    for (int r = 0; r < shown.rowCount(); ++r) {
        // -1 when the engine has no row with this address; such rows fall back to the text shown
        // in the list.
        const int row = hosts.Find(shown.Cell(r, 0).toStdString());
        ExportRow cells{ExportCell::Plain(shown.Cell(r, 0).toStdString()),
                        ExportCell::FromTraffic(shown.Cell(r, 1).toStdString())};
        for (int c = 2; c < columns; ++c) {
            // Figures are indexed by the engine's row and by the same column number as the list.
            cells.push_back(row < 0 ? ExportCell::Plain(shown.Cell(r, c).toStdString())
                                    : ExportCell::Whole(hosts.Figures()[static_cast<size_t>(row)][static_cast<size_t>(c)]));
        }
        table.rows.push_back(std::move(cells));
    }
    listexport::ExportList(this, messages_, table, QStringLiteral("hosts.csv"));
}

void CMonitorDlg::PathsLeftOut(std::size_t leftOut, std::size_t kept) {
    pathsLeftOut_ = leftOut;
    pathsKept_ = kept;
}

void CMonitorDlg::StepFinished() {
    // With 12 paths left out and 500 kept, the note reads "경로 12개 제외 (바이트가 많은 500개만 저장)".
    pathsLeftOutText_ = pathsLeftOut_ == 0
                            ? QString()
                            : tr("경로 %1개 제외 (바이트가 많은 %2개만 저장)").arg(pathsLeftOut_).arg(pathsKept_);
    // Reset so that a step with no PathsLeftOut call shows no note; pathsKept_ is read only when
    // this count is nonzero.
    pathsLeftOut_ = 0;
    // The note takes the product line's place while it lasts (both do not fit the window's
    // designed width).
    caption_->setText(pathsLeftOutText_.isEmpty() ? ProductLine() : pathsLeftOutText_);
    // An empty note clears the tooltip as well.
    caption_->setToolTip(pathsLeftOutText_);
}

MonitorLayout CMonitorDlg::CurrentLayout() const {
    // Listed in MonitorLayout's field order, as aggregate initialisation matches the fields by
    // position.
    return {list_->geometry(),      usageBar_->geometry(), startIcon_->geometry(),
            startTime_->geometry(), clockIcon_->geometry(), clock_->geometry(),
            caption_->geometry()};
}

void CMonitorDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Layout needs every control, and there is nothing to place until BuildControls has made them.
    if (!list_) return;
    // The new rectangles are computed from the current ones, so each control's left and width
    // carry over from its last placement.
    const MonitorLayout next = LayoutForClientSize(CurrentLayout(), width(), height());
    list_->setGeometry(next.list);
    usageBar_->setGeometry(next.usageBar);
    startIcon_->setGeometry(next.startIcon);
    startTime_->setGeometry(next.startTime);
    clockIcon_->setGeometry(next.clockIcon);
    clock_->setGeometry(next.clock);
    caption_->setGeometry(next.caption);
}

void CMonitorDlg::closeEvent(QCloseEvent* event) {
    // Ignored, so the window and its engine stay alive and the window is only hidden; reject
    // handles Esc the same way.
    event->ignore();
    HideWindow();
}

void CMonitorDlg::reject() { HideWindow(); }

void CMonitorDlg::OnListDoubleClick(int row, int column) {
    // Only the address column opens the list. The address is read from the shown row, so a sorted
    // list still opens the row that was clicked.
    if (column != 0 || !openExternalIpList_) return;
    openExternalIpList_(this, list_->Model().Cell(row, 0), engine_->RunStart());
}

void CMonitorDlg::ColumnsRebuilt(const std::vector<HostListColumn>& columns) {
    list_->SetColumns(ToReportColumns(columns));
}

void CMonitorDlg::RowAppended(int, const std::vector<std::string>& cells) {
    // The engine's row index is not used: a new row goes to the end of the model, whatever order
    // the user sorted.
    list_->Model().AppendRow(ToQt(cells));
}

void CMonitorDlg::RowChanged(int row, const std::vector<std::string>& cells) {
    // An empty row has no address to find it by and is dropped.
    if (cells.empty()) return;
    ReportListModel& model = list_->Model();
    const QString address = QString::fromStdString(cells[0]);
    // Until the user sorts the list its rows are in the engine's order: look there first,
    // so that a step does not search the whole list for every row.
    if (row < 0 || row >= model.rowCount() || model.Cell(row, 0) != address) {
        row = model.FindRow(0, address);
    }
    // A row that is not in the list is left alone rather than appended.
    if (row >= 0) model.SetRow(row, ToQt(cells));
}

void CMonitorDlg::ExtendedStyleSet() {
    list_->SetExtendedStyle(CListCtrlEx::kGridLines | CListCtrlEx::kFullRowSelect |
                            CListCtrlEx::kHotTrack);
}

void CMonitorDlg::UsageChanged(int percent, const std::string& text) {
    // The engine's text replaces the "0 %" set up at start.
    usageBar_->SetPos(percent);
    usageBar_->SetText(QString::fromStdString(text));
}

void CMonitorDlg::StartTimeChanged(const std::string& text) {
    startTime_->setText(QString::fromStdString(text));
}

void CMonitorDlg::ClockChanged(const std::string& text) { clock_->setText(QString::fromStdString(text)); }

void CMonitorDlg::ShowAlert(const std::string& message, int countdownSeconds, bool beep) {
    alert_->ShowAlert(QString::fromStdString(message), countdownSeconds, beep);
}

void CMonitorDlg::ShowAlerts(const std::vector<ViolationAlert>& violations, int countdownSeconds, bool beep) {
    QStringList messages;
    // Only each violation's message reaches the alert window.
    for (const ViolationAlert& v : violations) messages << QString::fromStdString(v.message);
    alert_->ShowAlerts(messages, countdownSeconds, beep);
}

void CMonitorDlg::HideAlert() { alert_->HideAlert(); }

void CMonitorDlg::ViolationsAnnounced(const std::vector<ViolationAlert>& violations) {
    // With no notifier set, the announced violations go no further than this call.
    if (notifyViolations_) notifyViolations_(violations);
}

void CMonitorDlg::ShowRunViolations(DateTime runStart) { violationList_->ShowRunViolations(runStart); }

void CMonitorDlg::ShowTimedNotice(const std::string& text, int milliseconds) {
    // SetNoticeRunner can set an empty function, and then notices are dropped.
    if (runNotice_) runNotice_(QString::fromStdString(text), milliseconds);
}

}  // namespace ombrix
