// The history windows on a year of history for 256 hosts: about 2.2 million TrafficStatistic
// rows (one daily run, one row per host and hour), a million TrafficPath rows and a million
// VisitSite rows. Times what the user waits for, each paired with the walk over the whole
// table that the look-ups replace:
//  - opening each window until its lists are filled (its first rows where it loads at once);
//  - one batch of 100 rows, with the VisitSite look-ups of the external IP list;
//  - building a day's graph of every kind for all hosts.
// Run: build/bench/history/history_bench [folder]   (the database is built once in the
// folder, default ./history-bench-db, and reused by later runs). With OMBRIX_BENCH_PG set
// to a postgresql:// URI, the same year is copied once into the site history_year of that
// server and the windows read it there (run both ways, one after the other, to pair them).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/MessageBox.h"
#include "store/CopyDatabase.h"
#include "store/ServerStore.h"
#include "store/HistoryQueries.h"
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/history/CExternalIpListDlg.h"
#include "ui/history/CTrafficStatsDlg.h"
#include "ui/history/CVisitLinkDlg.h"
#include "ui/history/CVisitedSitesDlg.h"
#include "ui/history/HistoryWindow.h"
#include "widgets/CListCtrlEx.h"
#include "widgets/ChartControl.h"
#include "widgets/ChartPanel.h"
#include "widgets/XListCtrl.h"

namespace ombrix {
namespace {

// One statistics run per day, so the year holds 365 runs, each with its own BeginTime.
constexpr int kDays = 365;
// Hosts are numbered 0 to 255, which Host maps onto the whole 192.168.0.x range set in main.
constexpr int kHosts = 256;
// 2740 paths a run times 365 runs gives 1,000,100 TrafficPath rows, and as many VisitSite rows,
// since each path writes one visit.
constexpr int kPathsPerRun = 2740;  // a million paths and visits in a year

// Message box for the dialogs that needs no user: notices go to stderr, and every yes/no question
// is answered no, so no prompt can stall a timed run.
class StderrBox final : public MessageBoxAsker {
public:
    void Notify(const std::string& text, const std::string&) override { std::fprintf(stderr, "box: %s\n", text.c_str()); }
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
};
// One shared instance, handed to every dialog the benchmarks build.
StderrBox gBox;

// Run `day` starts ten seconds after midnight on its day; the seconds are multiplied in 64 bits,
// and day 364 gives 31,449,600 seconds after the first run.
DateTime RunStart(int day) { return DateTime::FromParts(2025, 1, 1, 0, 0, 10).AddSeconds(int64_t{day} * 86400); }
std::string Host(int h) { return "192.168.0." + std::to_string(h); }
std::string External(int i) { return "211." + std::to_string(40 + i / 62500) + "." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250 + 1); }

// Runs one SQL statement and ends the process on any error, because a half-built year must not be
// timed.
void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
        std::exit(1);
    }
}

// Fills the file through raw inserts without indexes; the history look-ups' Open then
// creates every index, as it does for a file of an older version.
void Build() {
    { CRecordset_TrafficPath rs; rs.Open(); }
    // A raw connection to the file that the recordset's Open above has just made, used only for
    // the bulk load.
    sqlite3* db = nullptr;
    sqlite3_open(CRecordset::kDatabaseFile, &db);
    // The build need not survive a crash, so it skips syncing to disk.
    Exec(db, "PRAGMA synchronous=OFF");
    sqlite3_stmt* st = nullptr;
    // Indexes with NULL sql are the automatic ones SQLite keeps for keys, which cannot be dropped;
    // only the declared indexes are listed.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type='index' AND sql IS NOT NULL", -1, &st, nullptr);
    std::vector<std::string> indexes;
    while (sqlite3_step(st) == SQLITE_ROW) indexes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    // Dropping them first means the millions of inserts maintain no index.
    for (const std::string& name : indexes) Exec(db, ("DROP INDEX \"" + name + "\"").c_str());

    // All rows of the year go in one transaction, not one per insert.
    Exec(db, "BEGIN");
    sqlite3_stmt *stat = nullptr, *path = nullptr, *visit = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO TrafficStatistic (IP, Internet_AccDNBytes, Internet_AccUPBytes, Internet_AveDNBytes,"
                       " Internet_AveUPBytes, Internet_MaxDNSpeed, Internet_MaxUPSpeed, BeginTime, StepTime, EndTime)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                       -1, &stat, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO TrafficPath (SourceIP, DestinationIP, AccBytes, BeginTime) VALUES (?1, ?2, ?3, ?4)",
                       -1, &path, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO VisitSite (SourceIP, DestinationIP, HostName, SubAddress, AccCount, VisitTime, BeginTime)"
                       " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                       -1, &visit, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because calls such as
    // text(stat, 1, Host(h)) pass a temporary string that dies right after the call.
    auto text = [](sqlite3_stmt* s, int i, const std::string& v) { sqlite3_bind_text(s, i, v.c_str(), -1, SQLITE_TRANSIENT); };
    for (int day = 0; day < kDays; ++day) {
        const DateTime begin = RunStart(day);
        // The statistics step writes hour by hour; the paths and visits follow the traffic.
        for (int hour = 0; hour < 24; ++hour) {
            // Hour 0 starts with the run at 00:00:10; later hours start on the hour, for example
            // hour 3 is 10800 - 10 seconds after the run start, so 03:00:00. EndTime below then
            // falls at 03:59:50.
            const DateTime step = hour == 0 ? begin : begin.AddSeconds(hour * 3600 - 10);
            for (int h = 0; h < kHosts; ++h) {
                // Load is 1 to 17 times 1 to 7; for example h = 20 and hour = 5 give (3+1) *
                // (1+25%7) = 4 * 5 = 20, and the six columns scale it.
                const double load = (h % 17 + 1) * (1 + (hour + h) % 7);
                text(stat, 1, Host(h));
                sqlite3_bind_double(stat, 2, load * 0.9);
                sqlite3_bind_double(stat, 3, load * 0.2);
                sqlite3_bind_double(stat, 4, load * 0.5);
                sqlite3_bind_double(stat, 5, load * 0.1);
                sqlite3_bind_double(stat, 6, load * 1.5);
                sqlite3_bind_double(stat, 7, load * 0.4);
                // Every row of a day carries that day's run start as BeginTime, which is what
                // groups the rows into runs.
                sqlite3_bind_double(stat, 8, begin.Days());
                sqlite3_bind_double(stat, 9, step.Days());
                sqlite3_bind_double(stat, 10, step.AddSeconds(3590).Days());
                sqlite3_step(stat);
                sqlite3_reset(stat);
            }
        }
        // Sources cycle through the hosts, so each host gets 10 or 11 paths a run.
        for (int i = 0; i < kPathsPerRun; ++i) {
            const std::string source = Host(i % kHosts);
            // The same index names the visit's HostName below, so a path and its visit point to
            // one site.
            const std::string destination = External((i * 37 + day * 11) % 25000);
            text(path, 1, source);
            text(path, 2, destination);
            // The product is taken modulo 900000 before 1000 is added, so byte counts run from
            // 1000 to 900999.
            sqlite3_bind_int64(path, 3, 1000 + int64_t{i} * 613 % 900000);
            sqlite3_bind_double(path, 4, begin.Days());
            sqlite3_step(path);
            sqlite3_reset(path);
            text(visit, 1, source);
            text(visit, 2, destination);
            text(visit, 3, "www.site" + std::to_string((i * 37 + day * 11) % 25000) + ".co.kr");
            text(visit, 4, "/news/article/" + std::to_string(i));
            sqlite3_bind_int(visit, 5, 1 + i % 5);
            // Visits are spread 30 s apart; the last, i = 2739, comes 82170 s after the run start,
            // still inside its day.
            sqlite3_bind_double(visit, 6, begin.AddSeconds(i * 30).Days());
            sqlite3_bind_double(visit, 7, begin.Days());
            sqlite3_step(visit);
            sqlite3_reset(visit);
        }
    }
    sqlite3_finalize(stat);
    sqlite3_finalize(path);
    sqlite3_finalize(visit);
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

// Pumps Qt events in slices of at most 5 ms until `done` holds, so the dialog's queued loading can
// go on while the benchmark waits.
template <class Pred>
void ProcessUntil(Pred done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Report(benchmark::State& state, QElapsedTimer& timer) {
    // With UseManualTime this figure replaces the framework's clock, so only the span since the
    // timer last started counts.
    state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) / 1e9);
}

// --- Opening the windows ---

void BM_ExternalIpList_OpenFromMenu(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        CExternalIpListDlg dlg(gBox);
        ProcessUntil([&] { return !dlg.Loading(); });
        Report(state, t);
        // Entries 0 and 1 of the run list are not runs, hence the 2 taken off.
        state.counters["runs"] = dlg.findChild<QComboBox*>("runCombo")->count() - 2;
    }
}

void BM_ExternalIpList_OpenForHostAndRun(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        CExternalIpListDlg dlg(gBox);
        dlg.SetSelection("192.168.0.23", RunStart(kDays - 1));
        // Stops at the first row shown, or when loading ends with none, so an empty selection
        // cannot wait forever.
        ProcessUntil([&] { return dlg.List().ItemCount() > 0 || !dlg.Loading(); });
        Report(state, t);
        state.counters["rows"] = dlg.List().ItemCount();
    }
}

void BM_VisitedSites_Open(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        CVisitedSitesDlg dlg(gBox);
        ProcessUntil([&] { return !dlg.Loading(); });
        Report(state, t);
        state.counters["days"] = dlg.findChild<QComboBox*>("dateCombo")->count() - 2;
    }
}

// No event pumping: the time covers building the dialog only, and its rows are counted right
// after.
void BM_VisitLink_OpenOnePath(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The destination is built the same way as path i = 5 of the last run, whose source is
        // Host(5), so this path exists in the data.
        CVisitLinkDlg dlg("192.168.0.5", QString::fromStdString(External((5 * 37 + (kDays - 1) * 11) % 25000)),
                          RunStart(kDays - 1), gBox);
        Report(state, t);
        state.counters["rows"] = dlg.List().ItemCount();
    }
}

void BM_VisitLink_OpenEveryVisit(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // Empty source and destination and a default DateTime are passed.
        CVisitLinkDlg dlg("", "", DateTime(), gBox);
        Report(state, t);
        state.counters["rows"] = dlg.List().ItemCount();
    }
}

void BM_TrafficStats_Open(benchmark::State& state) {
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        CTrafficStatsDlg dlg(gBox);
        Report(state, t);
        state.counters["days"] = dlg.findChild<QComboBox*>("dayCombo")->count() - 1;
    }
}

// --- Batches of 100 rows ---

// Chooses run list entry `entry` (1: all runs, 2: the newest run) and times the first
// batch (with its query) and the next one.
void BM_ExternalIpList_Batches(benchmark::State& state) {
    // The dialog is built and loaded once; each iteration only chooses the run entry again.
    CExternalIpListDlg dlg(gBox);
    ProcessUntil([&] { return !dlg.Loading(); });
    auto* runs = dlg.findChild<QComboBox*>("runCombo");
    auto* loader = dlg.findChild<history::BatchLoader*>();
    const int entry = static_cast<int>(state.range(0));
    const bool next = state.range(1) != 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        runs->setCurrentIndex(entry);
        // setCurrentIndex does not emit activated, which Qt sends only on user action, so it is
        // emitted here to run the dialog's handler.
        emit runs->activated(entry);
        if (next) {
            // With a second batch asked for, the first batch's time is dropped and only Turn is
            // timed.
            t.restart();
            loader->Turn();
        }
        Report(state, t);
        state.counters["rows"] = dlg.List().ItemCount();
    }
}

void BM_VisitedSites_Batches(benchmark::State& state) {
    CVisitedSitesDlg dlg(gBox);
    ProcessUntil([&] { return !dlg.Loading(); });
    auto* dates = dlg.findChild<QComboBox*>("dateCombo");
    auto* loader = dlg.findChild<history::BatchLoader*>();
    // Range 0 picks entry 1, which is all days; otherwise the last entry, which is the newest day.
    const int entry = state.range(0) == 0 ? 1 : dates->count() - 1;  // all days, or the newest day
    const bool next = state.range(1) != 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        dates->setCurrentIndex(entry);
        emit dates->activated(entry);
        if (next) {
            t.restart();
            loader->Turn();
        }
        Report(state, t);
        state.counters["rows"] = dlg.List().Model().rowCount();
    }
}

// --- A day's graph ---

void BM_TrafficStats_DayGraph(benchmark::State& state) {
    CTrafficStatsDlg dlg(gBox);
    const auto kind = static_cast<history::GraphKind>(state.range(0));
    // An empty host is passed when range(1) is 0.
    const QString host = state.range(1) ? QStringLiteral("192.168.0.23") : QString();
    // The middle run of the year (day 182), converted to local time so that its date parts can be
    // taken.
    const LocalTime d = RunStart(kDays / 2).ToLocal();
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        // The date is rebuilt at midnight from its local year, month and day.
        const bool drawn = dlg.BuildGraph(DateTime::FromParts(d.year, d.month, d.day), host, kind);
        Report(state, t);
        // A graph that was not drawn reports 0 groups.
        state.counters["groups"] = drawn ? dlg.Panel().Chart().GroupCount() : 0;
    }
}

// --- Yardsticks: the whole-table walks the look-ups replace ---

void BM_Yardstick_WalkPathRuns(benchmark::State& state) {
    for (auto _ : state) {
        CRecordset_TrafficPath rs;
        rs.Open();
        int runs = 0;
        DateTime previous;
        for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
            // A run is counted each time BeginTime changes between rows next to each other, which
            // gives 365 because Build inserts the paths day by day.
            if (runs == 0 || rs.m_BeginTime != previous) ++runs;
            previous = rs.m_BeginTime;
        }
        state.counters["runs"] = runs;
    }
}

void BM_Yardstick_LookUpPathRuns(benchmark::State& state) {
    CHistoryQueries q;
    q.Open();
    // The queries are opened once, outside the loop, so each iteration times the look-up alone.
    for (auto _ : state) state.counters["runs"] = static_cast<double>(q.RunStarts().size());
}

void BM_Yardstick_WalkStatisticDays(benchmark::State& state) {
    for (auto _ : state) {
        CRecordset_TrafficStatistic rs;
        rs.Open();
        int days = 0;
        int previous = -1;
        // Walks backwards and counts changes of the whole-day part of BeginTime; every row of a
        // run has the same BeginTime, so each day counts once.
        for (rs.MoveLast(); !rs.IsBOF(); rs.MovePrev()) {
            const int day = static_cast<int>(rs.m_BeginTime.Days());
            if (day != previous) ++days;
            previous = day;
        }
        state.counters["days"] = days;
    }
}

void BM_Yardstick_LookUpStatisticDays(benchmark::State& state) {
    CHistoryQueries q;
    q.Open();
    for (auto _ : state) state.counters["days"] = static_cast<double>(q.StatisticDays().size());
}

}  // namespace
}  // namespace ombrix

using namespace ombrix;

// Timed benchmarks report the manual timer in milliseconds.
#define TIMED(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)

TIMED(BM_ExternalIpList_OpenFromMenu)->Iterations(3);
TIMED(BM_ExternalIpList_OpenForHostAndRun)->Iterations(3);
TIMED(BM_VisitedSites_Open)->Iterations(3);
TIMED(BM_VisitLink_OpenOnePath)->Iterations(5);
TIMED(BM_VisitLink_OpenEveryVisit)->Iterations(3);
TIMED(BM_TrafficStats_Open)->Iterations(3);
// The arguments are {run entry, second batch}: the newest run (2) and all runs (1), each timed for
// its first batch and for its next one.
TIMED(BM_ExternalIpList_Batches)->Args({2, 0})->Args({2, 1})->Args({1, 0})->Args({1, 1})->Iterations(5);
TIMED(BM_VisitedSites_Batches)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(5);
TIMED(BM_TrafficStats_DayGraph)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Iterations(5);
// Each walk reads the whole table, so it runs once.
BENCHMARK(BM_Yardstick_WalkPathRuns)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Yardstick_LookUpPathRuns)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Yardstick_WalkStatisticDays)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Yardstick_LookUpStatisticDays)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    // Set before QApplication is made, so the windows are built with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Initialize takes its own flags out of argv, so argv[1] afterwards is the folder.
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path folder = argc > 1 ? argv[1] : "history-bench-db";
    std::filesystem::create_directories(folder);
    // The database file is made and looked for in this folder.
    std::filesystem::current_path(folder);
    OperationOptions = DefaultOperationOptions();
    // The range holds all 256 hosts Build writes.
    OperationOptions.IpRange_begin = "192.168.0.0";
    OperationOptions.IpRange_end = "192.168.0.255";
    // The year is built only when the file is absent; later runs reuse it.
    if (!std::filesystem::exists(CRecordset::kDatabaseFile)) {
        auto start = std::chrono::steady_clock::now();
        Build();
        const double fill = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        { CHistoryQueries q; q.Open(); }  // creates the indexes, as for an older file
        const double index = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::fprintf(stderr, "built the year in %.1f s; creating the indexes took %.1f s\n", fill, index);
    }
    if (const char* server = std::getenv("OMBRIX_BENCH_PG")) {
        StoreEnd file, site;
        file.file = CRecordset::kDatabaseFile;
        site.location = {server, "history_year"};
        const auto start = std::chrono::steady_clock::now();
        const auto error = CopyDatabase(file, site);
        // An error saying the site already holds rows is taken as an earlier copy and the run goes
        // on; any other error ends with status 1.
        if (error && error->find("already holds rows") == std::string::npos) {
            std::fprintf(stderr, "%s\n", error->c_str());
            return 1;
        }
        if (!error) {
            std::fprintf(stderr, "copied the year into the site history_year in %.1f s\n",
                         std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // From here on the windows and look-ups read the server site, not the file.
        SetDefaultStore(MakeStoreBackend(site.location));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
