// Writes pictures of the history windows for a person to look at:
//   ui_demo_history <output folder>   (<class>.png for each window)
// The history is real: generated captures are replayed by the program itself
// (ombrixview --headless --replay) in four runs at four local hours of one day, so the
// statistics, paths and visits are the rows the program writes; an older run from the
// shared test fixture sits beside them.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "FrameBuilder.h"
#include "PcapFile.h"
#include "HistoryFixture.h"
#include "TempDir.h"
#include "widgets/WindowMemory.h"
#include "store/Options.h"
#include "ui/history/CExternalIpListDlg.h"
#include "ui/history/CTrafficStatsDlg.h"
#include "ui/history/CVisitLinkDlg.h"
#include "ui/history/CVisitedSitesDlg.h"
#include "widgets/CListCtrlEx.h"
#include "widgets/QtMessageBox.h"
#include "widgets/XListCtrl.h"
#include "DemoLanguage.h"

using namespace ombrix;
using namespace ombrix::testing;

namespace {

const char* const kSites[] = {"www.naver.com", "news.daum.net", "www.google.co.kr", "mail.example.kr",
                              "shop.example.com", "www.youtube.com", "blog.example.org", "cafe.example.kr"};

// One hour of office traffic: eight hosts each ask a web site for a page, then download
// from it and upload a little; `scale` sets the volume.
std::vector<Bytes> HourOfTraffic(int hour, double scale) {
    std::vector<Bytes> frames;
    for (int i = 0; i < 8; ++i) {
        const std::string host = "192.168.0." + std::to_string(10 + i * 3);
        const std::string server = "93.184.216." + std::to_string(20 + i);
        const std::string page = "/news/" + std::to_string(hour) + "/article" + std::to_string(i) + ".html";
        frames.push_back(frames::Tcp(host, 40000, server, 80,
                                     frames::HttpRequest("GET " + page + " HTTP/1.1",
                                                         {"Host: " + std::string(kSites[i])})));
        const int downloads = static_cast<int>(scale * (300 + 140 * (i % 4)));
        for (int d = 0; d < downloads; ++d) frames.push_back(frames::TcpOfLength(server, 80, host, 40000, 1400));
        for (int u = 0; u < downloads / 3; ++u) frames.push_back(frames::TcpOfLength(host, 40000, server, 80, 900));
    }
    // Four of the hosts are dual-stack: each sends a DNS query over IPv4 from its own
    // Ethernet address (the analyzer learns it) and then asks an IPv6 server for a page.
    const uint64_t router = 0x0200'0000'00FE;
    frames.push_back(frames::EthernetBetween(router, 0x0200'0000'0100, 0x0800,
                                             frames::Ipv4("8.8.8.8", "192.168.0.10", frames::kUdp,
                                                          frames::UdpDatagram(53, 5353, 60))));
    for (int i = 0; i < 4; ++i) {
        const uint64_t mac = 0x0200'0000'0100 + static_cast<uint64_t>(i);
        const std::string host = "192.168.0." + std::to_string(10 + i * 3);
        const std::string host6 = "2001:db8:10::" + std::to_string(10 + i * 3);
        const std::string server6 = "2404:6800:4004:81" + std::to_string(i) + "::2004";
        frames.push_back(frames::EthernetBetween(mac, router, 0x0800,
                                                 frames::Ipv4(host, "8.8.8.8", frames::kUdp,
                                                              frames::UdpDatagram(5353, 53, 40))));
        const std::string page = "/v6/" + std::to_string(hour) + "/index.html";
        frames.push_back(frames::Ipv6Frame(
            mac, router,
            frames::Ipv6(host6, server6, frames::kTcp,
                         frames::TcpSegment(41000, 80, frames::HttpRequest("GET " + page + " HTTP/1.1",
                                                                           {"Host: ipv6." + std::string(kSites[i])})))));
        const int downloads = static_cast<int>(scale * (200 + 90 * i));
        for (int d = 0; d < downloads; ++d) {
            frames.push_back(frames::Ipv6Frame(
                router, mac,
                frames::Ipv6(server6, host6, frames::kTcp, frames::TcpSegment(80, 41000, std::string(1360, 'd')))));
        }
    }
    return frames;
}

// Replays `pcap` with the program under a time zone in which the local hour is `hour`.
bool Replay(const std::string& program, const std::string& pcap, int hour) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int offset = hour - utc.tm_hour;  // local = UTC + offset, same calendar day
    const std::string tz = "XXX" + std::to_string(-offset);
    const std::string command = "TZ=" + tz + " " + program + " --headless --replay " + pcap +
                                " --exit-at-end --range 192.168.0.1-192.168.0.254 > replay.out 2> replay.err";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "replay failed: %s\n", command.c_str());
        return false;
    }
    return true;
}

template <class Pred>
void ProcessUntil(Pred done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

bool Save(QWidget& w, const QDir& dir, const QString& name) {
    w.show();
    QCoreApplication::processEvents();
    ombrix::testing::CheckDemoWindow(w, name);
    const QString path = dir.filePath(name + ".png");
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ombrix::testing::UseDemoLanguage(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ui_demo_history <output folder>\n");
        return 2;
    }
    const QDir out(QDir(QString::fromLocal8Bit(argv[1])).absolutePath());
    QDir().mkpath(out.absolutePath());

    TempDir work(true);
    setenv("OMBRIX_REGISTRY_DIR", work.path().c_str(), 1);
    // The windows open as the program opens them: wide enough for their columns.
    RememberWindowPlacements();
    std::filesystem::copy_file(OMBRIX_PROGRAM, work.path() / "ombrixview");
    // An older run beside the replayed ones.
    {
        HistoryFixture f;
        const DateTime older = DateTime::FromUnix(std::time(nullptr) - 6 * 86400);
        const LocalTime o = older.ToLocal();
        const DateTime begin = DateTime::FromParts(o.year, o.month, o.day, 8, 55, 3);
        for (int i = 0; i < 12; ++i) {
            const std::string host = "192.168.0." + std::to_string(21 + i);
            const std::string server = "211.234.10." + std::to_string(30 + i);
            f.AddPath(host, server, 250000 + 37000 * i, begin);
            if (i % 3 != 2) {
                f.AddVisit(host, server, kSites[i % 8], "/", 1 + i % 4, begin.AddSeconds(600 * i), begin);
            }
        }
        f.AddStatistic({"192.168.0.21", begin, begin, begin.AddSeconds(7200), 12, 3, 4, 1, 30, 8});
    }
    const int hours[] = {9, 10, 11, 13};
    const double scales[] = {1.0, 2.4, 1.7, 3.1};
    for (int i = 0; i < 4; ++i) {
        const std::string pcap = "hour" + std::to_string(hours[i]) + ".pcap";
        frames::WritePcap(pcap, HourOfTraffic(hours[i], scales[i]));
        if (!Replay("./ombrixview", pcap, hours[i])) return 1;
    }
    LoadOperationOptions();
    OperationOptions.Internet_MaxDNStep = 2;  // a 256 KBit/s line: the volumes fill the graph

    QtMessageBox box;
    bool ok = true;
    {
        CExternalIpListDlg dlg(box);
        dlg.SetSelection("", DateTime());
        ProcessUntil([&] { return !dlg.Loading(); });
        auto* runs = dlg.findChild<QComboBox*>("runCombo");
        Choose(runs, 2);  // the newest run
        ProcessUntil([&] { return !dlg.Loading(); });
        emit dlg.List().cellClicked(1, 1);
        dlg.List().scrollToBottom();  // the IPv6 paths follow the IPv4 ones
        ok &= Save(dlg, out, "CExternalIpListDlg");
    }
    {
        CVisitedSitesDlg dlg(box);
        ProcessUntil([&] { return !dlg.Loading(); });
        auto* dates = dlg.findChild<QComboBox*>("dateCombo");
        Choose(dates, 1);  // every day
        ProcessUntil([&] { return !dlg.Loading(); });
        dlg.List().scrollToBottom();  // the IPv6 visits follow the IPv4 ones
        ok &= Save(dlg, out, "CVisitedSitesDlg");
    }
    {
        CVisitLinkDlg dlg("", "", DateTime(), box);
        dlg.resize(600, 220);
        emit dlg.List().cellClicked(2, CVisitLinkDlg::kLinkColumn);
        ok &= Save(dlg, out, "CVisitLinkDlg");
    }
    {
        CTrafficStatsDlg dlg(box);
        auto* day = dlg.findChild<QComboBox*>("dayCombo");
        auto* host = dlg.findChild<QComboBox*>("hostCombo");
        Choose(day, 1);  // the newest day: the replayed runs
        Choose(host, 1);  // all hosts
        dlg.findChild<QComboBox*>("kindCombo")->setCurrentIndex(0);
        dlg.findChild<QPushButton*>("showButton")->click();
        ok &= Save(dlg, out, "CTrafficStatsDlg");
    }
    unsetenv("OMBRIX_REGISTRY_DIR");
    return ombrix::testing::DemoExitCode(ok);
}
