// Many hosts over the limit in one policy check: one alert that counts and lists them, one
// hand-over to the notifications, one violation row per host.
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include "MonitorFixture.h"
#include "MonitorRows.h"
#include "store/Tables.h"
#include "ui/monitor/CViolationAlertDlg.h"

using namespace ombrix;
using namespace ombrix::testing;

class AlertStormTest : public QObject {
    Q_OBJECT
private slots:
    void init() { f = std::make_unique<MonitorFixture>(); }
    void cleanup() { f.reset(); }
    void oneCheckShowsOneAlertWithEveryHost();
    void alertGrowsWithItsHostsAndShrinksBack();

private:
    std::unique_ptr<MonitorFixture> f;
};

void AlertStormTest::oneCheckShowsOneAlertWithEveryHost() {
    OperationOptions.bExterPolicy = 1;
    OperationOptions.Internet_LimitedSpeed = 10;
    OperationOptions.Internet_LimitedTime = 5;
    OperationOptions.Internet_LimitedTime_Unit = 2;  // seconds
    OperationOptions.AlramType = 0;                  // alert that stays until confirmed
    AddAlias("10.0.0.7", "경리부");
    CMonitorDlg& w = f->Window();
    std::vector<std::vector<ViolationAlert>> notified;
    w.SetViolationNotifier([&](const std::vector<ViolationAlert>& v) { notified.push_back(v); });
    f->Start();
    f->Step();
    const QStringList hosts = {"10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"};
    for (const QString& host : hosts) QVERIFY(f->Feed(MonitorFixture::Download(qPrintable(host), 300)));
    f->Step();
    f->clock.AdvanceSeconds(6);
    w.Engine().OnTimer(CMonitorEngine::kInternetPolicyTimer);

    CViolationAlertDlg& alert = w.Alert();
    QVERIFY(alert.isVisible());
    QCOMPARE(alert.Message(), QStringLiteral("정책 위반 IP 4개 발생"));
    const QStringList listed = alert.ListedMessages();
    QCOMPARE(listed.size(), 4);
    for (const QString& host : hosts) {
        QCOMPARE(listed.filter(QStringLiteral("[IP]: %1, ").arg(host)).size(), 1);
    }
    QCOMPARE(notified.size(), size_t{1});
    QCOMPARE(notified[0].size(), size_t{4});
    for (const ViolationAlert& v : notified[0]) {
        QCOMPARE(QString::fromStdString(v.alias), v.address == "10.0.0.7" ? QStringLiteral("경리부") : QString());
    }
    CRecordset_ViolationLog log;
    log.Open();
    int rows = 0;
    for (; !log.IsEOF(); log.MoveNext()) ++rows;
    QCOMPARE(rows, 4);
}

// The list sits between the line and the button, shows up to 8 rows whole and scrolls
// beyond; one message again is the designed one-line window.
void AlertStormTest::alertGrowsWithItsHostsAndShrinksBack() {
    CViolationAlertDlg alert;
    alert.ShowAlerts({"[IP]: 10.0.0.1, one"}, 0, false);
    const QSize single = alert.size();
    auto* list = alert.findChild<QListWidget*>("alertHosts");
    auto* confirm = alert.findChild<QPushButton*>("alertConfirm");
    QVERIFY(list && confirm);
    QVERIFY(list->isHidden());
    QVERIFY(alert.ListedMessages().isEmpty());

    // Three hosts; eight (all shown); twelve (eight shown, the list scrolls); and messages
    // wider than the screen, which break after their commas.
    const QString designed = QStringLiteral("[IP]: 10.0.0.%1, [평균 트래픽]: 350, [지속 시간]: 300, [트래픽 종류]: 외부 트래픽");
    const QString wide = designed + QStringLiteral(", [위반 시간]:2026/3/5 13:5:9").repeated(6);
    for (const auto& [count, pattern] : {std::pair{3, designed}, {8, designed}, {12, designed}, {4, wide}}) {
        QStringList messages;
        for (int i = 1; i <= count; ++i) messages << pattern.arg(i);
        alert.ShowAlerts(messages, 5, false);
        QCOMPARE(alert.Message(), QStringLiteral("정책 위반 IP %1개 발생").arg(count));
        QCOMPARE(alert.ListedMessages(), messages);
        int rowsHeight = 0;
        for (int row = 0; row < std::min(count, 8); ++row) rowsHeight += list->sizeHintForRow(row);
        QCOMPARE(list->height(), rowsHeight + 2 * list->frameWidth());
        QVERIFY(list->geometry().bottom() < confirm->y());
        QVERIFY(alert.rect().contains(confirm->geometry()));
        // Every line of every row fits the list's width, also beside a scroll bar.
        const int room = list->width() - 2 * list->frameWidth() -
                         (count > 8 ? list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
        for (int row = 0; row < list->count(); ++row) {
            for (const QString& line : list->item(row)->text().split(u'\n')) {
                QVERIFY2(list->fontMetrics().horizontalAdvance(line) < room, qPrintable(line));
            }
        }
        if (pattern == wide) QVERIFY(list->item(0)->text().contains(u'\n'));
    }
    alert.ShowAlerts({"[IP]: 10.0.0.2, two"}, 0, false);
    QVERIFY(list->isHidden());
    QCOMPARE(alert.size(), single);
    QCOMPARE(alert.Message(), QStringLiteral("[IP]: 10.0.0.2, two"));
}

QTEST_MAIN(AlertStormTest)
#include "AlertStormTest.moc"
