#pragma once
// CTrafficStatsDlg: the traffic statistics view. One day of the stored history as a graph
// of the internet traffic of all hosts or of one, hour by hour (accumulated volume,
// average or maximum speed), or as the web requests per destination (IPv4 and IPv6 visits).
//
// Modeless and resizable; the shell creates it once and then shows or hides it. It reads
// TrafficStatistic, VisitSite and VisitSite6 through table objects of its own, opened for
// each graph or export on a reader of the store lent for it (ReaderLoan.h). The day list is
// read once, at creation.
//
// Thread: UI thread only. `box` must outlive the window.

#include <QDialog>

#include "common/DateTime.h"
#include "store/HistoryQueries.h"
#include "store/Tables.h"
#include "ui/history/HistoryRules.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace ombrix {

class ChartPanel;
class MessageBoxAsker;

class CTrafficStatsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTopHeight = 27;      // the chart panel starts below the controls
    static constexpr int kWideButtonFrom = 836;  // wider clients stretch the button

    explicit CTrafficStatsDlg(MessageBoxAsker& box, QWidget* parent = nullptr);
    ~CTrafficStatsDlg() override;

    // Builds the graph of the selected day for `host` (empty: all hosts) and `kind`.
    // False when the day is not set or there is nothing to draw (the panel then shows the
    // no-data text at its next paint).
    bool BuildGraph(DateTime day, const QString& host, history::GraphKind kind);

    // Writes the hourly rows behind the graph (TrafficStatistic of the chosen day and host,
    // in time order, in base units) to a CSV file the user chooses (the export button).
    void ExportHours();

    DateTime SelectedDay() const { return selectedDay_; }
    bool IsVisibleFlag() const { return visible_; }
    void SetVisibleFlag(bool visible) { visible_ = visible; }
    ChartPanel& Panel() { return *panel_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnDayChosen(int index);
    void OnHostChosen(int index);
    void OnShow();
    // The chosen host: empty for all hosts.
    QString ChosenHost() const;
    // Sets stats_'s filter and sort to the rows of `day` (and `host`), oldest first.
    void ChooseHourRows(DateTime day, const QString& host);
    void SetUpChart(history::GraphKind kind, int hiddenDestinations);
    // The graph of stats_'s rows as ChooseHourRows chose them.
    bool BuildHourGraph(history::GraphKind kind);
    bool BuildRequestGraph(const std::string& from, const std::string& to, const QString& host);
    void AddPoints(const std::vector<history::ChartPoint>& points);
    void SetChoicesEnabled(bool hostList, bool kindAndButton);

    MessageBoxAsker& box_;
    CRecordset_TrafficStatistic stats_;
    CRecordset_VisitSite visits_;
    CRecordset_VisitSite6 visits6_;
    CHistoryQueries queries_;
    DateTime selectedDay_;
    bool visible_ = false;

    QLabel* dayLabel_;
    QComboBox* dayCombo_;
    QLabel* hostLabel_;
    QComboBox* hostCombo_;
    QLabel* kindLabel_;
    QComboBox* kindCombo_;
    QPushButton* showButton_;
    QPushButton* exportButton_;
    ChartPanel* panel_;
    int buttonWidth_ = 0;
};

}  // namespace ombrix
