// The external IP list, the visited sites list and the visited-links list over a database
// filled by the test: batch loads, run and date lists, counts, sorting, highlighting and
// bold cells, and which addresses a double click opens.

#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QSet>
#include <QtTest>

#include <fstream>

#include "FakeClock.h"
#include "HistoryFixture.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "store/Options.h"
#include "ui/core/UiText.h"
#include "ui/history/CExternalIpListDlg.h"
#include "ui/history/CVisitLinkDlg.h"
#include "ui/history/CVisitedSitesDlg.h"
#include "widgets/WindowMemory.h"
#include "widgets/XListCtrl.h"

using namespace ombrix;
using ombrix::testing::HistoryFixture;
using ombrix::testing::Choose;
using ombrix::testing::Items;

namespace {

DateTime At(int month, int day, int hour = 0, int minute = 0) {
    return HistoryFixture::At(2026, month, day, hour, minute);
}

// Texts of one column of an XListCtrl, top row first, read as they are shown.
QStringList Column(XListCtrl& list, int column) {
    QStringList out;
    for (int r = 0; r < list.ItemCount(); ++r) out << list.ItemText(r, column);
    return out;
}

// Cells of one column of a list model, used for the visited sites list, which is read through its
// model.
QStringList Cells(const ReportListModel& model, int column) {
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) out << model.Cell(r, column);
    return out;
}

}  // namespace

class ListWindowsTest : public QObject {
    Q_OBJECT
public slots:
    // QDesktopServices calls this by its name for each http URL, so double clicks land in opened_
    // and no browser opens.
    void OpenUrl(const QUrl& url) { opened_ << url.toString(); }

private slots:
    void initTestCase() { QDesktopServices::setUrlHandler("http", this, "OpenUrl"); }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("http"); }
    void init() {
        dir_ = std::make_unique<ombrix::testing::TempDir>(true);
        OperationOptions = DefaultOperationOptions();
        OperationOptions.IpRange_begin = "192.168.0.1";
        OperationOptions.IpRange_end = "192.168.0.255";
        opened_.clear();
    }
    void cleanup() { dir_.reset(); }

    // At its default size each list window shows every column of its list without a
    // horizontal scroll bar, within a 1366 x 768 screen; the size, position and column
    // widths its user gives it come back when it opens again.
    void columnsFitAtTheDefaultSizeAndPlacementsComeBack() {
        // Only this test sets the registry folder, because only it saves and restores window
        // placements. The old value is kept so it can be put back at the end.
        const QByteArray savedRegistry = qgetenv("OMBRIX_REGISTRY_DIR");
        qputenv("OMBRIX_REGISTRY_DIR", dir_->path().string().c_str());
        // Placements are remembered only while this object lives, and it is released before the
        // environment is restored.
        std::unique_ptr<QObject> memory(RememberWindowPlacements());
        testing::ScriptedMessageBox box;
        {
            CExternalIpListDlg external(box);
            CVisitedSitesDlg sites(box);
            CVisitLinkDlg links("", "", DateTime(), box);
            // The link dialog is given no addresses and a null time; in that case its filter is
            // empty.
            for (QDialog* window : std::initializer_list<QDialog*>{&external, &sites, &links}) {
                window->show();
                QVERIFY(QTest::qWaitForWindowExposed(window));
                QVERIFY2(window->width() <= 1366 && window->height() <= 768, qPrintable(window->objectName()));
                for (QTableView* list : window->findChildren<QTableView*>()) {
                    // Each column must have a width, and the header must fit in the viewport, so
                    // no horizontal scroll bar is needed.
                    QVERIFY2(MissingColumnWidth(*list) == 0, qPrintable(window->objectName()));
                    QVERIFY2(list->horizontalHeader()->length() <= list->viewport()->width(),
                             qPrintable(window->objectName()));
                }
            }
            // Size, position and a column width are changed on the visited sites window, then the
            // scope ends and the windows are destroyed, so the second window can only get them
            // back from what was stored.
            sites.resize(700, 333);
            sites.move(40, 30);
            sites.findChild<QTableView*>()->setColumnWidth(3, 222);
            sites.hide();
        }
        CVisitedSitesDlg again(box);
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.size(), QSize(700, 333));
        QCOMPARE(again.pos(), QPoint(40, 30));
        QCOMPARE(again.findChild<QTableView*>()->columnWidth(3), 222);
        again.hide();
        memory.reset();
        // isNull tells an unset variable apart from an empty one, so the environment is left
        // exactly as it was found.
        if (savedRegistry.isNull()) qunsetenv("OMBRIX_REGISTRY_DIR");
        else qputenv("OMBRIX_REGISTRY_DIR", savedRegistry);
    }

    void emptyPathTableShowsNoTraffic() {
        testing::ScriptedMessageBox box;
        CExternalIpListDlg dlg(box);
        auto* runs = dlg.findChild<QComboBox*>("runCombo");
        // While the load runs, the list shows Str(40). Once the load ends with no runs, both the
        // combo and the list stay empty and the text becomes Str(1).
        QCOMPARE(dlg.List().EmptyText(), Str(40));
        QTRY_VERIFY(!dlg.Loading());
        QCOMPARE(runs->count(), 0);
        QCOMPARE(dlg.List().EmptyText(), Str(1));
    }

    void aDamagedFileIsReportedOnce() {
        // 4096 bytes of 'x' in place of the database file make it unreadable to each window.
        std::ofstream(CRecordset::kDatabaseFile) << std::string(4096, 'x');
        testing::ScriptedMessageBox box;
        {
            CExternalIpListDlg dlg(box);
            QTRY_VERIFY(!dlg.Loading());
            CVisitedSitesDlg sites(box);
            QTRY_VERIFY(!sites.Loading());
            CVisitLinkDlg links("", "", DateTime(), box);
        }
        // One message for each of the three windows: each has the caption Str(26) and names the
        // database file, and none shows a second message.
        QCOMPARE(box.shown.size(), size_t{3});
        for (const auto& shown : box.shown) {
            QCOMPARE(QString::fromStdString(shown.caption), Str(26));
            QVERIFY(shown.text.find("Ombrix_DB.mdb") != std::string::npos);
        }
    }

    void runListAndTheBatchLoad() {
        const DateTime older = At(3, 4, 9, 0), newer = At(3, 5, 9, 30);
        {
            HistoryFixture f;
            f.AddRunPaths(older, 30);
            f.AddRunPaths(newer, 250);
            // Two statistics rows for the older run end at 17:45 and 18:00, and the run list shows
            // the later one, 18:0:0. The newer run has no statistics, so it ends at the fake
            // clock's 12:0:0.
            f.AddStatistic({"192.168.0.2", older, older, At(3, 4, 17, 45)});
            f.AddStatistic({"192.168.0.2", older, older.AddSeconds(3600), At(3, 4, 18, 0)});
        }
        testing::ScriptedMessageBox box;
        // The fake clock stands at 5 March, 12:00:00; the dialog takes "now" from it.
        testing::FakeClock clock({2026, 3, 5, 12, 0, 0, 4});
        CExternalIpListDlg dlg(box, nullptr, clock);
        auto* runs = dlg.findChild<QComboBox*>("runCombo");
        XListCtrl& list = dlg.List();
        QTRY_VERIFY(!dlg.Loading());
        // Newest run first; a run without statistics rows ends now.
        QCOMPARE(Items(runs), (QStringList{QString(67, '-'), Str(93), "2026-3-5 9:30:0 ~ 2026-3-5 12:0:0",
                                           "2026-3-4 9:0:0 ~ 2026-3-4 18:0:0"}));
        // Index 0, the dashes, lists nothing and shows Str(91).
        QCOMPARE(runs->currentIndex(), 0);
        QCOMPARE(list.ItemCount(), 0);
        QCOMPARE(list.EmptyText(), Str(91));

        // 250 paths: 100 at once, 100 about half a second later, the last 50 after that.
        Choose(runs, 2);
        QCOMPARE(dlg.SelectedRunStart(), newer);
        QCOMPARE(list.ItemCount(), 100);
        QVERIFY(dlg.Loading());
        QTRY_COMPARE(list.ItemCount(), 200);
        QTRY_COMPARE(list.ItemCount(), 250);
        QTRY_VERIFY(!dlg.Loading());
        // AddRunPaths gives path i the byte count 1000 + i, so the 250 paths hold 1000 to 1249. A
        // set of 250 distinct values shows that no batch was repeated or dropped.
        const QStringList bytes = Column(list, CExternalIpListDlg::kBytes);
        QCOMPARE(QSet<QString>(bytes.begin(), bytes.end()).size(), 250);  // none twice, none missing
        QCOMPARE(bytes.first(), QString("1249"));  // newest row first
        QCOMPARE(bytes.last(), QString("1000"));

        // Another run while a load is in progress: only the new run's rows.
        Choose(runs, 2);
        // Choosing the same run again starts the load over, with its first 100 rows only. Choosing
        // the older run then leaves its 30 rows, 1029 down to 1000, with nothing left over from
        // the newer run.
        QCOMPARE(list.ItemCount(), 100);
        Choose(runs, 3);
        QTRY_VERIFY(!dlg.Loading());
        QCOMPARE(list.ItemCount(), 30);
        QCOMPARE(Column(list, CExternalIpListDlg::kBytes).last(), QString("1000"));
        QCOMPARE(Column(list, CExternalIpListDlg::kBytes).first(), QString("1029"));

        // All runs: every path.
        Choose(runs, 1);
        // The all entry has no run start and lists both runs: 250 + 30 = 280 paths.
        QVERIFY(dlg.SelectedRunStart().IsNull());
        QTRY_COMPARE(list.ItemCount(), 280);
        QVERIFY(box.shown.empty());
    }

    void requestCountsHostNamesAndDoubleClicks() {
        const DateTime run = At(3, 5, 9);
        {
            HistoryFixture f;
            f.AddPath("192.168.0.7", "10.1.1.1", 5000, run);   // visited
            f.AddPath("172.16.0.9", "10.2.2.2", 9000, run);    // source outside the range
            f.AddPath("192.168.0.8", "10.3.3.3", 7000, run);   // no visits
            // A visit with no host name and one with a name: the site column shows
            // news.example.kr, and the count adds 2 + 3 = 5.
            f.AddVisit("192.168.0.7", "10.1.1.1", "", "/a", 2, At(3, 5, 9, 1), run);
            f.AddVisit("192.168.0.7", "10.1.1.1", "news.example.kr", "/b", 3, At(3, 5, 9, 2), run);
            f.AddVisit("172.16.0.9", "10.2.2.2", "outside.example", "/", 4, At(3, 5, 9, 3), run);
        }
        testing::ScriptedMessageBox box;
        CExternalIpListDlg dlg(box);
        QStringList linkRequests;
        // With a link opener set, a double click on a visited path's site calls it and opens no
        // browser. Each call is recorded as source|destination|filter literal of the run start.
        dlg.SetLinkOpener([&](const QString& s, const QString& d, DateTime b) {
            linkRequests << s + "|" + d + "|" + QString::fromStdString(b.FilterLiteral());
        });
        dlg.SetSelection("", run);
        auto* runs = dlg.findChild<QComboBox*>("runCombo");
        QTRY_VERIFY(!dlg.Loading());
        Choose(runs, 2);
        QTRY_VERIFY(!dlg.Loading());
        XListCtrl& list = dlg.List();
        // With no sort chosen, the rows come in the reverse of the order they were written. A path
        // without visits shows its destination IP as the site.
        QCOMPARE(Column(list, 0), (QStringList{"192.168.0.8", "172.16.0.9", "192.168.0.7"}));
        QCOMPARE(Column(list, 1), (QStringList{"10.3.3.3", "10.2.2.2", "news.example.kr"}));
        QCOMPARE(Column(list, 3), (QStringList{"---", "---", "5"}));
        QCOMPARE(Column(list, 4), (QStringList{"10.3.3.3", "10.2.2.2", "10.1.1.1"}));

        // Visit count order puts "---" last; traffic order largest first.
        dlg.findChild<QPushButton*>("sortByVisits")->click();
        QCOMPARE(Column(list, 3).first(), QString("5"));
        QCOMPARE(Column(list, 3).mid(1), (QStringList{"---", "---"}));
        dlg.findChild<QPushButton*>("sortByTraffic")->click();
        QCOMPARE(Column(list, 2), (QStringList{"9000", "7000", "5000"}));

        // Row 1 is now 192.168.0.8 -> 10.3.3.3 without visits, row 2 the visited path.
        emit list.cellDoubleClicked(1, CExternalIpListDlg::kDestinationSite);
        emit list.cellDoubleClicked(1, CExternalIpListDlg::kSource);
        emit list.cellDoubleClicked(1, CExternalIpListDlg::kBytes);  // nothing
        QCOMPARE(opened_, (QStringList{"http://10.3.3.3", "http://192.168.0.8"}));
        QVERIFY(linkRequests.isEmpty());
        // Row 2 has visits, so the site cell goes to the link opener with the run start as
        // #2026/3/5 9:0:0#.
        emit list.cellDoubleClicked(2, CExternalIpListDlg::kDestinationSite);
        QCOMPARE(linkRequests, (QStringList{"192.168.0.7|10.1.1.1|#2026/3/5 9:0:0#"}));

        // The highlighted cell moves.
        emit list.cellClicked(0, 0);
        QVERIFY(list.IsCellHighlighted(0, 0));
        emit list.cellClicked(2, 1);
        QVERIFY(!list.IsCellHighlighted(0, 0));
        QVERIFY(list.IsCellHighlighted(2, 1));
        emit list.cellClicked(2, 3);  // other columns do not take it
        QVERIFY(!list.IsCellHighlighted(2, 3));
    }

    void openedForAHostListsItsRuns() {
        const DateTime run1 = At(3, 4, 9), run2 = At(3, 5, 9);
        {
            HistoryFixture f;
            f.AddPath("192.168.0.23", "10.1.1.1", 100, run1);
            f.AddPath("192.168.0.5", "10.1.1.2", 100, run1);
            f.AddPath("10.9.9.9", "192.168.0.23", 300, run2);
            f.AddPath("192.168.0.5", "10.1.1.3", 100, run2);
        }
        testing::ScriptedMessageBox box;
        CExternalIpListDlg dlg(box);
        dlg.SetSelection("192.168.0.23", run2);
        auto* runs = dlg.findChild<QComboBox*>("runCombo");
        QTRY_VERIFY(!dlg.Loading());
        QCOMPARE(runs->count(), 2);  // no "all" entry and no dashes for one address
        QVERIFY(runs->itemText(0).startsWith("2026-3-5 9:0:0 ~ "));
        QCOMPARE(Column(dlg.List(), 0), (QStringList{"10.9.9.9"}));
    }

    // The IPv6 paths and visits follow the IPv4 rows, in their usual text form; a host's
    // list takes the IPv6 rows counted for it.
    void ipv6RowsBesideTheIpv4Rows() {
        const DateTime run = At(3, 5, 9);
        {
            HistoryFixture f;
            f.AddPath("192.168.0.7", "10.1.1.1", 5000, run);
            f.AddPath6("2001:db8::7", "2606:2800:220:1::1", 6000, run, "192.168.0.7");
            f.AddPath6("2606:2800:220:1::1", "2001:db8::7", 8000, run, "192.168.0.7");
            f.AddPath6("fd00::9", "fd00::1", 100, run, "");
            f.AddVisit("192.168.0.7", "10.1.1.1", "v4.example", "/", 1, At(3, 5, 9, 1), run);
            f.AddVisit6("2001:db8::7", "2606:2800:220:1::1", "v6.example", "/", 4, At(3, 5, 9, 2), run,
                        "192.168.0.7");
            // A run, and a day, with IPv6 rows only.
            f.AddPath6("2001:db8::8", "2606:2800:220:1::2", 50, At(3, 6, 9), "192.168.0.8");
            f.AddVisit6("2001:db8::8", "2606:2800:220:1::2", "only6.example", "/", 1, At(3, 6, 9, 2),
                        At(3, 6, 9), "192.168.0.8");
        }
        testing::ScriptedMessageBox box;
        {
            CExternalIpListDlg dlg(box);
            QStringList linkRequests;
            dlg.SetLinkOpener([&](const QString& s, const QString& d, DateTime) { linkRequests << s + "|" + d; });
            dlg.SetSelection("", run);
            auto* runs = dlg.findChild<QComboBox*>("runCombo");
            QTRY_VERIFY(!dlg.Loading());
            // The 6 March run has IPv6 rows only and is still listed. Index 3 is the 5 March run.
            QCOMPARE(runs->count(), 4);  // dashes, all, the IPv6-only run of 6 March, 5 March
            Choose(runs, 3);
            QTRY_VERIFY(!dlg.Loading());
            XListCtrl& list = dlg.List();
            // The IPv4 row comes first, then the IPv6 rows, with the last written first. A site is
            // the visit's host name where there is one, and otherwise the destination address.
            QCOMPARE(Column(list, 0), (QStringList{"192.168.0.7", "fd00::9", "2606:2800:220:1::1", "2001:db8::7"}));
            QCOMPARE(Column(list, 1), (QStringList{"v4.example", "fd00::1", "2001:db8::7", "v6.example"}));
            QCOMPARE(Column(list, 2), (QStringList{"5000", "100", "8000", "6000"}));
            QCOMPARE(Column(list, 3), (QStringList{"1", "---", "---", "4"}));
            // Row 3 is the IPv6 path that has a visit, so the link opener gets the two IPv6
            // addresses.
            emit list.cellDoubleClicked(3, CExternalIpListDlg::kDestinationSite);
            QCOMPARE(linkRequests, (QStringList{"2001:db8::7|2606:2800:220:1::1"}));
        }
        {
            CExternalIpListDlg host(box);
            host.SetSelection("192.168.0.7", run);
            QTRY_VERIFY(!host.Loading());
            QCOMPARE(host.findChild<QComboBox*>("runCombo")->count(), 1);
            // The host's list keeps its IPv4 row and the two IPv6 paths counted for it, and leaves
            // out fd00::9.
            QCOMPARE(Column(host.List(), 0), (QStringList{"192.168.0.7", "2606:2800:220:1::1", "2001:db8::7"}));
        }
        {
            CVisitLinkDlg links("2001:db8::7", "2606:2800:220:1::1", run, box);
            QTRY_COMPARE(links.List().ItemCount(), 1);
            QCOMPARE(links.List().ItemText(0, CVisitLinkDlg::kLinkColumn), QString("v6.example/"));
        }
        CVisitedSitesDlg sites(box);
        auto* dates = sites.findChild<QComboBox*>("dateCombo");
        QTRY_VERIFY(!sites.Loading());
        // A day that has only IPv6 visits, 6 March, is still a date entry.
        QCOMPARE(Items(dates).mid(1), (QStringList{Str(94), "2026-3-5", "2026-3-6"}));
        Choose(dates, 1);
        QTRY_VERIFY(!sites.Loading());
        // With index 1, every visit shows: the IPv4 visit first, then the IPv6 visits with the
        // later-written one first.
        QCOMPARE(Cells(sites.List().Model(), 1), (QStringList{"192.168.0.7", "2001:db8::8", "2001:db8::7"}));
        QCOMPARE(Cells(sites.List().Model(), 3), (QStringList{"v4.example/", "only6.example/", "v6.example/"}));
        QVERIFY(box.shown.empty());
    }

    void visitedSitesDatesAndRows() {
        {
            HistoryFixture f;
            // 5 January and 5 February with nothing between; two runs in February.
            f.AddVisit("192.168.0.2", "10.0.0.1", "a.example", "/x", 1, At(1, 5, 10), At(1, 5, 9));
            // A count of 0 shows as "---".
            f.AddVisit("192.168.0.3", "10.0.0.2", "b.example", "/y", 0, At(2, 5, 10), At(2, 5, 9));
            f.AddVisit("192.168.0.2", "10.0.0.3", "c.example", "/z?q=1", 7, At(2, 5, 15), At(2, 5, 14));
        }
        testing::ScriptedMessageBox box;
        CVisitedSitesDlg dlg(box);
        auto* dates = dlg.findChild<QComboBox*>("dateCombo");
        QCOMPARE(dlg.List().EmptyText(), Str(8));
        QTRY_VERIFY(!dlg.Loading());
        // Only the days with visits are listed: 5 January and 5 February, nothing in between.
        QCOMPARE(Items(dates), (QStringList{QString(108, '-'), Str(94), "2026-1-5", "2026-2-5"}));
        QCOMPARE(dlg.List().Model().rowCount(), 0);
        // Before the load ends the list shows Str(8); afterwards, with no date chosen, it shows
        // Str(91) in brackets.
        QCOMPARE(dlg.List().EmptyText(), "[ " + Str(91) + " ]");

        Choose(dates, 3);
        QTRY_VERIFY(!dlg.Loading());
        CListCtrlEx& list = dlg.List();
        // Of the two February visits, the later one (15:00) comes first. The time cell uses the
        // list's AM/PM form, which listexport::ReadListTime reads back.
        QCOMPARE(Cells(list.Model(), 3), (QStringList{"c.example/z?q=1", "b.example/y"}));
        QCOMPARE(Cells(list.Model(), 4), (QStringList{"7", "---"}));
        QCOMPARE(list.Model().Cell(0, 0), QString("2026-02-05 PM 03:00:00"));
        Choose(dates, 1);
        QTRY_COMPARE(list.Model().rowCount(), 3);

        // Header sort: addresses as numbers, ascending first, then toggling.
        list.horizontalHeader()->sectionClicked(2);
        QCOMPARE(Cells(list.Model(), 2), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
        list.horizontalHeader()->sectionClicked(2);
        QCOMPARE(Cells(list.Model(), 2), (QStringList{"10.0.0.3", "10.0.0.2", "10.0.0.1"}));

        // The site cell opens host plus page, and the source cell opens the source. The count and
        // time cells open nothing.
        emit list.cellDoubleClicked(0, 3);
        emit list.cellDoubleClicked(0, 1);
        emit list.cellDoubleClicked(0, 4);  // nothing
        emit list.cellDoubleClicked(0, 0);  // nothing
        QCOMPARE(opened_, (QStringList{"http://c.example/z?q=1", "http://192.168.0.2"}));

        dlg.resize(600, 300);
        dlg.show();
        // At 600 x 300 the list starts 2 px from the left and 24 px from the top, and fills the
        // rest: 600 - 2 = 598 wide, 300 - 24 = 276 high.
        QTRY_COMPARE(list.geometry(), QRect(2, 24, 598, 276));
    }

    void visitLinksBoldCellAndOpening() {
        const DateTime run = At(3, 5, 9);
        {
            HistoryFixture f;
            f.AddVisit("192.168.0.7", "10.1.1.1", "news.example.kr", "/a", 2, At(3, 5, 9, 1), run);
            f.AddVisit("192.168.0.7", "10.1.1.1", "news.example.kr", "/b", 3, At(3, 5, 13, 2), run);
            f.AddVisit("192.168.0.8", "10.1.1.1", "other.example", "/", 1, At(3, 5, 9, 3), run);
            f.AddVisit("192.168.0.7", "10.1.1.1", "old.example", "/", 1, At(3, 4, 9, 3), At(3, 4, 9));
        }
        testing::ScriptedMessageBox box;
        {
            CVisitLinkDlg dlg("192.168.0.7", "10.1.1.1", run, box);
            XListCtrl& list = dlg.List();
            // The filter joins the run start, the source and the destination; the rows of
            // other.example and old.example fall outside it.
            QCOMPARE(dlg.Filter(),
                     std::string("[BeginTime]=#2026/3/5 9:0:0# and [SourceIP]='192.168.0.7' and [DestinationIP]='10.1.1.1'"));
            QCOMPARE(Column(list, 1), (QStringList{"news.example.kr/b", "news.example.kr/a"}));
            QCOMPARE(Column(list, 0), (QStringList{"2026-03-05 PM 01:02:00", "2026-03-05 AM 09:01:00"}));
            QCOMPARE(Column(list, 2), (QStringList{"3", "2"}));
            // The bold cell follows clicks in the link column only: clicking row 1 moves it off
            // row 0, and a click in column 2 leaves it where it is.
            emit list.cellClicked(0, 1);
            QVERIFY(list.IsCellBold(0, 1));
            emit list.cellClicked(1, 1);
            QVERIFY(!list.IsCellBold(0, 1));
            QVERIFY(list.IsCellBold(1, 1));
            emit list.cellClicked(0, 2);  // other columns change nothing
            QVERIFY(list.IsCellBold(1, 1) && !list.IsCellBold(0, 2));
            // A double click on the count column opens nothing; on the link column it opens host
            // plus page.
            emit list.cellDoubleClicked(0, 2);
            emit list.cellDoubleClicked(0, 1);
            QCOMPARE(opened_, (QStringList{"http://news.example.kr/b"}));
        }
        {
            CVisitLinkDlg all("192.168.0.7", "10.1.1.1", DateTime(), box);  // 30 December 1899
            // With a null time the filter is empty, and the given addresses are not used either,
            // so all 4 visits show.
            QVERIFY(all.Filter().empty());
            QCOMPARE(all.List().ItemCount(), 4);
        }
        {
            CVisitLinkDlg runOnly("", "", run, box);
            // Empty addresses leave only the run condition, which takes all 3 visits of that run,
            // including other.example.
            QCOMPARE(runOnly.Filter(), std::string("[BeginTime]=#2026/3/5 9:0:0#"));
            QCOMPARE(runOnly.List().ItemCount(), 3);
        }
        QVERIFY(box.shown.empty());
    }

private:
    std::unique_ptr<ombrix::testing::TempDir> dir_;
    QStringList opened_;
};

QTEST_MAIN(ListWindowsTest)
#include "ListWindowsTest.moc"
