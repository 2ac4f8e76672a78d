// The monitor window's and the violation list's Export…: the host list in both modes and
// the violations, written as the lists show them in their order, numbers in base units
// with the unit in the title, aliases guarded; and the status line's note on traffic
// paths a step left out.

#include <QLabel>
#include <QtTest>

#include "ExportedFile.h"
#include "MonitorFixture.h"
#include "export/ui/ListExport.h"
#include "ui/core/UiText.h"
#include "ui/monitor/CViolationListDlg.h"
#include "widgets/CListCtrlEx.h"

using namespace ombrix;
using ombrix::testing::ReadExportedFile;
using ombrix::testing::MonitorFixture;

class MonitorExportTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        f = std::make_unique<MonitorFixture>();
        path_ = QString::fromStdString(f->dir.File("out.csv"));
        listexport::SetFileChooser([this](QWidget*, const QString& start) {
            starts_ << start;
            return path_;
        });
    }
    void cleanup() {
        listexport::SetFileChooser({});
        f.reset();
    }

    // 300 frames of 1000 bytes downloaded in a 3-second step: 100000 B/s, 300000 bytes,
    // 78 % of the 128000 B/s line; the same cells with and without the local columns.
    void hostListInBothModes_data() {
        QTest::addColumn<int>("localMonitor");
        QTest::newRow("internet only") << 0;
        QTest::newRow("with local columns") << 1;
    }
    void hostListInBothModes() {
        QFETCH(int, localMonitor);
        OperationOptions.bLocalMonitor = localMonitor;
        f->Start();
        f->Step();  // the first step measures from the window's creation
        QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.5", 300)));
        f->Step();
        CListCtrlEx& list = f->Window().List();
        QCOMPARE(list.Model().rowCount(), 1);
        f->Window().ExportList();
        QVERIFY(f->messages.shown.empty());
        const QStringList lines = ReadExportedFile(path_).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);  // header, the host, and the empty text after the last CRLF
        QVERIFY(lines[0].startsWith("<BOM>"));
        const QStringList titles = lines[0].mid(5).split(',');
        const QStringList cells = lines[1].split(',');
        QCOMPARE(titles.size(), list.Model().columnCount());
        QCOMPARE(cells[0], QString("10.0.0.5"));
        const auto cellUnder = [&](const QString& unit, const QString& value) {
            for (int i = 0; i < titles.size(); ++i) {
                if (titles[i].endsWith("(" + unit + ")") && cells[i] == value) return true;
            }
            return false;
        };
        QVERIFY2(cellUnder("B/s", "100000"), qPrintable(lines.join('|')));
        QVERIFY2(cellUnder("bytes", "300000"), qPrintable(lines.join('|')));
        QVERIFY2(cellUnder("%", "78"), qPrintable(lines.join('|')));
        QVERIFY(!lines[1].contains("KByte") && !lines[1].contains("MByte"));
    }

    // 1,234,567 bytes downloaded in all, 31,569 of them in the last 3-second step: 10,523
    // B/s. The cells show "1.2 MByte" and "10.52 KByte/s"; the file has the exact figures,
    // in the list's sort order, in both modes.
    void hostFiguresExactInSortOrder_data() { hostListInBothModes_data(); }
    void hostFiguresExactInSortOrder() {
        QFETCH(int, localMonitor);
        OperationOptions.bLocalMonitor = localMonitor;
        f->Start();
        f->Step();
        // In parts: a hand-over holds under 512 KiB of frames.
        QVERIFY(f->Feed(Download("10.0.0.5", {1500, 300})));
        QVERIFY(f->Feed(Download("10.0.0.5", {1500, 300})));
        QVERIFY(f->Feed(Download("10.0.0.5", {1500, 201, 1498, 1})));
        QVERIFY(f->Feed(MonitorFixture::Download("10.0.0.9", 2)));
        f->Step();
        QVERIFY(f->Feed(Download("10.0.0.5", {1500, 21, 69, 1})));
        f->Step();
        CListCtrlEx& list = f->Window().List();
        QVERIFY(list.SortByHeader(0) && list.SortByHeader(0));  // addresses descending
        QCOMPARE(list.Model().Cell(0, 0), QString("10.0.0.9"));
        f->Window().ExportList();
        QVERIFY(f->messages.shown.empty());
        const QStringList lines = ReadExportedFile(path_).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4);
        const QStringList titles = lines[0].mid(5).split(',');
        const auto cellUnder = [&](const QString& line, const QString& title) {
            return line.split(',').value(static_cast<int>(titles.indexOf(title)));
        };
        const QString down = list.Model().headerData(localMonitor ? 4 : 2, Qt::Horizontal).toString().simplified();
        const QString total = list.Model().headerData(localMonitor ? 12 : 6, Qt::Horizontal).toString().simplified();
        QVERIFY(lines[1].startsWith("10.0.0.9,") && lines[2].startsWith("10.0.0.5,"));
        QCOMPARE(cellUnder(lines[2], down + " (B/s)"), QString("10523"));
        QCOMPARE(cellUnder(lines[2], total + " (bytes)"), QString("1234567"));
        QCOMPARE(cellUnder(lines[1], total + " (bytes)"), QString("2000"));
        QVERIFY2(list.Model().Cell(1, localMonitor ? 4 : 2).startsWith("10.52 "), qPrintable(lines.join('|')));
    }

    void violationsAsShownWithAliasesGuarded() {
        CViolationListDlg dlg(f->messages);
        const DateTime at = DateTime::FromParts(2026, 3, 5, 21, 8, 7);
        dlg.List().Model().AppendRows({CViolationListDlg::RowCells("10.0.0.5", "=cmd|' /c calc'!A1", 350, 300, 1, at),
                                       CViolationListDlg::RowCells("10.0.0.6", "사장님 PC", 12, 60, 2, at)});
        dlg.ExportList();
        const QString head = "<BOM>" + Str(2) + "," + Str(3) + "," + Str(4) + " (B/s)," + Str(5) + " (s)," +
                             Str(6) + "," + Str(7) + "\r\n";
        QCOMPARE(ReadExportedFile(path_), head + "10.0.0.5,'=cmd|' /c calc'!A1,350000,300," + ViolationText("인터넷") +
                                      ",2026-03-05T21:08:07\r\n10.0.0.6,사장님 PC,12000,60," + ViolationText("로컬") +
                                      ",2026-03-05T21:08:07\r\n");
        // An empty list: the header alone. A folder that is not there: said, nothing written.
        dlg.List().Model().RemoveAllRows();
        dlg.ExportList();
        QCOMPARE(ReadExportedFile(path_), head);
        path_ = QString::fromStdString(f->dir.File("missing/out.csv"));
        dlg.ExportList();
        QCOMPARE(f->messages.shown.size(), size_t{1});
        QVERIFY2(QString::fromStdString(f->messages.shown[0].text).contains("폴더가 없습니다."),
                 f->messages.shown[0].text.c_str());
        // The chooser starts where the last export went.
        QCOMPARE(starts_.last(), QString::fromStdString(f->dir.File("violations.csv")));
    }

    void pathsLeftOutInTheStatusLine() {
        CMonitorDlg& window = f->Window();
        const QString product = window.CaptionText();
        window.PathsLeftOut(12, 5000);
        window.StepFinished();
        QVERIFY(window.CaptionText().contains("12") && window.CaptionText().contains("5000"));
        QCOMPARE(window.CaptionText(), window.PathsLeftOutText());
        QCOMPARE(window.PathsLeftOutText(), window.findChild<QLabel*>("productCaption")->toolTip());
        window.StepFinished();  // the next step kept them all
        QCOMPARE(window.CaptionText(), product);
        QVERIFY(window.PathsLeftOutText().isEmpty());
    }

private:
    // Internet download to `host`: {length, count} pairs of frames of that IP length.
    static std::vector<ombrix::testing::Bytes> Download(const char* host, std::initializer_list<int> lengthsAndCounts) {
        std::vector<ombrix::testing::Bytes> frames;
        for (auto it = lengthsAndCounts.begin(); it != lengthsAndCounts.end(); it += 2) {
            for (int i = 0; i < *(it + 1); ++i) {
                frames.push_back(ombrix::testing::frames::TcpOfLength("93.184.216.34", 80, host, 3000,
                                                                      static_cast<std::size_t>(*it)));
            }
        }
        return frames;
    }
    static QString ViolationText(const char* text) { return CViolationListDlg::tr(text); }

    std::unique_ptr<MonitorFixture> f;
    QString path_;
    QStringList starts_;
};

QTEST_MAIN(MonitorExportTest)
#include "MonitorExportTest.moc"
