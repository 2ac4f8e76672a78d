// Costs of the engine on the UI thread:
//  - one statistics step for 256 active hosts with 100,000 rows already in
//    TrafficStatistic (a requery and a write per host, the path rows);
//  - a clean-up whose age rule deletes 100,000 TrafficStatistic rows;
//  - a step, and a stop (the last step, the visit rows and the end of the run, as a
//    SIGTERM makes the program do), after a flood from N spoofed source addresses (one
//    UDP datagram each to an inside host): N = 1,000,000, and 1,000 as the yardstick.
// Run: build/bench/engine/engine_bench

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

#include "FakeClock.h"
#include "FakeVmPFEi.h"
#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "StoreBackend.h"
#include "store/ServerStore.h"
#include "TempDir.h"
#include "engine/DbMaintenance.h"
#include "engine/MonitorEngine.h"
#include "store/Options.h"
#include "../support/NullSinks.h"

namespace ombrix {
namespace {

using testing::Bytes;

using bench::NullSinks;

// Rows of earlier runs, through one transaction of the store's own connection (setup,
// not measured), on the file or the server the process uses.
void FillStatistics(int rows, DateTime begin) {
    { CRecordset_TrafficStatistic rs; rs.Open(); }
    auto conn = OpenConnection(CRecordset::kDatabaseFile);
    conn->Begin();
    std::vector<Connection::Write> writes;
    for (int i = 0; i < rows; ++i) {
        const std::string ip = "192.168.0." + std::to_string(i % 256);
        const double step = begin.Days() + (i / 256) / 24.0;
        writes.push_back(Connection::Write::Insert(
            "TrafficStatistic", {"IP", "BeginTime", "StepTime", "EndTime"},
            {SqlParam(ip), SqlParam(begin.Days()), SqlParam(step), SqlParam(step)}));
        if (writes.size() == 5000 || i + 1 == rows) {
            conn->WriteAll(writes);
            writes.clear();
        }
    }
    conn->Commit();
    // A server vacuums a table and keeps its planner's statistics up to date as the table
    // grows (autovacuum); rows filled at once are vacuumed and counted here, as they would
    // be by the time they had grown, so that the server's own run does not fall into the
    // measured steps.
    if (DefaultStore().TakesConcurrentWriters()) {
        testing::ServerExec("VACUUM ANALYZE \"bench_engine\".\"TrafficStatistic\"");
    }
}

// Arg 1: the store on a site of the PostgreSQL server of OMBRIX_TEST_PG (the pair of the
// file's figure, in the same run); false when there is none.
bool UseBenchStore(benchmark::State& state) {
    if (state.range(0) == 0) return true;
    if (testing::TestServer().empty()) {
        state.SkipWithError("no PostgreSQL server: set OMBRIX_TEST_PG (eval \"$(bash scripts/pg-test-server.sh start)\")");
        return false;
    }
    testing::DropSite("bench_engine");
    SetDefaultStore(MakeStoreBackend(StoreLocation{testing::TestServer(), "bench_engine"}));
    return true;
}

// An engine over a fresh database in a temporary working folder, monitoring
// 192.168.0.0-255 without an adapter (frames are handed to the analyzer directly).
struct BenchEngine {
    testing::TempDir dir{true};
    testing::FakeClock clock;
    testing::ScriptedMessageBox messages;
    NullSinks sinks;
    std::unique_ptr<CMonitorEngine> engine;

    // `prepare` runs in the working folder before the engine opens its tables.
    template <class F>
    explicit BenchEngine(F&& prepare) {
        testing::FakeCaptureLibrary::Get().Reset();
        OperationOptions = DefaultOperationOptions();
        OperationOptions.IpRange_begin = "192.168.0.0";
        OperationOptions.IpRange_end = "192.168.0.255";
        prepare();
        AnalyzerSettings settings;
        settings.programDirectory = dir.path().string();
        settings.dataDirectory = dir.path().string();
        engine = std::make_unique<CMonitorEngine>(settings, clock,
                                                  EngineSinks{sinks, sinks, sinks, sinks, sinks, messages});
        engine->StartMonitoring();
    }
    ~BenchEngine() {
        engine->StopMonitoring();
        engine.reset();
        OperationOptions = {};
    }
};

void BM_StatisticsStep256Hosts(benchmark::State& state) {
    if (!UseBenchStore(state)) return;
    BenchEngine bench([] {
        OperationOptions.bLocalMonitor = 1;
        FillStatistics(100'000, DateTime::FromParts(2026, 1, 1, 0, 0, 0));
    });
    CMonitorEngine& engine = *bench.engine;
    testing::FakeClock& clock = bench.clock;

    // Every host downloads from outside, uploads to outside and sends to a neighbour.
    testing::ReceiveBuffer buffer;
    for (int h = 0; h < 256; ++h) {
        const std::string host = "192.168.0." + std::to_string(h);
        const std::string outside = "10.0." + std::to_string(h) + ".1";
        buffer.Add(testing::frames::TcpOfLength(outside, 80, host, 40000, 1500));
        buffer.Add(testing::frames::TcpOfLength(host, 40000, outside, 80, 400));
        buffer.Add(testing::frames::TcpOfLength(host, 5000, "192.168.0." + std::to_string((h + 1) % 256), 445, 900));
    }
    for (auto _ : state) {
        state.PauseTiming();
        engine.Analyzer().ProcessBuffer(buffer.data(), buffer.size());
        clock.AdvanceSeconds(3);
        state.ResumeTiming();
        engine.StatisticsStep();
    }
    if (engine.HostList().Rows().size() != 256) state.SkipWithError("not every host was listed");
    state.SetLabel(state.range(0) ? "PostgreSQL site" : "SQLite file");
    SetDefaultStore(MakeFileBackend());
}
BENCHMARK(BM_StatisticsStep256Hosts)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(200);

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

// An hour of monitoring in fast motion: 1200 statistics steps and 1800 visit steps for 256
// active hosts, each host with a web request per step. Reports the resident size after
// the first minute and after the hour.
void BM_HourOf256Hosts(benchmark::State& state) {
    for (auto _ : state) {
        BenchEngine bench([] { OperationOptions.bExterPolicy = 1; });
        CMonitorEngine& engine = *bench.engine;
        testing::FakeClock& clock = bench.clock;
        testing::ReceiveBuffer buffer;
        for (int h = 0; h < 256; ++h) {
            const std::string host = "192.168.0." + std::to_string(h);
            const std::string outside = "10.0." + std::to_string(h) + ".1";
            buffer.Add(testing::frames::TcpOfLength(outside, 80, host, 40000, 1500));
            buffer.Add(testing::frames::Tcp(host, 40000, outside, 80,
                                            testing::frames::HttpRequest("GET /page.html HTTP/1.1",
                                                                         {"Host: www.example.com"})));
        }
        long afterMinute = 0;
        for (int step = 0; step < 1200; ++step) {
            engine.Analyzer().ProcessBuffer(buffer.data(), buffer.size());
            clock.AdvanceSeconds(3);
            engine.StatisticsStep();
            engine.VisitStep();
            if (step % 4 == 0) engine.PolicyCheck(PolicyKind::Internet);
            if (step == 20) afterMinute = ResidentKb();
        }
        state.counters["rss_after_1min_MB"] = afterMinute / 1024.0;
        state.counters["rss_after_1h_MB"] = ResidentKb() / 1024.0;
    }
}
BENCHMARK(BM_HourOf256Hosts)->Unit(benchmark::kSecond)->Iterations(1);

void BM_CleanUpDeletes100kRows(benchmark::State& state) {
    NullSinks sinks;
    for (auto _ : state) {
        state.PauseTiming();
        testing::TempDir dir(true);
        testing::FakeClock clock;
        FillStatistics(100'000, clock.NowDateTime().AddSeconds(-40 * 86400));
        OperationOptions = DefaultOperationOptions();
        OperationOptions.DB_DeleteType = 16;
        OperationOptions.DB_DeleteParam = 1;  // one week
        state.ResumeTiming();
        const long deleted = RunDbMaintenanceTables(clock, sinks);
        state.PauseTiming();
        if (deleted != 100'000) state.SkipWithError("not every row was deleted");
        state.ResumeTiming();
    }
    OperationOptions = {};
}
BENCHMARK(BM_CleanUpDeletes100kRows)->Unit(benchmark::kMillisecond)->Iterations(1);

// One UDP datagram to 192.168.0.10 from each of `sources` spoofed outside addresses.
std::vector<testing::ReceiveBuffer> SpoofedSources(uint32_t sources) {
    const Bytes frame = testing::frames::Udp("1.0.0.0", 5000, "192.168.0.10", 6000, 32);
    std::vector<testing::ReceiveBuffer> buffers(1);
    Bytes f = frame;
    for (uint32_t i = 0; i < sources; ++i) {
        const uint32_t source = 0x0B000000u + i * 7u;  // 11.0.0.0 on, host order
        f[26] = static_cast<uint8_t>(source >> 24);
        f[27] = static_cast<uint8_t>(source >> 16);
        f[28] = static_cast<uint8_t>(source >> 8);
        f[29] = static_cast<uint8_t>(source);
        if (buffers.back().size() + f.size() + 32 > CTrafficAnalyzer::kBufferBytes) buffers.emplace_back();
        buffers.back().Add(f);
    }
    return buffers;
}

void BM_StepAfterSpoofedSources(benchmark::State& state) {
    const auto buffers = SpoofedSources(static_cast<uint32_t>(state.range(0)));
    BenchEngine bench([] {});
    CMonitorEngine& engine = *bench.engine;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& b : buffers) engine.Analyzer().ProcessBuffer(b.data(), b.size());
        bench.clock.AdvanceSeconds(3);
        state.ResumeTiming();
        engine.StatisticsStep();
    }
    PathTable left;
    engine.Analyzer().TakePathTable(left);
    if (!left.Empty()) state.SkipWithError("the step left paths in the live table");
}
BENCHMARK(BM_StepAfterSpoofedSources)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_StopAfterSpoofedSources(benchmark::State& state) {
    const auto buffers = SpoofedSources(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto bench = std::make_unique<BenchEngine>([] {});
        CMonitorEngine& engine = *bench->engine;
        for (const auto& b : buffers) engine.Analyzer().ProcessBuffer(b.data(), b.size());
        bench->clock.AdvanceSeconds(3);
        state.ResumeTiming();
        engine.OnTimer(CMonitorEngine::kStepTimer);
        engine.OnTimer(CMonitorEngine::kVisitTimer);
        engine.StopMonitoring();
        state.PauseTiming();
        bench.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StopAfterSpoofedSources)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace ombrix

BENCHMARK_MAIN();
