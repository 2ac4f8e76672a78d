// What the live windows cost while traffic flows:
//  1. their ticks: the UI thread's CPU time per second with the detail sheet (on its detail
//     page, so both pages tick), the status bar, the tools and the information windows open
//     while another thread keeps adding traffic to the totals, against the same event loop
//     with no window open; and each window's tick alone, called directly;
//  2. the replay: a generated capture replayed as fast as the chain takes it, with every
//     window open (shown and painted before the replay starts) against no window open,
//     alternating in both orders, in the same run; with the UI thread's CPU time meanwhile.
//
//   ui_live_bench [FILE [FRAMES [ROUNDS]]]   (default /tmp/ombrix-ui-live-1M.pcap, 1000000
//                                             frames, 5 rounds of the two replays; the file
//                                             is generated when missing)
// A replay of 1M frames is over before the windows' 1 s ticks have run more than once; a
// 4M-frame file (about 1.3 s) shows them at work:
//   ui_live_bench /tmp/ombrix-ui-live-4M.pcap 4000000 16
#include <pcap/pcap.h>

#include <QApplication>
#include <QEventLoop>
#include <QTabWidget>
#include <QTimer>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <algorithm>
#include <thread>
#include <vector>

#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "capture/TrafficAnalyzer.h"
#include "common/Clock.h"
#include "store/Options.h"
#include "ui/live/CDetailTrafficSheet.h"
#include "ui/live/CDetailedProtosPage.h"
#include "ui/live/CNetworkInfoDlg.h"
#include "ui/live/CNetworkToolsDlg.h"
#include "ui/live/CTFHistogramPage.h"
#include "ui/live/CTrafficBarDlg.h"
#include "vmpfei/VmPFEi.h"

using namespace ombrix;
using namespace ombrix::testing;

namespace {

using Seconds = std::chrono::duration<double>;

// The middle value; the upper of the two middle ones for an even count.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Frames between hosts of 192.168.0.0/24 and servers outside over the six categories,
// 60 to 1514 bytes.
bool Generate(const std::string& path, uint64_t frames) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (!dumper) {
        pcap_close(dead);
        return false;
    }
    std::mt19937 rng(2026);
    const uint16_t ports[] = {80, 443, 25, 110, 119, 6346, 53, 3000};
    std::vector<Bytes> templates;
    for (int flow = 0; flow < 200; ++flow) {
        const std::string inside = "192.168.0." + std::to_string(2 + flow % 200);
        const std::string outside = "203.0.113." + std::to_string(flow % 250 + 1);
        const uint16_t port = ports[flow % 8];
        const uint16_t local = static_cast<uint16_t>(30000 + flow);
        templates.push_back(port == 53 ? frames::Udp(inside, local, outside, 53, 0)
                                       : frames::Tcp(inside, local, outside, port));
        templates.push_back(port == 53 ? frames::Udp(outside, 53, inside, local, 0)
                                       : frames::Tcp(outside, port, inside, local));
    }
    pcap_pkthdr header{};
    header.ts.tv_sec = 1765000000;
    Bytes frame;
    for (uint64_t i = 0; i < frames; ++i) {
        frame = templates[rng() % templates.size()];
        frame.resize(std::max<size_t>(60 + rng() % 1455, frame.size()), 0x55);
        const auto total = static_cast<uint16_t>(frame.size() - 14);
        frame[16] = static_cast<uint8_t>(total >> 8);
        frame[17] = static_cast<uint8_t>(total);
        if (frame[23] == 17) {
            const auto udp = static_cast<uint16_t>(total - 20);
            frame[38] = static_cast<uint8_t>(udp >> 8);
            frame[39] = static_cast<uint8_t>(udp);
        }
        header.ts.tv_usec = static_cast<int>(i % 1000000);
        header.caplen = header.len = static_cast<uint32_t>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return true;
}

// Every live window, open, over `totals`.
struct Windows {
    Windows(RunTotals totals, const Clock& clock, MessageBoxAsker& messages)
        : sheet(QStringLiteral("Velmora Network Traffic Viewer"), totals, clock),
          bar(totals, clock),
          tools(&messages),
          info(ReadAdapterTexts(DefaultRouteInterface())) {
        sheet.show();
        sheet.Tabs()->setCurrentIndex(1);
        bar.show();
        tools.show();
        info.setModal(false);
        info.show();
    }
    CDetailTrafficSheet sheet;
    CTrafficBarDlg bar;
    CNetworkToolsDlg tools;
    CNetworkInfoDlg info;
};

// Runs the event loop until `done` says so, looking every `pollMs` milliseconds.
template <typename Done>
void RunUntil(Done done, int pollMs = 10) {
    QEventLoop loop;
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(pollMs);
    loop.exec();
}

// Runs the event loop for `ms` milliseconds: lets freshly shown windows paint.
void Settle(int ms) {
    const auto start = std::chrono::steady_clock::now();
    RunUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(ms); });
}

// UI thread milliseconds per second over `seconds` of the event loop, with or without the
// windows, while a feeder thread adds traffic to the totals.
double UiMsPerSecond(bool withWindows, int seconds, MessageBoxAsker& messages) {
    CategoryCounters down, up;
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        std::mt19937 rng(1);
        while (!stop.load()) {
            down.Add(static_cast<Category>(rng() % 6), 60 + rng() % 1455);
            up.Add(static_cast<Category>(rng() % 6), 60 + rng() % 400);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::unique_ptr<Windows> windows;
    if (withWindows)
        windows = std::make_unique<Windows>(RunTotals{&down, &up}, SystemClock::Instance(), messages);
    // Let the windows settle (first paints, the detail page's first tick) before timing.
    Settle(1500);
    const double cpu0 = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    RunUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds); });
    const double cpu = ThreadCpuMs() - cpu0;
    const double wall = Seconds(std::chrono::steady_clock::now() - start).count();
    windows.reset();
    stop.store(true);
    feeder.join();
    return cpu / wall;
}

// One tick of each window alone, called directly: microseconds per call.
void TickCosts(MessageBoxAsker& messages) {
    CategoryCounters down, up;
    Windows w(RunTotals{&down, &up}, SystemClock::Instance(), messages);
    constexpr int kCalls = 2000;
    const auto time = [&](const char* name, auto tick) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCalls; ++i) {
            down.Add(Category::Web, 1500);
            tick();
        }
        const double us = Seconds(std::chrono::steady_clock::now() - start).count() * 1e6 / kCalls;
        std::printf("  %-34s %8.1f us per tick\n", name, us);
        return us;
    };
    double sum = 0;
    sum += time("CTFHistogramPage::OnTimer", [&] { w.sheet.HistogramPage()->OnTimer(); });
    sum += time("CDetailedProtosPage::OnTimer", [&] { w.sheet.DetailPage()->OnTimer(); });
    sum += time("CTrafficBarDlg::OnTimer", [&] { w.bar.OnTimer(); });
    sum += time("CNetworkInfoDlg::OnTimer", [&] { w.info.OnTimer(); });
    std::printf("  %-34s %8.1f us per second (each ticks once a second)\n", "all four ticks", sum);
}

struct ReplayRun {
    double seconds;
    uint64_t frames;
    double uiMs;  // the UI thread's CPU time while the replay ran
};

ReplayRun Replay(const std::string& path, bool withWindows, MessageBoxAsker& messages) {
    TempDir dir;
    AnalyzerSettings settings;
    settings.rangeBegin = "192.168.0.1";
    settings.rangeEnd = "192.168.0.254";
    settings.programDirectory = dir.path().string();
    settings.dataDirectory = (dir.path() / "data").string();
    settings.requestLogPath = dir.File("httpreq.log");
    CTrafficAnalyzer analyzer(settings, SystemClock::Instance(), messages);
    std::unique_ptr<Windows> windows;
    if (withWindows) {
        windows = std::make_unique<Windows>(RunTotals{&analyzer.RunDown(), &analyzer.RunUp()},
                                            SystemClock::Instance(), messages);
    }
    // The windows are open before the replay starts: their first paints are part of opening
    // them, not of the replay. Both kinds of run wait the same.
    Settle(300);
    vmpfei::PacketSetReplayFile(path.c_str(), false);
    const double uiStart = ThreadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    if (!analyzer.StartCapture(-1)) {
        std::fprintf(stderr, "cannot start: %s\n", vmpfei::PacketGetLastError());
        std::exit(1);
    }
    vmpfei::ADAPTER* adapter = analyzer.Adapters().entries[0].handle;
    RunUntil([&] { return vmpfei::PacketReplayDone(adapter); }, 2);
    const double seconds = Seconds(std::chrono::steady_clock::now() - start).count();
    const double uiMs = ThreadCpuMs() - uiStart;
    vmpfei::CaptureStats stats{};
    vmpfei::PacketGetStats(adapter, &stats);
    analyzer.StopCapture();
    return {seconds, stats.received, uiMs};
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string path = argc > 1 ? argv[1] : "/tmp/ombrix-ui-live-1M.pcap";
    const uint64_t frames = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000000;
    const int rounds = argc > 3 && std::atoi(argv[3]) > 0 ? std::atoi(argv[3]) : 5;
    if (!std::filesystem::exists(path)) {
        std::printf("generating %llu frames into %s\n", static_cast<unsigned long long>(frames),
                    path.c_str());
        if (!Generate(path, frames)) return 1;
    }
    TempDir registry;
    setenv("OMBRIX_REGISTRY_DIR", registry.path().c_str(), 1);
    OperationOptions.Internet_MaxDNStep = 4;
    OperationOptions.Internet_MaxUPStep = 2;
    ScriptedMessageBox messages;

    std::printf("ticks of each window alone (no repaint):\n");
    TickCosts(messages);

    // The machine's speed drifts: alternate short stretches without and with the windows
    // and take the median of the pairs' differences.
    constexpr int kSeconds = 10;
    constexpr int kPairs = 3;
    std::vector<double> idles, opens, shares;
    for (int pair = 0; pair < kPairs; ++pair) {
        idles.push_back(UiMsPerSecond(false, kSeconds, messages));
        opens.push_back(UiMsPerSecond(true, kSeconds, messages));
        shares.push_back(opens.back() - idles.back());
    }
    std::printf("UI thread, %d pairs of %d s, traffic flowing (ticks, meter bar glides, repaints), "
                "medians:\n", kPairs, kSeconds);
    std::printf("  no window open      %7.3f ms per second\n", Median(idles));
    std::printf("  every window open   %7.3f ms per second\n", Median(opens));
    std::printf("  the windows' share  %7.3f ms per second (pairs:", Median(shares));
    for (double share : shares) std::printf(" %.2f", share);
    std::printf(")\n");

    std::printf("replay of %s as fast as the chain takes it:\n", path.c_str());
    // Other work on the machine moves single runs a lot: compare the best and the median
    // run of each kind, which alternate (in both orders) so that both see the same load.
    std::vector<double> without, with, ratios, uiWithout, uiWith;
    for (int round = 0; round < rounds; ++round) {
        // Odd rounds open the windows first: neither kind always follows the other's clean-up.
        const bool windowsFirst = round % 2 == 1;
        const ReplayRun first = Replay(path, windowsFirst, messages);
        const ReplayRun second = Replay(path, !windowsFirst, messages);
        const ReplayRun& a = windowsFirst ? second : first;
        const ReplayRun& b = windowsFirst ? first : second;
        std::printf("  round %2d: no window %6.3f s %5.2f M frames/s %5.1f ms UI | windows open "
                    "%6.3f s %5.2f M frames/s %5.1f ms UI\n",
                    round + 1, a.seconds, static_cast<double>(a.frames) / a.seconds / 1e6, a.uiMs,
                    b.seconds, static_cast<double>(b.frames) / b.seconds / 1e6, b.uiMs);
        without.push_back(a.seconds);
        with.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
        uiWithout.push_back(a.uiMs / a.seconds);
        uiWith.push_back(b.uiMs / b.seconds);
    }
    const auto report = [](const char* what, double a, double b) {
        std::printf("  %-7s no window %6.3f s, windows open %6.3f s: speed %.1f %% of the speed "
                    "without (%+.1f %%)\n",
                    what, a, b, 100.0 * a / b, 100.0 * (a / b - 1.0));
    };
    report("best", *std::min_element(without.begin(), without.end()),
           *std::min_element(with.begin(), with.end()));
    report("median", Median(without), Median(with));
    // The machine's speed drifts between rounds; the two runs of one round see nearly the
    // same machine, so the median of the rounds' own ratios is the steadiest figure.
    const double paired = Median(ratios);
    std::printf("  median of the rounds' ratios: speed %.1f %% of the speed without (%+.1f %%)\n",
                100.0 * paired, 100.0 * (paired - 1.0));
    std::printf("  UI thread during the replay (median): %.2f ms per second without windows, "
                "%.2f ms per second with them\n",
                Median(uiWithout), Median(uiWith));
    return 0;
}
