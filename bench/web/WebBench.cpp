// The web server's figures:
//   web_bench scrape            one /metrics scrape and one JSON host list with 256 active
//                               hosts, over loopback HTTP (median and slowest of 300 each)
//   web_bench step [ROUNDS]     the statistics step (with its hand-over to the server) for
//                               256 hosts, with and without 50 open event streams and 10
//                               scrapes a second, in alternating rounds of 12 steps, a
//                               step a second
//   web_bench whole PROGRAM FILE [ROUNDS]
//                               the whole program's replay of FILE from exec to exit, with
//                               and without --web (no client), in alternating rounds
// Medians over the rounds, and the median of the round-by-round ratios.

#include <httplib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeClock.h"
#include "FakeVmPFEi.h"
#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "engine/MonitorEngine.h"
#include "store/Options.h"
#include "web/SnapshotBoard.h"
#include "web/SnapshotBuilder.h"
#include "web/WebServer.h"
#include "../support/NullSinks.h"

// The benchmark's own environment, handed unchanged to each program that RunProgram spawns.
extern char** environ;

namespace ombrix {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

using bench::NullSinks;

// Sorts a copy and takes the element at index size/2, the upper middle for an even count: {4, 1,
// 3, 2} sorts to {1, 2, 3, 4} and gives 3. An empty vector gives 0.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// An engine over a fresh database monitoring 192.168.0.0-255, 256 hosts active each step,
// and the web server over its snapshots.
struct Probe {
    testing::TempDir dir{true};
    testing::FakeClock clock;
    testing::ScriptedMessageBox messages;
    NullSinks sinks;
    std::unique_ptr<CMonitorEngine> engine;
    testing::ReceiveBuffer traffic;
    // Step publishes into board what builder builds from the engine, and the server is started
    // over this board.
    SnapshotBoard board;
    SnapshotBuilder builder;
    std::unique_ptr<WebServer> server;

    Probe() {
        // Each Probe resets the fake capture library and the global options, so it starts from the
        // defaults plus the range below.
        testing::FakeCaptureLibrary::Get().Reset();
        OperationOptions = DefaultOperationOptions();
        OperationOptions.IpRange_begin = "192.168.0.0";
        OperationOptions.IpRange_end = "192.168.0.255";
        OperationOptions.bLocalMonitor = 1;
        AnalyzerSettings settings;
        settings.programDirectory = dir.path().string();
        settings.dataDirectory = dir.path().string();
        // The one NullSinks object fills all five sink slots, so the engine's output to a window
        // or terminal costs nothing.
        engine = std::make_unique<CMonitorEngine>(settings, clock, EngineSinks{sinks, sinks, sinks, sinks, sinks, messages});
        engine->StartMonitoring();
        // The traffic is built once and replayed unchanged every step. Each host gets a 1500-byte
        // download, a 400-byte upload and a 900-byte frame to port 445 of the next host; host 255
        // wraps round to 192.168.0.0.
        for (int h = 0; h < 256; ++h) {
            const std::string host = "192.168.0." + std::to_string(h);
            const std::string outside = "10.0." + std::to_string(h) + ".1";
            traffic.Add(testing::frames::TcpOfLength(outside, 80, host, 40000, 1500));
            traffic.Add(testing::frames::TcpOfLength(host, 40000, outside, 80, 400));
            traffic.Add(testing::frames::TcpOfLength(host, 5000, "192.168.0." + std::to_string((h + 1) % 256), 445, 900));
        }
        WebServerOptions options;
        // Port 0 lets the system choose a free port, which is read back through Port().
        options.endpoint = {"127.0.0.1", 0, true};
        options.maxStreams = 64;
        // Both limits sit above what Load opens: 50 streams against maxStreams 64, and 51 client
        // threads against 80 workers.
        options.workers = 80;
        options.keepAliveEvery = std::chrono::milliseconds(1000);  // the load stops within a second
        std::string error;
        server = WebServer::Start(options, board, error);
        if (!server) std::fprintf(stderr, "%s\n", error.c_str());
    }
    ~Probe() {
        // The server is released before the engine is stopped and freed. The remaining members
        // then go in reverse order of declaration.
        server.reset();
        engine->StopMonitoring();
        engine.reset();
    }
    // One step as the program makes it: the engine's step and the hand-over to the server;
    // `handOver` gets the hand-over's part.
    double Step(double* handOver = nullptr) {
        // Feeding the frames and moving the clock both happen before start is taken, so only the
        // statistics step and the hand-over are timed.
        engine->Analyzer().ProcessBuffer(traffic.data(), traffic.size());
        clock.AdvanceSeconds(3);
        const auto start = Clock::now();
        engine->StatisticsStep();
        const auto stepped = Clock::now();
        // The snapshot carries the fake clock's time in Unix seconds.
        board.Publish(builder.Build(*engine, {}, clock.NowDateTime().ToUnix()));
        if (handOver) *handOver = Ms(Clock::now() - stepped).count();
        return Ms(Clock::now() - start).count();
    }
};

// The 300 requests share one client. A failed request is reported but its time still counts; bytes
// keeps the body size of the last successful one.
void TimeGets(int port, const char* path) {
    httplib::Client client("127.0.0.1", port);
    std::vector<double> times;
    std::size_t bytes = 0;
    for (int i = 0; i < 300; ++i) {
        const auto start = Clock::now();
        const auto res = client.Get(path);
        times.push_back(Ms(Clock::now() - start).count());
        if (!res || res->status != 200) std::fprintf(stderr, "%s failed\n", path);
        else bytes = res->body.size();
    }
    std::printf("%-12s 256 hosts: median %.2f ms, slowest %.2f ms (%zu bytes)\n", path, Median(times),
                *std::max_element(times.begin(), times.end()), bytes);
}

int Scrape() {
    Probe probe;
    // Three steps first, so the hosts exist and a snapshot has been published before anything is
    // timed.
    for (int i = 0; i < 3; ++i) probe.Step();
    TimeGets(probe.server->Port(), "/metrics");
    TimeGets(probe.server->Port(), "/api/hosts");
    return 0;
}

// Clients run elsewhere in a real network; here their threads share the probe's two
// cores, under SCHED_IDLE so that they stand in for that distance.
void LowestPriority() {
    // SCHED_IDLE takes a priority of 0, so param stays zeroed. The call's result is ignored.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

// 50 event streams and 10 scrapes a second against `port` until `stop`.
class Load {
public:
    Load(int port) {
        for (int i = 0; i < 50; ++i) {
            // Each stream thread keeps reissuing GET /api/events. The receiver counts chunks and
            // returns false once stop_ is set, which ends the request, so a thread notices stop_
            // only when a chunk arrives or its request returns.
            threads_.emplace_back([this, port] {
                LowestPriority();
                httplib::Client c("127.0.0.1", port);
                c.set_read_timeout(30, 0);
                while (!stop_) c.Get("/api/events", [this](const char*, size_t) { ++events_; return !stop_.load(); });
            });
        }
        // One scraper thread: a /metrics request, then 100 ms of sleep, so about ten a second.
        threads_.emplace_back([this, port] {
            LowestPriority();
            httplib::Client c("127.0.0.1", port);
            while (!stop_) {
                c.Get("/metrics");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~Load() {
        // Sets stop_ before joining, otherwise the loops above never end.
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    uint64_t Events() const { return events_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> events_{0};
    std::vector<std::thread> threads_;
};

// A round takes about 12 s. It returns the median of its 12 step times and adds every hand-over
// time to the caller's vector for the overall median.
double RoundOfSteps(Probe& probe, std::vector<double>& handOvers) {
    std::vector<double> times;
    for (int i = 0; i < 12; ++i) {
        double handOver = 0;
        times.push_back(probe.Step(&handOver));
        handOvers.push_back(handOver);
        // A step a second: a third of the program's rhythm, room for the streams to send it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    return Median(times);
}

int Steps(int rounds) {
    Probe probe;
    // Five untimed steps, so the first round doesn't pay the warm-up.
    for (int i = 0; i < 5; ++i) probe.Step();
    std::vector<double> quiet, loaded, ratios, quietHandOver, loadedHandOver;
    uint64_t events = 0;
    for (int r = 0; r < rounds; ++r) {
        double q = 0, l = 0;
        for (int k = 0; k < 2; ++k) {
            // Even rounds run quiet then loaded, and odd rounds loaded then quiet: for r = 0, k =
            // 0 is quiet; for r = 1, k = 0 is loaded.
            if ((r + k) % 2 == 0) {
                q = RoundOfSteps(probe, quietHandOver);
            } else {
                // The Load lives only in this block, so its clients are stopped and joined before
                // any quiet round. The 300 ms lets the streams connect first.
                Load load(probe.server->Port());
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                l = RoundOfSteps(probe, loadedHandOver);
                events += load.Events();
            }
        }
        quiet.push_back(q);
        loaded.push_back(l);
        // A ratio above 1 means slower under load: 2.4 ms loaded against 2.0 ms quiet gives 1.2.
        ratios.push_back(l / q);
    }
    std::printf("step, 256 hosts, no client:                       median %.3f ms\n", Median(quiet));
    std::printf("step, 256 hosts, 50 streams + 10 scrapes/s:       median %.3f ms\n", Median(loaded));
    std::printf("of which the hand-over to the server:             %.3f ms, %.3f ms with the clients\n",
                Median(quietHandOver), Median(loadedHandOver));
    std::printf("ratio (round by round, median of %d):              %.3f  (stream data received: %llu chunks)\n",
                rounds, Median(ratios), static_cast<unsigned long long>(events));
    return 0;
}

// Times one whole run of the program, from spawn to waitpid. Its output goes to /dev/null and it
// runs in a fresh working folder, which is removed before and after. It returns -1 if the spawn
// fails or the program exits with a non-zero status.
double RunProgram(const std::string& program, const std::string& file, bool web, int round) {
    const auto dir = std::filesystem::temp_directory_path() / ("ombrix-web-whole-" + std::to_string(round));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::string> args = {program, "--headless", "--replay", file, "--exit-at-end",
                                     "--range", "10.0.0.0-10.0.0.255"};
    // The port cycles through 18500 to 18549 with the round: round 53 uses 18503.
    if (web) args.insert(args.end(), {"--web", "127.0.0.1:" + std::to_string(18500 + round % 50)});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string cwd = dir.string();
    // posix_spawn_file_actions_addchdir_np is a glibc extension.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    std::filesystem::remove_all(dir);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

int Whole(const std::string& program, const std::string& file, int rounds) {
    std::vector<double> off, on, ratios;
    for (int r = 0; r < rounds; ++r) {
        double a = 0, b = 0;
        for (int k = 0; k < 2; ++k) {
            // The same alternation as in Steps: even rounds run without --web first, odd rounds
            // with it first.
            if ((r + k) % 2 == 0) a = RunProgram(program, file, false, r);
            else b = RunProgram(program, file, true, r);
        }
        // A single failed run ends the whole measurement with status 1.
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        off.push_back(a);
        on.push_back(b);
        // Time with --web over time without; above 1 means the web server slows the replay.
        ratios.push_back(b / a);
    }
    std::printf("whole replay without --web:          median %.3f s\n", Median(off));
    std::printf("whole replay with --web, no client:  median %.3f s\n", Median(on));
    std::printf("ratio (round by round, median of %d): %.3f\n", rounds, Median(ratios));
    return 0;
}

}  // namespace
}  // namespace ombrix

int main(int argc, char** argv) {
    // ROUNDS defaults to 9. An unknown mode, or whole without both PROGRAM and FILE, prints the
    // usage and returns 2.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "scrape") return ombrix::Scrape();
    if (mode == "step") return ombrix::Steps(argc > 2 ? std::atoi(argv[2]) : 9);
    if (mode == "whole" && argc >= 4) return ombrix::Whole(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 9);
    std::fprintf(stderr, "usage: web_bench scrape | step [ROUNDS] | whole PROGRAM FILE [ROUNDS]\n");
    return 2;
}
