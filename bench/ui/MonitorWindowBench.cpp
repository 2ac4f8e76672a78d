// Costs of the main monitor window on the UI thread, each beside its yardstick in the
// same run:
//  - one 3-second step for 256 active hosts: the engine's step with the window's list
//    refresh and the repaint it causes, against the engine's step alone (null sinks);
//  - an hour of monitoring in fast motion (1200 steps, visit steps, policy checks) with the
//    window shown: resident size after 1 minute, 30 minutes and the hour.
// Run (offscreen): QT_QPA_PLATFORM=offscreen build/bench/ui/ui_monitor_bench

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FakeClock.h"
#include "FakeVmPFEi.h"
#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "common/MonitoringActive.h"
#include "engine/MonitorEngine.h"
#include "store/Options.h"
#include "ui/monitor/CMonitorDlg.h"
#include "widgets/CListCtrlEx.h"
#include "../support/NullSinks.h"

namespace ombrix {
namespace {

using bench::NullSinks;

// Every host downloads from outside, uploads to outside, sends to a neighbour and asks for
// a web page; the amounts vary with `round`, so every step changes the cells.
testing::ReceiveBuffer Traffic(int round) {
    testing::ReceiveBuffer buffer;
    for (int h = 0; h < 256; ++h) {
        const std::string host = "192.168.0." + std::to_string(h);
        const std::string outside = "10.0." + std::to_string(h) + ".1";
        for (int i = 0; i <= (h + round) % 4; ++i) {
            buffer.Add(testing::frames::TcpOfLength(outside, 80, host, 40000, 1500));
        }
        buffer.Add(testing::frames::TcpOfLength(host, 40000, outside, 80, 400));
        buffer.Add(testing::frames::TcpOfLength(host, 5000, "192.168.0." + std::to_string((h + 1) % 256), 445, 900));
        buffer.Add(testing::frames::Tcp(host, 40000, outside, 80,
                                        testing::frames::HttpRequest("GET /page.html HTTP/1.1",
                                                                     {"Host: www.example.com"})));
    }
    return buffer;
}

// Hands round `round` of the traffic to the analyzer and moves the clock to the next step.
void FeedStep(CMonitorEngine& engine, testing::FakeClock& clock, int round) {
    const testing::ReceiveBuffer buffer = Traffic(round);
    engine.Analyzer().ProcessBuffer(buffer.data(), buffer.size());
    clock.AdvanceSeconds(3);
}

// A fresh database in a temporary working folder, monitoring 192.168.0.0-255 without an
// adapter (frames are handed to the analyzer directly).
struct Setup {
    testing::TempDir dir{true};
    testing::FakeClock clock;
    testing::ScriptedMessageBox messages;
    AnalyzerSettings settings;

    Setup() {
        setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
        testing::FakeCaptureLibrary::Get().Reset();
        OperationOptions = DefaultOperationOptions();
        OperationOptions.IpRange_begin = "192.168.0.0";
        OperationOptions.IpRange_end = "192.168.0.255";
        OperationOptions.bLocalMonitor = 1;
        OperationOptions.bExterPolicy = 1;
        OperationOptions.DB_DeleteType = 0;
        settings.programDirectory = dir.path().string();
        settings.dataDirectory = dir.path().string();
    }
    ~Setup() {
        MonitoringActive.store(false);
        OperationOptions = {};
    }
};

std::unique_ptr<CMonitorDlg> ShownWindow(Setup& s) {
    auto window = std::make_unique<CMonitorDlg>(s.settings, s.clock, s.messages);
    window->SetNoticeRunner([](const QString&, int) {});
    window->resize(1280, 900);  // tall enough to paint all 256 rows' worth of the view
    window->ShowWindow();
    window->StartMonitoring();
    QApplication::processEvents();
    return window;
}

void BM_WindowStep256Hosts(benchmark::State& state) {
    Setup s;
    auto window = ShownWindow(s);
    CMonitorEngine& engine = window->Engine();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FeedStep(engine, s.clock, round++);
        state.ResumeTiming();
        engine.StatisticsStep();
        QApplication::processEvents();  // the repaint of the changed cells
    }
    if (window->List().Model().rowCount() != 256) state.SkipWithError("not every host was listed");
    window->StopMonitoring();
}
BENCHMARK(BM_WindowStep256Hosts)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_EngineStep256Hosts(benchmark::State& state) {
    Setup s;
    NullSinks sinks;
    CMonitorEngine engine(s.settings, s.clock, EngineSinks{sinks, sinks, sinks, sinks, sinks, s.messages});
    engine.StartMonitoring();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FeedStep(engine, s.clock, round++);
        state.ResumeTiming();
        engine.StatisticsStep();
    }
    if (engine.HostList().Rows().size() != 256) state.SkipWithError("not every host was listed");
    engine.StopMonitoring();
}
BENCHMARK(BM_EngineStep256Hosts)->Unit(benchmark::kMillisecond)->Iterations(100);

long ResidentKb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    }
    std::fclose(f);
    return kb;
}

void BM_WindowHourOf256Hosts(benchmark::State& state) {
    for (auto _ : state) {
        Setup s;
        auto window = ShownWindow(s);
        CMonitorEngine& engine = window->Engine();
        long afterMinute = 0, afterHalfHour = 0;
        for (int step = 0; step < 1200; ++step) {
            FeedStep(engine, s.clock, step);
            engine.StatisticsStep();
            engine.ClockTick();
            engine.VisitStep();
            if (step % 4 == 0) engine.PolicyCheck(PolicyKind::Internet);
            QApplication::processEvents();
            if (step == 20) afterMinute = ResidentKb();
            if (step == 600) afterHalfHour = ResidentKb();
        }
        state.counters["rss_after_1min_MB"] = afterMinute / 1024.0;
        state.counters["rss_after_30min_MB"] = afterHalfHour / 1024.0;
        state.counters["rss_after_1h_MB"] = ResidentKb() / 1024.0;
        window->StopMonitoring();
    }
}
BENCHMARK(BM_WindowHourOf256Hosts)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace ombrix

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
