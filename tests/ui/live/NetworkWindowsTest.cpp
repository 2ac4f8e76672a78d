// The network tools and information windows. The tools window runs real runs on its
// worker thread: a ping of 127.0.0.1 and whois lookups against a local listener that
// never answers.
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "ui/live/CNetworkInfoDlg.h"
#include "ui/live/CNetworkToolsDlg.h"

using namespace ombrix;
using ombrix::testing::ScriptedMessageBox;
using ombrix::testing::TempDir;

namespace {

// A TCP listener on 127.0.0.1 that takes connections into its backlog and never answers:
// a whois lookup against it waits until it is stopped.
class SilentListener {
public:
    // The zeroed address has port 0, so the system picks a free loopback port, which getsockname
    // reads back. If any step fails, port_ stays 0, and the tests check for that before using it.
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(fd_, 8) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
            port_ = ntohs(a.sin_port);
        }
    }
    ~SilentListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Tries a raw ICMP socket first, then a datagram one. Either one opening is enough for the real
// ping test, and it is closed at once.
bool CanOpenIcmpSocket() {
    for (int type : {SOCK_RAW, SOCK_DGRAM}) {
        const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

QPushButton* Button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(name); }

// Worker settings whose whois lookups of "*.test" go to `server`, listed in a file in `dir`.
CToolWorker::Settings WhoisAt(const SilentListener& server, const TempDir& dir) {
    {
        // The inner scope closes the stream, so the list is on disk before the worker can read it.
        std::ofstream list(dir.File("WISList.xtt"));
        // The list maps ".test" to 127.0.0.1. The port to use is set separately below, to the
        // listener's port.
        list << "// the test's server\n.test 127.0.0.1\n";
    }
    CToolWorker::Settings settings;
    // The path points into dir, so dir must outlive the dialog; both whois tests declare dir
    // before the dialog.
    settings.whois.serverListPath = dir.File("WISList.xtt");
    settings.whois.port = server.port();
    return settings;
}

}  // namespace

class NetworkWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithHostAndRttColumns();
    void enterPressesPingAndPingStopsIt();
    void whoisReadsWhoIsAfterAStoppedRun();
    void realPingOf127ListsItsRowsWhileHidden();
    void closeHidesTheWindow();
    void destroyingTheWindowEndsItsRun();
    void informationShowsTheAdapterAndTheConnections();

private:
    // One scripted message box is shared by the dialogs of a test. The real ping test clears its
    // list of shown messages and expects it still empty after the run.
    ScriptedMessageBox messages_;
};

void NetworkWindowsTest::opensWithHostAndRttColumns() {
    CNetworkToolsDlg dlg(&messages_);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("네트워크 검사 도구"));
    QTreeWidget* list = dlg.ResultList();
    QCOMPARE(list->columnCount(), 2);
    QCOMPARE(list->headerItem()->text(0), QStringLiteral("Host"));
    QCOMPARE(list->headerItem()->text(1), QStringLiteral("RTT"));
    // Before any run the buttons carry these first captions. After a run ends, the ping and whois
    // buttons read "Ping" and "WhoIs" instead, as the later tests check.
    QCOMPARE(Button(&dlg, "pingButton")->text(), QStringLiteral("핑(Ping)"));
    QCOMPARE(Button(&dlg, "whoisButton")->text(), QStringLiteral("WHOIS?"));
    QCOMPARE(Button(&dlg, "tracerouteButton")->text(), QStringLiteral("경로 추적"));
    // Ping is the default button, which is why Return in the host field starts a ping in the next
    // test.
    QVERIFY(Button(&dlg, "pingButton")->isDefault());
}

void NetworkWindowsTest::enterPressesPingAndPingStopsIt() {
    CNetworkToolsDlg dlg(&messages_);
    dlg.show();
    // The window must be exposed before the key click so that the focused field receives it.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* edit = dlg.findChild<QLineEdit*>("hostEdit");
    edit->setText(QStringLiteral("127.0.0.1"));
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // The mode and captions change in the click handler itself, so they are checked without
    // waiting.
    QCOMPARE(dlg.ActiveMode(), ToolRunMode::Ping);
    QCOMPARE(Button(&dlg, "pingButton")->text(), QStringLiteral("Stop"));
    QVERIFY(!Button(&dlg, "whoisButton")->isEnabled());
    QVERIFY(!Button(&dlg, "tracerouteButton")->isEnabled());

    QTest::mouseClick(Button(&dlg, "pingButton"), Qt::LeftButton);  // Stop
    // Idle as soon as Stop returns.
    QCOMPARE(dlg.ActiveMode(), ToolRunMode::None);
    QCOMPARE(Button(&dlg, "pingButton")->text(), QStringLiteral("Ping"));
    QVERIFY(Button(&dlg, "whoisButton")->isEnabled());
    QVERIFY(Button(&dlg, "tracerouteButton")->isEnabled());
}

void NetworkWindowsTest::whoisReadsWhoIsAfterAStoppedRun() {
    SilentListener server;
    // A port of 0 means the listener could not be set up.
    QVERIFY(server.port() != 0);
    TempDir dir;
    CNetworkToolsDlg dlg(&messages_, WhoisAt(server, dir));
    dlg.findChild<QLineEdit*>("hostEdit")->setText(QStringLiteral("example.test"));
    QPushButton* whois = Button(&dlg, "whoisButton");
    QTest::mouseClick(whois, Qt::LeftButton);
    QCOMPARE(whois->text(), QStringLiteral("Stop"));
    QVERIFY(!Button(&dlg, "pingButton")->isEnabled());
    // The header changes only once the lookup is under way, which needs the event loop, hence
    // QTRY.
    QTRY_COMPARE(dlg.ResultList()->headerItem()->text(0), QStringLiteral("조회 결과"));

    QTest::mouseClick(whois, Qt::LeftButton);  // Stop
    QCOMPARE(whois->text(), QStringLiteral("WhoIs"));
    QCOMPARE(dlg.ActiveMode(), ToolRunMode::None);
    QVERIFY(Button(&dlg, "pingButton")->isEnabled());
    // The silent server never answered, so stopping leaves no rows.
    QCOMPARE(dlg.ResultList()->topLevelItemCount(), 0);

    // The window can run again at once.
    QTest::mouseClick(whois, Qt::LeftButton);
    QCOMPARE(whois->text(), QStringLiteral("Stop"));
    QTest::mouseClick(whois, Qt::LeftButton);
    QCOMPARE(whois->text(), QStringLiteral("WhoIs"));
}

void NetworkWindowsTest::realPingOf127ListsItsRowsWhileHidden() {
    // The skip is also written to stderr, so it shows in plain logs and not only in the QSKIP
    // line.
    if (!CanOpenIcmpSocket()) {
        std::fprintf(stderr,
                     "SKIPPED LOUDLY: no ICMP socket may be opened here (needs root, "
                     "CAP_NET_RAW or net.ipv4.ping_group_range); the real ping is not tested\n");
        QSKIP("no ICMP socket: needs root, CAP_NET_RAW or net.ipv4.ping_group_range");
    }
    messages_.shown.clear();
    CNetworkToolsDlg dlg(&messages_);
    dlg.show();
    dlg.SetShown(true);
    dlg.findChild<QLineEdit*>("hostEdit")->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(Button(&dlg, "pingButton"), Qt::LeftButton);
    QTRY_VERIFY(dlg.ResultList()->topLevelItemCount() >= 1);
    // reject hides the window and clears Shown but leaves the run going.
    dlg.reject();  // hidden during the run: the run goes on
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.Shown());
    // Waiting for the None mode means the run ended by itself after its rows; the 20 s limit
    // bounds five pings of the local host.
    QTRY_COMPARE_WITH_TIMEOUT(dlg.ActiveMode(), ToolRunMode::None, 20000);
    dlg.show();

    QTreeWidget* list = dlg.ResultList();
    QCOMPARE(list->topLevelItemCount(), 5);
    // Each RTT cell must be whole milliseconds followed by " ms".
    const QRegularExpression ms(QStringLiteral("^\\d+ ms$"));
    for (int row = 0; row < 5; ++row) {
        QCOMPARE(list->topLevelItem(row)->text(0), QStringLiteral("127.0.0.1"));
        QVERIFY2(ms.match(list->topLevelItem(row)->text(1)).hasMatch(),
                 qPrintable(list->topLevelItem(row)->text(1)));
    }
    QCOMPARE(Button(&dlg, "pingButton")->text(), QStringLiteral("Ping"));
    QVERIFY(Button(&dlg, "tracerouteButton")->isEnabled());
    QVERIFY(messages_.shown.empty());
    // Auto-sized: each column at least as wide as its header and its widest cell.
    for (int c = 0; c < 2; ++c) {
        QVERIFY(list->columnWidth(c) >= list->header()->sectionSizeHint(c));
        const QFontMetrics metrics(list->font());
        for (int row = 0; row < 5; ++row)
            QVERIFY(list->columnWidth(c) >= metrics.horizontalAdvance(list->topLevelItem(row)->text(c)));
    }
}

void NetworkWindowsTest::closeHidesTheWindow() {
    CNetworkToolsDlg dlg(&messages_);
    dlg.show();
    dlg.SetShown(true);
    // The close button hides the window and clears the shown flag; the window itself stays alive.
    QTest::mouseClick(Button(&dlg, "closeButton"), Qt::LeftButton);
    QVERIFY(!dlg.isVisible());
    QVERIFY(!dlg.Shown());
    dlg.show();
    dlg.close();  // the close box
    QVERIFY(!dlg.isVisible());
}

void NetworkWindowsTest::destroyingTheWindowEndsItsRun() {
    SilentListener server;
    QVERIFY(server.port() != 0);
    TempDir dir;
    auto dlg = std::make_unique<CNetworkToolsDlg>(&messages_, WhoisAt(server, dir));
    // QPointer becomes null once the list is deleted along with the dialog that owns it.
    QPointer<QTreeWidget> list = dlg->ResultList();
    dlg->findChild<QLineEdit*>("hostEdit")->setText(QStringLiteral("example.test"));
    QTest::mouseClick(Button(dlg.get(), "whoisButton"), Qt::LeftButton);
    QTRY_COMPARE(list->headerItem()->text(0), QStringLiteral("조회 결과"));  // under way

    dlg.reset();  // the lookup waits for the silent server: only the end of the run returns
    // The list was deleted with the dialog.
    QVERIFY(list.isNull());
    // List changes the run queued before it ended find no list and change nothing.
    QCoreApplication::processEvents();
}

void NetworkWindowsTest::informationShowsTheAdapterAndTheConnections() {
    TempDir dir;
    const std::string snmp = dir.File("snmp");
    // A Tcp header line and a value line; the ninth value, under CurrEstab, is the count the
    // window shows.
    const auto writeSnmp = [&](int established) {
        std::ofstream f(snmp);
        f << "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens AttemptFails "
             "EstabResets CurrEstab InSegs\n"
          << "Tcp: 1 200 120000 -1 12 3 0 1 " << established << " 900\n";
    };
    writeSnmp(7);
    CNetworkInfoDlg dlg(AdapterTexts{"eth0 (e1000)", "192.168.0.5", "255.255.255.0", "192.168.0.1"},
                        snmp);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("네트워크 정보"));
    // The information window is modal, unlike the tools window.
    QVERIFY(dlg.isModal());
    const auto text = [&](const char* name) { return dlg.findChild<QLabel*>(name)->text(); };
    QCOMPARE(text("description"), QStringLiteral("eth0 (e1000)"));
    QCOMPARE(text("address"), QStringLiteral("192.168.0.5"));
    QCOMPARE(text("mask"), QStringLiteral("255.255.255.0"));
    QCOMPARE(text("gateway"), QStringLiteral("192.168.0.1"));
    // Until the first tick the count reads 0.
    QCOMPARE(text("connections"), QStringLiteral("0"));
    QTRY_COMPARE(text("connections"), QStringLiteral("7"));  // the 10 ms first tick

    writeSnmp(9);
    QTRY_COMPARE(text("connections"), QStringLiteral("9"));  // the next second's tick

    std::remove(snmp.c_str());  // a failed read keeps the last count
    // Calling the tick directly checks the failed read without waiting a second.
    dlg.OnTimer();
    QCOMPARE(text("connections"), QStringLiteral("9"));
}

QTEST_MAIN(NetworkWindowsTest)
#include "NetworkWindowsTest.moc"
