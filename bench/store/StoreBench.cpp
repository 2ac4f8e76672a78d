// Costs of the table operations on a TrafficStatistic table of 100,000 rows:
//  - the statistics step's filtered requery by IP, BeginTime and StepTime;
//  - adding a row after clearing the filter and requerying, as the step does;
//  - walking a result and deleting it row by row, as the clean-up does;
//  - a history window's look-ups (the statistics' days and a day's hosts) as the windows
//    open them (Arg 1) against a reader held throughout (Arg 0).
// Run: build/bench/store/store_bench

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <random>
#include <string>

#include "TempDir.h"
#include "store/HistoryQueries.h"
#include "store/StoreReader.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

constexpr int kRows = 100'000;
constexpr int kHosts = 250;  // 400 hourly rows per host

std::string HostIp(int h) { return "192.168.0." + std::to_string(h + 1); }
DateTime Begin() { return DateTime::FromParts(2026, 3, 1, 9, 0, 0); }
DateTime Step(int hour) { return Begin().AddSeconds(int64_t{hour} * 3600); }

// Fills the table through one raw transaction (the setup is not what is measured).
void Fill(int rows) {
    { CRecordset_TrafficStatistic rs; rs.Open(); }  // creates the file and tables
    sqlite3* db = nullptr;
    sqlite3_open(CRecordset::kDatabaseFile, &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO TrafficStatistic (IP, Internet_CurDNSpeed, BeginTime, StepTime, EndTime) "
                       "VALUES (?, ?, ?, ?, ?)",
                       -1, &st, nullptr);
    for (int i = 0; i < rows; ++i) {
        const std::string ip = HostIp(i % kHosts);
        sqlite3_bind_text(st, 1, ip.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, 2, i * 0.5);
        sqlite3_bind_double(st, 3, Begin().Days());
        sqlite3_bind_double(st, 4, Step(i / kHosts).Days());
        sqlite3_bind_double(st, 5, Step(i / kHosts).Days());
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct Fixture {
    testing::TempDir dir{true};
    Fixture() { Fill(kRows); }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_StepRequeryByIpBeginStep(benchmark::State& state) {
    Shared();
    CRecordset_TrafficStatistic rs;
    rs.Open();
    std::mt19937 rng(1);
    const bool hit = state.range(0) != 0;
    for (auto _ : state) {
        const int host = static_cast<int>(rng() % kHosts);
        const int hour = hit ? static_cast<int>(rng() % (kRows / kHosts)) : kRows;  // miss: no such hour
        rs.m_strFilter = "[IP]=" + FilterQuote(HostIp(host)) + " and [BeginTime]=" +
                         Begin().FilterLiteral() + " and [StepTime]=" + Step(hour).FilterLiteral();
        rs.Requery();
        if ((rs.GetRecordCount() != 0) != hit) state.SkipWithError("wrong result");
        benchmark::DoNotOptimize(rs.m_Internet_CurDNSpeed);
    }
}
BENCHMARK(BM_StepRequeryByIpBeginStep)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ClearFilterRequeryAndAdd(benchmark::State& state) {
    Shared();
    CRecordset_TrafficStatistic rs;
    rs.Open();
    int n = 0;
    for (auto _ : state) {
        rs.m_strFilter.clear();
        rs.Requery();
        rs.AddNew();
        rs.m_BeginTime = Begin();
        rs.m_StepTime = Step(9999);
        rs.m_EndTime = Step(9999);
        rs.m_IP = HostIp(n++ % kHosts);
        rs.m_Internet_CurDNSpeed = 1.5;
        rs.Update();
    }
    state.counters["rows_added"] = n;
}
BENCHMARK(BM_ClearFilterRequeryAndAdd)->Unit(benchmark::kMicrosecond);

// Walks and deletes 100,000 rows one by one: empty filter (the count rule and the
// initialisation) and an age filter (the age rule).
void BM_WalkAndDelete100k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        testing::TempDir dir(true);
        Fill(kRows);
        CRecordset_TrafficStatistic rs;
        rs.Open();
        if (state.range(0)) rs.m_strFilter = "[BeginTime] < " + Step(1).FilterLiteral();
        state.ResumeTiming();
        rs.Requery();
        int deleted = 0;
        while (!rs.IsEOF()) {
            rs.Delete();
            rs.MoveNext();
            ++deleted;
        }
        state.PauseTiming();
        if (deleted != kRows) state.SkipWithError("not every row was deleted");
        rs.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WalkAndDelete100k)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// Walking without deleting: the count rule counts rows this way.
void BM_Walk100k(benchmark::State& state) {
    Shared();
    CRecordset_TrafficStatistic rs;
    rs.Open();
    for (auto _ : state) {
        rs.Requery();
        int n = 0;
        for (; !rs.IsEOF(); rs.MoveNext()) ++n;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_Walk100k)->Unit(benchmark::kMillisecond);

void BM_HistoryLookUp(benchmark::State& state) {
    Shared();
    const std::unique_ptr<StoreReader> held = OpenStoreReader(DefaultStore());
    CHistoryQueries queries;
    if (state.range(0) == 1) queries.Open();
    else queries.Open(*held);
    for (auto _ : state) {
        const std::vector<DateTime> days = queries.StatisticDays();
        benchmark::DoNotOptimize(queries.StatisticHosts(days.back(), Step(24)));
    }
}
BENCHMARK(BM_HistoryLookUp)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ombrix

BENCHMARK_MAIN();
