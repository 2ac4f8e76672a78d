// The statistics view over a database filled by the test: day, host and kind lists and
// their enabling rules, the hour graphs, the request graph and its order, scales, the
// no-data case and resizing; and the plain rules behind them.

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include <fstream>

#include "HistoryFixture.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "store/Options.h"
#include "ui/core/UiText.h"
#include "ui/history/CTrafficStatsDlg.h"
#include "ui/history/HistoryRules.h"
#include "widgets/ChartControl.h"
#include "widgets/ChartPanel.h"

using namespace ombrix;
using namespace ombrix::history;
using ombrix::testing::HistoryFixture;
using ombrix::testing::Choose;
using ombrix::testing::Items;

namespace {

// Fixes the year at 2026 so a test names only month, day and time; hour and minute default to
// zero, so At(3, 5) is midnight of 5 March, the form the graph calls take as a day.
DateTime At(int month, int day, int hour = 0, int minute = 0) {
    return HistoryFixture::At(2026, month, day, hour, minute);
}

// Reads the group labels in chart order, so a comparison checks both which groups exist and the
// order they are drawn in.
QStringList Labels(const ChartControl& chart) {
    QStringList out;
    for (int i = 0; i < chart.GroupCount(); ++i) out << chart.Group(i).Label();
    return out;
}

// One value per group for the given series; a group with no value there yields -1, which is how
// the request graph's unused second series shows as {-1, -1, -1}.
QList<int> Series(const ChartControl& chart, int series) {
    QList<int> out;
    for (int i = 0; i < chart.GroupCount(); ++i) out << chart.Group(i).Value(series).value_or(-1);
    return out;
}

}  // namespace

// Each slot gets a fresh temporary directory from init and loses it in cleanup, so the rows one
// test adds through HistoryFixture never reach the next.
class TrafficStatsTest : public QObject {
    Q_OBJECT
private slots:
    // The options are reset after the directory is made; the dialogs built in each slot read the
    // download step set here, which fixes the scales checked later (76 and 25 for the accumulated
    // graph, 128 and 20 for the speed graphs).
    void init() {
        dir_ = std::make_unique<ombrix::testing::TempDir>(true);
        OperationOptions = DefaultOperationOptions();
        OperationOptions.Internet_MaxDNStep = 4;  // 128 KByte/s
    }
    // Resetting the pointer removes the directory after each slot, so the next init starts with
    // none.
    void cleanup() { dir_.reset(); }

    // A run entry is written without zero padding, and ReadEntryDate takes back its start; a
    // padded plain date also reads, while dashes, a fixed text or month 13 give a null date.
    void rulesOfTheListTexts() {
        QCOMPARE(RunEntryText(DateTime::FromParts(2026, 3, 5, 9, 8, 7), DateTime::FromParts(2026, 3, 5, 18, 0, 0)),
                 std::string("2026-3-5 9:8:7 ~ 2026-3-5 18:0:0"));
        QCOMPARE(ReadEntryDate("2026-3-5 9:8:7 ~ 2026-3-5 18:0:0"), DateTime::FromParts(2026, 3, 5, 9, 8, 7));
        QCOMPARE(ReadEntryDate("2026-03-05"), DateTime::FromParts(2026, 3, 5));
        QVERIFY(ReadEntryDate(Dashes(67)).IsNull());
        QVERIFY(ReadEntryDate(Str(93).toStdString()).IsNull());
        QVERIFY(ReadEntryDate("2026-13-5").IsNull());
        // IsSingleRun is false for a null date and for a date in 1900, and true from 1901-01-01
        // on.
        QVERIFY(!IsSingleRun(DateTime()));
        QVERIFY(!IsSingleRun(DateTime::FromParts(1900, 6, 1)));
        QVERIFY(IsSingleRun(DateTime::FromParts(1901, 1, 1)));
        // Only a dotted address passes: the all-ones broadcast, a host name and an empty text are
        // refused.
        QVERIFY(PassesDottedTest("10.0.0.1"));
        QVERIFY(!PassesDottedTest("255.255.255.255"));
        QVERIFY(!PassesDottedTest("www.example.com"));
        QVERIFY(!PassesDottedTest(""));
        // A zero count is shown as three dashes rather than 0.
        QCOMPARE(CountText(0), std::string("---"));
        QCOMPARE(CountText(12), std::string("12"));
    }

    void scalesFollowTheLineCapacity() {
        // Index 4 (128 KByte/s): 0-76 in steps of 25 for the accumulated graph, 0-128 in
        // steps of 20 for the speed graphs.
        const GraphSetup acc = SetupFor(GraphKind::Accumulated, 4);
        QCOMPARE(acc.maxValue, 76);
        QCOMPARE(acc.tickStep, 25);
        for (GraphKind k : {GraphKind::Average, GraphKind::Maximum}) {
            QCOMPARE(SetupFor(k, 4).maxValue, 128);
            QCOMPARE(SetupFor(k, 4).tickStep, 20);
        }
        // At the same index the request graph's scale is 150, whatever the line speed.
        QCOMPARE(SetupFor(GraphKind::Requests, 4).maxValue, 150);
        // An index past the table still gives the speed graphs a scale of 128, the same as index
        // 4.
        QCOMPARE(SetupFor(GraphKind::Average, 99).maxValue, 128);  // outside the table
    }

    void requestOrderFollowsTheBucketMap() {
        RequestTotals totals;
        // Keys (first number lowest): 0.1.0.0 -> 256, bucket 16; 32.0.0.0 -> bucket 2;
        // 1.0.0.0 and 2.0.0.0 -> bucket 0, the later first-seen at the head.
        totals.Add("0.1.0.0", 1);
        totals.Add("32.0.0.0", 2);
        totals.Add("1.0.0.0", 3);
        totals.Add("2.0.0.0", 4);
        // A repeated key adds into its entry (3 + 10 = 13) without moving it, so order still
        // follows the bucket map and first sighting.
        totals.Add("1.0.0.0", 10);
        QStringList labels;
        QList<qint64> values;
        for (const ChartPoint& p : totals.Points()) {
            labels << QString::fromStdString(p.label);
            values << p.series0;
        }
        QCOMPARE(labels, (QStringList{"2.0.0.0", "1.0.0.0", "32.0.0.0", "0.1.0.0"}));
        QCOMPARE(values, (QList<qint64>{4, 13, 2, 1}));
    }

    void moreThan255DestinationsKeepTheBusiest() {
        RequestTotals totals;
        for (int i = 0; i < 300; ++i) totals.Add("10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200), i);
        QCOMPARE(totals.DestinationCount(), size_t{300});
        const auto kept = totals.ChartPoints();
        QCOMPARE(kept.size(), size_t{255});
        for (const ChartPoint& p : kept) QVERIFY(p.series0 >= 45);  // the 45 smallest are left out
        // Still in the map's order.
        std::vector<std::string> order;
        // Filtering the full Points order down to the kept counts must match ChartPoints entry by
        // entry, so capping removes points without reordering them.
        for (const ChartPoint& p : totals.Points()) if (p.series0 >= 45) order.push_back(p.label);
        for (size_t i = 0; i < kept.size(); ++i) QCOMPARE(kept[i].label, order[i]);
    }

    // The day list holds each stored day, newest first, after a row of dashes; the host list fills
    // only once a day is chosen.
    void dayAndHostListsAndTheirEnabling() {
        {
            HistoryFixture f;
            f.AddStatistic({"192.168.0.23", At(3, 2, 9), At(3, 2, 9), {}});
            // The list takes texts longer than 6 characters: 1.2.3.4 (7) is listed, 10.0.1 is not.
            f.AddStatistic({"1.2.3.4", At(3, 2, 9), At(3, 2, 9), {}});
            f.AddStatistic({"10.0.1", At(3, 2, 9), At(3, 2, 9), {}});
            f.AddStatistic({"192.168.0.5", At(3, 9, 8), At(3, 9, 8), {}});
            f.AddStatistic({"192.168.0.23", At(3, 9, 8), At(3, 9, 8), {}});
        }
        testing::ScriptedMessageBox box;
        CTrafficStatsDlg dlg(box);
        auto* day = dlg.findChild<QComboBox*>("dayCombo");
        auto* host = dlg.findChild<QComboBox*>("hostCombo");
        auto* kind = dlg.findChild<QComboBox*>("kindCombo");
        auto* show = dlg.findChild<QPushButton*>("showButton");
        const QString dashes = QString(27, '-');
        QCOMPARE(Items(day), (QStringList{dashes, "2026-03-09", "2026-03-02"}));
        QCOMPARE(Items(host), (QStringList{dashes, Str(87)}));
        QCOMPARE(Items(kind), (QStringList{Str(88), Str(65), Str(72), Str(73)}));
        // With the dashes still chosen as the day, host, kind and the show button are all
        // disabled.
        QVERIFY(!host->isEnabled() && !kind->isEnabled() && !show->isEnabled());

        // Index 2 is 2026-03-02: SelectedDay becomes its midnight and only the host list is
        // enabled, since kind waits for a host.
        Choose(day, 2);
        QCOMPARE(dlg.SelectedDay(), At(3, 2));
        QVERIFY(host->isEnabled() && !kind->isEnabled());
        // That day's hosts follow the two fixed entries in the order their rows were added; 10.0.1
        // is left out.
        QCOMPARE(Items(host), (QStringList{dashes, Str(87), "192.168.0.23", "1.2.3.4"}));
        Choose(day, 1);  // the list grows, without repeats
        QCOMPARE(Items(host), (QStringList{dashes, Str(87), "192.168.0.23", "1.2.3.4", "192.168.0.5"}));

        // Any host entry past the dashes, even the fixed text at index 1, enables kind and show;
        // going back to index 0 disables both.
        Choose(host, 1);
        QVERIFY(kind->isEnabled() && show->isEnabled());
        Choose(host, 0);
        QVERIFY(!kind->isEnabled() && !show->isEnabled());
        Choose(host, 2);
        // A real host is chosen and shown so the panel holds a graph before the day is reset
        // below.
        show->click();
        QVERIFY(dlg.Panel().HasData());
        Choose(day, 0);  // the dashes: everything off, the graph stays
        QVERIFY(!host->isEnabled() && !kind->isEnabled() && !show->isEnabled());
        QVERIFY(dlg.Panel().HasData());
        QVERIFY(box.shown.empty());
    }

    void hourGroupsNewestFirst() {
        {
            HistoryFixture f;
            // Two runs; rows at 09:10, 09:40 (other run) and 10:05; another day's row.
            f.AddStatistic({"192.168.0.2", At(3, 5, 9, 10), At(3, 5, 9, 10), {}, 10, 1, 5, 50, 30, 3});
            f.AddStatistic({"192.168.0.3", At(3, 5, 9, 40), At(3, 5, 9, 40), {}, 20, 2, 7, 70, 60, 2});
            f.AddStatistic({"192.168.0.2", At(3, 5, 9, 10), At(3, 5, 10, 5), {}, 4, 4, 9, 90, 40, 9});
            f.AddStatistic({"192.168.0.2", At(3, 6, 9, 10), At(3, 6, 9, 10), {}, 99, 99, 99, 99, 99, 99});
        }
        testing::ScriptedMessageBox box;
        CTrafficStatsDlg dlg(box);
        const ChartControl& chart = dlg.Panel().Chart();

        // The six trailing numbers of a row feed the graphs in pairs; here the accumulated pair is
        // summed per hour: the 09 group adds the 09:10 and 09:40 rows (10 + 20 = 30, 1 + 2 = 3),
        // 10:05 stands alone with 4 and 4, and the 6 March row is not read.
        QVERIFY(dlg.BuildGraph(At(3, 5), "", GraphKind::Accumulated));
        // An hour group is labelled with its newest row's time, so 09:40 names the 09 group rather
        // than 09:10.
        QCOMPARE(Labels(chart), (QStringList{"10:05", "09:40"}));
        QCOMPARE(Series(chart, 0), (QList<int>{4, 30}));  // all hosts of an hour summed
        QCOMPARE(Series(chart, 1), (QList<int>{4, 3}));
        QCOMPARE(chart.Title(), Str(88));
        QCOMPARE(chart.YTitle(), Str(81) + "MBytes/s");
        QCOMPARE(chart.MaxValue(), 76);
        QCOMPARE(chart.TickStep(), 25);
        QCOMPARE(chart.Legend().at(0).second.trimmed(), QString("Download"));
        QCOMPARE(chart.SeriesColour(0), QColor(0x11, 0x18, 0xA6));
        QCOMPARE(chart.SeriesColour(1), QColor(0x1A, 0xAF, 0x3E));

        // The average pair is not combined: the 09 group shows 5 and 50 from the 09:10 row, not 7
        // and 70 from 09:40.
        QVERIFY(dlg.BuildGraph(At(3, 5), "", GraphKind::Average));
        QCOMPARE(Series(chart, 0), (QList<int>{9, 5}));  // 09:00-09:59 shows its oldest row
        QCOMPARE(Series(chart, 1), (QList<int>{90, 50}));
        QCOMPARE(chart.MaxValue(), 128);
        QCOMPARE(chart.TickStep(), 20);
        QCOMPARE(chart.YTitle(), Str(89) + "(KByte/s)");

        // The maximum pair takes the larger value in the hour: max(30, 60) = 60 and max(3, 2) = 3.
        QVERIFY(dlg.BuildGraph(At(3, 5), "", GraphKind::Maximum));
        QCOMPARE(Series(chart, 0), (QList<int>{40, 60}));
        QCOMPARE(Series(chart, 1), (QList<int>{9, 3}));

        QVERIFY(dlg.BuildGraph(At(3, 5), "192.168.0.2", GraphKind::Accumulated));
        QCOMPARE(Labels(chart), (QStringList{"10:05", "09:10"}));
        // A host text is a value: a quote cannot widen the filter.
        QVERIFY(!dlg.BuildGraph(At(3, 5), "x' or '1'='1", GraphKind::Accumulated));
        // After a build that finds nothing the panel holds no data, so the previous graph does not
        // stay on show.
        QVERIFY(!dlg.Panel().HasData());
        // A day without rows and a null day both return false, and neither raises a message box.
        QVERIFY(!dlg.BuildGraph(At(4, 1), "", GraphKind::Accumulated));
        QVERIFY(!dlg.BuildGraph(DateTime(), "", GraphKind::Accumulated));
        QVERIFY(box.shown.empty());
    }

    void requestGraphPerDestination() {
        {
            HistoryFixture f;
            const DateTime run = At(3, 5, 9);
            f.AddVisit("192.168.0.2", "32.0.0.0", "a.com", "/", 2, At(3, 5, 9, 1), run);
            f.AddVisit("192.168.0.3", "1.0.0.0", "b.com", "/", 3, At(3, 5, 9, 2), run);
            f.AddVisit("192.168.0.2", "1.0.0.0", "b.com", "/x", 4, At(3, 5, 9, 3), run);
            f.AddVisit("192.168.0.2", "2.0.0.0", "c.com", "/", 1, At(3, 5, 9, 4), run);
            f.AddVisit("192.168.0.2", "2.0.0.0", "c.com", "/", 1, At(3, 6, 9, 4), At(3, 6, 9));
        }
        testing::ScriptedMessageBox box;
        CTrafficStatsDlg dlg(box);
        const ChartControl& chart = dlg.Panel().Chart();
        QVERIFY(dlg.BuildGraph(At(3, 5), "", GraphKind::Requests));
        // Walked newest first: 2.0.0.0 is seen before 1.0.0.0, so 1.0.0.0 heads bucket 0.
        QCOMPARE(Labels(chart), (QStringList{"1.0.0.0", "2.0.0.0", "32.0.0.0"}));
        QCOMPARE(Series(chart, 0), (QList<int>{7, 1, 2}));
        QCOMPARE(Series(chart, 1), (QList<int>{-1, -1, -1}));
        QCOMPARE(chart.Title(), Str(73));
        QCOMPARE(chart.XTitle(), Str(15));
        QCOMPARE(chart.Legend().at(1).second.trimmed(), Str(76));
        // The legend texts end before their swatches start.
        QFont legendFont("Arial");
        legendFont.setBold(true);
        legendFont.setPixelSize(12);
        // The legend is measured in bold 12 pixel Arial at an 830 x 493 chart size.
        const ChartLayout layout = chart.Layout(QSize(830, 493));
        for (const auto& [series, text] : chart.Legend()) {
            // Each trimmed legend text, plus a 5 pixel gap from the legend's left edge, must end
            // before the swatch column begins.
            QVERIFY(layout.legendLeft + 5 + QFontMetrics(legendFont).horizontalAdvance(text.trimmed()) < layout.swatchLeft);
        }
        QVERIFY(dlg.BuildGraph(At(3, 5), "192.168.0.3", GraphKind::Requests));
        QCOMPARE(Labels(chart), (QStringList{"1.0.0.0"}));
        QCOMPARE(Series(chart, 0), (QList<int>{3}));
    }

    void manyDestinationsAreCappedAndSaidSo() {
        {
            HistoryFixture f;
            // All 260 adds go through one WriteBatch on the fixture's visit recordset, which ends
            // with the block, before the dialog reads.
            CRecordset::WriteBatch batch(f.Visits());
            for (int i = 0; i < 260; ++i) {
                f.AddVisit("192.168.0.2", "10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250), "h", "/",
                           i + 1, At(3, 5, 10), At(3, 5, 9));
            }
        }
        testing::ScriptedMessageBox box;
        CTrafficStatsDlg dlg(box);
        // 260 destinations with counts 1 to 260: the chart keeps 255 groups, and the title adds
        // the cap to its usual text.
        QVERIFY(dlg.BuildGraph(At(3, 5), "", GraphKind::Requests));
        QCOMPARE(dlg.Panel().Chart().GroupCount(), 255);
        QVERIFY(dlg.Panel().Chart().Title().startsWith(Str(73)));
        QVERIFY(dlg.Panel().Chart().Title().contains("255"));
    }

    void aDamagedFileIsReported() {
        // A database file of 4096 'x' bytes: the dialog reports one problem under the expected
        // caption and its day list keeps only the dashes.
        std::ofstream(CRecordset::kDatabaseFile) << std::string(4096, 'x');
        testing::ScriptedMessageBox box;
        CTrafficStatsDlg dlg(box);
        QCOMPARE(box.shown.size(), size_t{1});
        QCOMPARE(QString::fromStdString(box.shown[0].caption), Str(26));
        QCOMPARE(dlg.findChild<QComboBox*>("dayCombo")->count(), 1);
    }

    // The panel sits 27 pixels down and fills the rest: 800 x 500 gives 800 x 473. At 800 the
    // button keeps its first width; at 1000 its right edge reaches the window's edge.
    void resizingPlacesThePanelAndStretchesTheButton() {
        testing::ScriptedMessageBox box;
        CTrafficStatsDlg dlg(box);
        auto* show = dlg.findChild<QPushButton*>("showButton");
        const int narrow = show->width();
        dlg.resize(800, 500);
        dlg.show();
        QTRY_COMPARE(dlg.Panel().geometry(), QRect(0, 27, 800, 473));
        QCOMPARE(show->width(), narrow);
        dlg.resize(1000, 600);
        QTRY_COMPARE(dlg.Panel().geometry(), QRect(0, 27, 1000, 573));
        QCOMPARE(show->geometry().right() + 1, 1000);
        dlg.close();  // closing hides
        QVERIFY(!dlg.isVisible());
        // Closing clears the dialog's own visibility flag as well as the widget's.
        QVERIFY(!dlg.IsVisibleFlag());
    }

private:
    // Owned by the test, made in init and dropped in cleanup.
    std::unique_ptr<ombrix::testing::TempDir> dir_;
};

QTEST_MAIN(TrafficStatsTest)
#include "TrafficStatsTest.moc"
