/*
 * Draws one day's traffic as a chart. The user picks a day among the days that have statistics,
 * then a host or all hosts, then one of four graph kinds. OnShow turns those choices into a query
 * on TrafficStatistic for the hour graphs, or on VisitSite and VisitSite6 for the request graph,
 * each on a reader lent for that graph, and hands the points to the chart panel. The export button
 * writes the same day's statistics rows as CSV. The controls are enabled step by step as each
 * choice is made, and closing only hides the window.
 */
#include "ui/history/CTrafficStatsDlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <memory>

#include "export/ExportTables.h"
#include "export/ui/ListExport.h"
#include "store/Filter.h"
#include "store/Options.h"
#include "ui/core/UiText.h"
#include "ui/history/HistoryWindow.h"
#include "widgets/CFlatButton.h"
#include "widgets/ChartControl.h"
#include "widgets/ChartPanel.h"

namespace ombrix {

using history::GraphKind;

namespace {

// Colour values with red in the lowest byte: series 0 dark blue, series 1 green.
QColor FromColorRef(uint32_t ref) { return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF); }
// FromColorRef reads red from the lowest byte: 0x0000FF would give pure red.
constexpr uint32_t kSeries0Colour = 0xA61811;
constexpr uint32_t kSeries1Colour = 0x3EAF1A;

// The chart places the legend swatches by character count (6 pixels a character after the
// longest text), while the text is drawn in bold 12-pixel Arial: wider letters, Hangul above
// all, would run into their swatch. Trailing blanks, which draw nothing, make the count
// leave room for the drawn text.
QString ClearOfSwatch(const QString& text) {
    // The font matches the one the chart draws the legend in, so the measured width is the drawn
    // width.
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    font.setPixelSize(12);
    const int drawn = QFontMetrics(font).horizontalAdvance(text);
    constexpr int kTextLeft = 5, kSwatchLeft = 10, kPerCharacter = 6, kGap = 4;
    QString padded = text;
    while (kSwatchLeft + kPerCharacter * padded.size() < kTextLeft + drawn + kGap) padded += QLatin1Char(' ');
    return padded;
}

int ClampToInt(int64_t v) {
    // Totals outside the int range are capped: 5,000,000,000 becomes 2,147,483,647.
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

CTrafficStatsDlg::CTrafficStatsDlg(MessageBoxAsker& box, QWidget* parent) : QDialog(parent), box_(box) {
    setObjectName(QStringLiteral("CTrafficStatsDlg"));
    setWindowTitle(tr("트래픽 통계 뷰"));
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setSizeGripEnabled(true);

    dayLabel_ = new QLabel(tr("날자:"), this);
    dayCombo_ = new QComboBox(this);
    dayCombo_->setObjectName(QStringLiteral("dayCombo"));
    hostLabel_ = new QLabel(tr("IP:"), this);
    hostCombo_ = new QComboBox(this);
    hostCombo_->setObjectName(QStringLiteral("hostCombo"));
    kindLabel_ = new QLabel(tr("종류:"), this);
    kindCombo_ = new QComboBox(this);
    kindCombo_->setObjectName(QStringLiteral("kindCombo"));
    showButton_ = new CFlatButton(tr("보기(&D)"), this);
    showButton_->setObjectName(QStringLiteral("showButton"));
    exportButton_ = new CFlatButton(listexport::ExportLabel(), this);
    exportButton_->setObjectName(QStringLiteral("exportButton"));
    panel_ = new ChartPanel(this);
    panel_->setObjectName(QStringLiteral("chartPanel"));
    panel_->SetMessageBox(&box_);

    // The controls in one row above the chart.
    int x = 4;
    // Lays the controls out left to right at y 2, 23 pixels high and 4 pixels apart: a 40-pixel
    // label at x 4 moves the next control to x 48.
    auto place = [&](QWidget* w, int width) {
        w->setGeometry(x, 2, width, 23);
        x += width + 4;
    };
    place(dayLabel_, dayLabel_->sizeHint().width());
    place(dayCombo_, 130);
    place(hostLabel_, hostLabel_->sizeHint().width());
    place(hostCombo_, 140);
    place(kindLabel_, kindLabel_->sizeHint().width());
    place(kindCombo_, 190);
    place(exportButton_, std::max(90, exportButton_->sizeHint().width()));
    // The show button's width is kept because resizeEvent widens the button starting from it.
    buttonWidth_ = std::max(90, showButton_->sizeHint().width());
    place(showButton_, buttonWidth_);

    connect(dayCombo_, &QComboBox::activated, this, &CTrafficStatsDlg::OnDayChosen);
    connect(hostCombo_, &QComboBox::activated, this, &CTrafficStatsDlg::OnHostChosen);
    connect(showButton_, &QPushButton::clicked, this, &CTrafficStatsDlg::OnShow);
    connect(exportButton_, &QPushButton::clicked, this, &CTrafficStatsDlg::ExportHours);

    // Opening.
    SetChoicesEnabled(false, false);
    const QString dashes = QString::fromStdString(history::Dashes(history::kStatsDashes));
    // Index 0 of the day and host lists is the dashes entry, meaning nothing chosen; ChosenHost
    // reads host index 1, Str(87), as no host filter.
    dayCombo_->addItem(dashes);
    hostCombo_->addItem(dashes);
    hostCombo_->addItem(Str(87));
    for (int id : {88, 65, 72, 73}) kindCombo_->addItem(Str(id));
    history::RunGuarded(box_, [&] {
        // The look-ups prepare the store; the rows are read on a reader lent per graph or export.
        queries_.Open();
        for (const DateTime& day : queries_.StatisticDays()) {
            // Days are written as year-month-day text, which OnDayChosen reads back with
            // ReadEntryDate.
            dayCombo_->addItem(QString::fromStdString(day.Format("%Y-%m-%d")));
        }
    });
    dayCombo_->setCurrentIndex(0);
    hostCombo_->setCurrentIndex(0);
    kindCombo_->setCurrentIndex(0);

    resize(830, 520);
}

CTrafficStatsDlg::~CTrafficStatsDlg() = default;

void CTrafficStatsDlg::SetChoicesEnabled(bool hostList, bool kindAndButton) {
    hostCombo_->setEnabled(hostList);
    kindCombo_->setEnabled(kindAndButton);
    showButton_->setEnabled(kindAndButton);
    exportButton_->setEnabled(kindAndButton);
}

void CTrafficStatsDlg::OnDayChosen(int index) {
    // The dashes entry disables everything after the day list again.
    if (index <= 0) {
        SetChoicesEnabled(false, false);
        return;
    }
    selectedDay_ = history::ReadEntryDate(dayCombo_->itemText(index).toStdString());
    history::RunGuarded(box_, [&] {
        // The host list only grows: hosts found for other days stay.
        for (const std::string& ip :
             queries_.StatisticHosts(history::DayStart(selectedDay_), history::DayEnd(selectedDay_))) {
            const QString text = QString::fromStdString(ip);
            // Only texts longer than six characters that are not yet listed are added.
            if (text.size() > 6 && hostCombo_->findText(text, Qt::MatchExactly) < 0) hostCombo_->addItem(text);
        }
    });
    // Only the host list is enabled; the kind list and the buttons wait for OnHostChosen.
    hostCombo_->setEnabled(true);
}

void CTrafficStatsDlg::OnHostChosen(int index) {
    const bool chosen = index > 0;
    kindCombo_->setEnabled(chosen);
    showButton_->setEnabled(chosen);
    exportButton_->setEnabled(chosen);
}

QString CTrafficStatsDlg::ChosenHost() const {
    // Index 1 gives an empty host, which the queries read as every host.
    return hostCombo_->currentIndex() == 1 ? QString() : hostCombo_->currentText();
}

void CTrafficStatsDlg::ChooseHourRows(DateTime day, const QString& host) {
    // Sets only the filter and the sort; the query runs when the set is borrowed. Both day bounds
    // are inclusive.
    stats_.m_strFilter = "[StepTime] >= " + FilterDate(history::DayStart(day)) + " AND [StepTime] <= " +
                         FilterDate(history::DayEnd(day));
    if (!host.isEmpty()) stats_.m_strFilter += " and [IP] = " + FilterQuote(host.toStdString());
    stats_.m_strSort = "[StepTime]";
}

void CTrafficStatsDlg::ExportHours() {
    const ExportTable& statistics = *FindExportTable("statistics");
    listexport::ListTable table{CsvTitles(statistics), {}};
    // A store failure leaves read false, and then no file is offered.
    const bool read = history::RunGuarded(box_, [&] {
        ChooseHourRows(selectedDay_, ChosenHost());
        history::ReaderLoan loan;
        loan.Borrow({&stats_});  // runs the query
        for (; !stats_.IsEOF(); stats_.MoveNext()) table.rows.push_back(StatisticRow(stats_));
    });
    if (!read) return;
    const QString day = QString::fromStdString(selectedDay_.Format("%Y-%m-%d"));
    listexport::ExportList(this, box_, table, QStringLiteral("statistics-%1.csv").arg(day));
}

void CTrafficStatsDlg::OnShow() {
    const QString host = ChosenHost();
    // The kind index is clamped to the four kinds added in the constructor; an empty selection
    // (-1) becomes 0.
    const auto kind = static_cast<GraphKind>(std::clamp(kindCombo_->currentIndex(), 0, 3));
    bool drawn = false;
    history::RunGuarded(box_, [&] { drawn = BuildGraph(selectedDay_, host, kind); });
    if (drawn) panel_->repaint();
}

void CTrafficStatsDlg::SetUpChart(GraphKind kind, int hiddenDestinations) {
    const history::GraphSetup s = history::SetupFor(kind, OperationOptions.Internet_MaxDNStep);
    ChartControl& chart = panel_->Chart();
    QString title = Str(s.titleId);
    // The title names the cap and the number left out only when some destinations were left out.
    if (hiddenDestinations > 0) {
        title += tr(" (요청이 많은 %1곳만 표시, %2곳 제외)")
                     .arg(history::RequestTotals::kMaxGroups)
                     .arg(hiddenDestinations);
    }
    chart.SetTitle(title);
    chart.SetXLabelAngle(0);
    chart.SetXTitle(Str(s.xTitleId));
    chart.SetYTitle(Str(s.yTitleId) + QString::fromLatin1(s.yUnit));
    chart.SetScale(s.minValue, s.maxValue, s.tickStep);
    chart.AddColour(0, FromColorRef(kSeries0Colour));
    chart.AddColour(1, FromColorRef(kSeries1Colour));
    for (int series = 0; series < 2; ++series) {
        // A legend given as a fixed Latin-1 text takes precedence over the string-table id.
        chart.SetLegend(series, ClearOfSwatch(s.legendTexts[series] ? QString::fromLatin1(s.legendTexts[series])
                                                                    : Str(s.legendIds[series])));
    }
}

bool CTrafficStatsDlg::BuildGraph(DateTime day, const QString& host, GraphKind kind) {
    panel_->Clear();
    // Clearing first means a refused day or an empty result leaves no earlier chart behind; a null
    // day or one before 1900 draws nothing.
    if (day.IsNull() || day.ToLocal().year < 1900) return false;
    const std::string from = FilterDate(history::DayStart(day)), to = FilterDate(history::DayEnd(day));
    // The request graph sets up its own chart, since its title needs the count of left-out
    // destinations.
    if (kind == GraphKind::Requests) return BuildRequestGraph(from, to, host);
    SetUpChart(kind, 0);
    ChooseHourRows(day, host);
    return BuildHourGraph(kind);
}

bool CTrafficStatsDlg::BuildHourGraph(GraphKind kind) {
    history::ReaderLoan loan;
    loan.Borrow({&stats_});  // runs the query
    if (stats_.GetRecordCount() == 0) return false;
    history::HourGroups groups(kind);
    // Rows are fed from the last StepTime back to the first, the reverse of the sort that
    // ChooseHourRows sets.
    for (stats_.MoveLast(); !stats_.IsBOF(); stats_.MovePrev()) {
        history::HourRow row;
        row.stepTime = stats_.m_StepTime;
        row.accDn = stats_.m_Internet_AccDNBytes;
        row.accUp = stats_.m_Internet_AccUPBytes;
        row.aveDn = stats_.m_Internet_AveDNBytes;
        row.aveUp = stats_.m_Internet_AveUPBytes;
        row.maxDn = stats_.m_Internet_MaxDNSpeed;
        row.maxUp = stats_.m_Internet_MaxUPSpeed;
        groups.Add(row);
    }
    AddPoints(groups.Points());
    panel_->SetHasData(true);
    return true;
}

bool CTrafficStatsDlg::BuildRequestGraph(const std::string& from, const std::string& to, const QString& host) {
    // The IPv6 visits are a host's by HostIP (their source is an IPv6 address).
    visits_.m_strFilter = "[BeginTime] >= " + from + " AND [BeginTime] <= " + to;
    visits6_.m_strFilter = visits_.m_strFilter;
    if (!host.isEmpty()) {
        visits_.m_strFilter += " and [SourceIP] = " + FilterQuote(host.toStdString());
        visits6_.m_strFilter += " and [HostIP] = " + FilterQuote(host.toStdString());
    }
    visits_.m_strSort.clear();
    history::ReaderLoan loan;
    loan.Borrow({&visits_, &visits6_});  // runs the queries
    if (visits_.GetRecordCount() == 0 && visits6_.GetRecordCount() == 0) {
        // With no visits the chart still gets its titles, but false keeps OnShow from repainting.
        SetUpChart(GraphKind::Requests, 0);
        return false;
    }
    history::RequestTotals totals;
    for (visits_.MoveLast(); !visits_.IsBOF(); visits_.MovePrev()) {
        totals.Add(visits_.m_DestinationIP, visits_.m_AccCount);
    }
    for (visits6_.MoveLast(); !visits6_.IsBOF(); visits6_.MovePrev()) {
        totals.Add(visits6_.m_DestinationIP, visits6_.m_AccCount);
    }
    const auto points = totals.ChartPoints();
    // Destinations without a chart point count as left out: 25 destinations and 20 points give 5.
    SetUpChart(GraphKind::Requests, static_cast<int>(totals.DestinationCount() - points.size()));
    AddPoints(points);
    panel_->SetHasData(true);
    return true;
}

void CTrafficStatsDlg::AddPoints(const std::vector<history::ChartPoint>& points) {
    for (const history::ChartPoint& point : points) {
        auto group = std::make_unique<ChartGroup>();
        group->SetLabel(QString::fromStdString(point.label));
        group->SetValue(0, ClampToInt(point.series0));
        // Series 1 is set only for points that carry it; values beyond the int range are capped by
        // ClampToInt.
        if (point.hasSeries1) group->SetValue(1, ClampToInt(point.series1));
        panel_->Chart().AddGroup(std::move(group));
    }
}

void CTrafficStatsDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QSize client = event->size();
    panel_->setGeometry(0, kTopHeight, client.width(), std::max(0, client.height() - kTopHeight));
    panel_->update();
    const QRect b = showButton_->geometry();
    // Above kWideButtonFrom, the show button stretches from its left edge to the window's right
    // edge, never narrower than buttonWidth_; below that width it keeps buttonWidth_.
    const int width = client.width() > kWideButtonFrom ? std::max(buttonWidth_, client.width() - b.left())
                                                       : buttonWidth_;
    showButton_->setGeometry(b.left(), b.top(), width, b.height());
}

void CTrafficStatsDlg::closeEvent(QCloseEvent* event) {
    // The close is refused and the window is hidden, so the dialog object and its choices are
    // kept; visible_ records that it is hidden.
    event->ignore();
    hide();
    visible_ = false;
}

}  // namespace ombrix
