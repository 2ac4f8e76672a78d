// The whole program against its yardsticks, timed from exec to exit:
//   ombrixview --headless --replay FILE --exit-at-end    (a fresh database each run)
//   tcpdump -r FILE -w /dev/null                          (a reader that writes nothing)
//   replay_bench floor FILE                               (a plain libpcap read that adds
//                                                          each IPv4 length to its source's
//                                                          slot in a flat array: the floor)
// run in alternating order, round after round, so that load from elsewhere on the machine
// falls on all three alike; medians with their ranges are reported for the time from exec
// to exit and the CPU time, and the ratios of the times round by round.
//
//   replay_bench generate FILE FRAMES
//   replay_bench floor FILE
//   replay_bench compare PROGRAM FILE [ROUNDS]
//     (with OMBRIX_REPLAY_BASELINE=another build of the program, that build runs in the
//     same rounds too)

#include <pcap/pcap.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "FrameBuilder.h"

extern char** environ;

namespace {

using namespace ombrix::testing;
using Seconds = std::chrono::duration<double>;

constexpr const char* kRange = "10.0.0.0-10.0.0.255";

// A LAN of 256 inside hosts (10.0.0.0/24) with 4096 long-lived flows to 1024 servers
// outside and a tenth local traffic: a third of the frames are bare acknowledgements
// (60 bytes), a third full-size (1514), the rest anywhere between.
bool Generate(const std::string& path, uint64_t frames) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (!dumper) return false;
    std::mt19937 rng(2026);
    constexpr int kFlows = 4096;
    const uint16_t ports[] = {80, 443, 25, 110, 119, 6346, 53, 3000};
    std::vector<Bytes> templates;
    for (int flow = 0; flow < kFlows; ++flow) {
        const std::string inside = "10.0.0." + std::to_string(flow % 256);
        const int server = (flow * 7) % 1024;
        const std::string outside = flow % 10 == 0
                                        ? "10.0.0." + std::to_string((flow / 256 + flow) % 256)
                                        : "198.51." + std::to_string(server / 250) + "." +
                                              std::to_string(server % 250 + 1);
        const uint16_t port = ports[flow % 8];
        const auto local = static_cast<uint16_t>(30000 + flow);
        templates.push_back(port == 53 ? frames::Udp(inside, local, outside, 53, 0)
                                       : frames::Tcp(inside, local, outside, port));
        templates.push_back(port == 53 ? frames::Udp(outside, 53, inside, local, 0)
                                       : frames::Tcp(outside, port, inside, local));
    }
    Bytes frame;
    pcap_pkthdr header{};
    header.ts.tv_sec = 1700000000;
    for (uint64_t i = 0; i < frames; ++i) {
        const Bytes& base = templates[rng() % templates.size()];
        const int kind = static_cast<int>(rng() % 3);
        const std::size_t size = kind == 0 ? 60 : kind == 1 ? 1514 : 60 + rng() % 1455;
        frame = base;
        frame.resize(std::max(size, base.size()), 0x55);
        const auto total = static_cast<uint16_t>(frame.size() - 14);
        frame[16] = static_cast<uint8_t>(total >> 8);
        frame[17] = static_cast<uint8_t>(total);
        if (frame[23] == 17) {
            const auto udp = static_cast<uint16_t>(total - 20);
            frame[38] = static_cast<uint8_t>(udp >> 8);
            frame[39] = static_cast<uint8_t>(udp);
        }
        header.ts.tv_usec += 7;
        if (header.ts.tv_usec >= 1000000) {
            header.ts.tv_usec -= 1000000;
            ++header.ts.tv_sec;
        }
        header.caplen = header.len = static_cast<uint32_t>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return true;
}

// The floor: the least the program must do, done the fastest plain way. libpcap reads
// every record (pcap_loop over a stream with a 1 MiB buffer, as the program reads it) and
// each IPv4 frame's total length is added to a flat 256-entry array by its source's last
// byte, the finest a /24 needs.
struct FloorSums {
    uint64_t bytes[256] = {};
};

void AddFrame(u_char* user, const pcap_pkthdr* header, const u_char* data) {
    if (header->caplen < 34 || data[12] != 0x08 || data[13] != 0x00) return;
    reinterpret_cast<FloorSums*>(user)->bytes[data[29]] += static_cast<uint32_t>(data[16] << 8 | data[17]);
}

int Floor(const std::string& path) {
    char error[PCAP_ERRBUF_SIZE] = {};
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) {
        std::perror(path.c_str());
        return 1;
    }
    static char buffer[1 << 20];
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);
    pcap_t* file = pcap_fopen_offline(stream, error);
    if (!file) {
        std::fclose(stream);
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    FloorSums sums;
    const int status = pcap_loop(file, -1, AddFrame, reinterpret_cast<u_char*>(&sums));
    pcap_close(file);
    if (status == PCAP_ERROR) return 1;
    uint64_t sum = 0;
    int sources = 0;
    for (const uint64_t n : sums.bytes) {
        sum += n;
        sources += n != 0;
    }
    std::printf("%d sources, %llu bytes\n", sources, static_cast<unsigned long long>(sum));
    return 0;
}

// What one run took: seconds from exec to exit, and the CPU seconds it spent in user and
// system mode (its threads together).
struct Run {
    double wall = -1;  // negative when it failed
    double user = 0;
    double system = 0;
};

double SecondsOf(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// Runs `args` with stdout and stderr to /dev/null in `folder`.
Run Time(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::filesystem::path back = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    int status = 0;
    rusage usage{};
    if (spawned == 0) wait4(pid, &status, 0, &usage);
    const Seconds took = std::chrono::steady_clock::now() - start;
    std::filesystem::current_path(back);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {took.count(), SecondsOf(usage.ru_utime), SecondsOf(usage.ru_stime)};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One line: the median of `values` and their range.
void PrintSpread(const char* name, const std::vector<double>& values, const char* unit) {
    std::printf("  %-30s %8.3f%s  (%.3f-%.3f)\n", name, Median(values), unit,
                *std::min_element(values.begin(), values.end()),
                *std::max_element(values.begin(), values.end()));
}

// `field` of each run.
std::vector<double> Each(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return values;
}

// `a` over `b`, run by run.
std::vector<double> Ratios(const std::vector<Run>& a, const std::vector<Run>& b) {
    std::vector<double> values;
    for (size_t i = 0; i < a.size(); ++i) values.push_back(a[i].wall / b[i].wall);
    return values;
}

int Compare(const std::string& program, const std::string& self, const std::string& file, int rounds) {
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "ombrix-replay-bench";
    std::filesystem::create_directories(work);
    setenv("OMBRIX_REGISTRY_DIR", work.c_str(), 1);
    const std::string absolute = std::filesystem::absolute(file).string();
    auto replay = [&](const std::string& binary) {
        return std::vector<std::string>{std::filesystem::absolute(binary).string(), "--headless", "--replay",
                                        absolute, "--exit-at-end", "--range", kRange};
    };
    std::vector<std::vector<std::string>> commands = {
        replay(program),
        {"tcpdump", "-r", absolute, "-w", "/dev/null"},
        {self, "floor", absolute},
    };
    std::vector<const char*> names = {"ombrixview (exec to exit)", "tcpdump -r FILE -w /dev/null",
                                      "plain libpcap read (floor)"};
    // Another build of the program in the same rounds, to see a change against its base.
    const char* baseline = std::getenv("OMBRIX_REPLAY_BASELINE");
    if (baseline) {
        commands.push_back(replay(baseline));
        names.push_back("baseline ombrixview");
    }
    std::vector<std::vector<Run>> runs(commands.size());
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the page cache
        for (size_t k = 0; k < commands.size(); ++k) {
            const size_t which = (k + static_cast<size_t>(round + 1)) % commands.size();
            std::filesystem::remove(work / "Ombrix_DB.mdb");
            std::filesystem::remove(work / "Ombrix_DB.mdb-wal");
            std::filesystem::remove(work / "Ombrix_DB.mdb-shm");
            const Run run = Time(commands[which], work.string());
            if (run.wall < 0) {
                std::fprintf(stderr, "%s failed\n", names[which]);
                return 1;
            }
            if (round >= 0) runs[which].push_back(run);
        }
    }
    std::printf("%s: %.1f MB, %d rounds in alternating order, medians (min-max):\n", file.c_str(),
                static_cast<double>(std::filesystem::file_size(file)) / 1e6, rounds);
    for (size_t k = 0; k < commands.size(); ++k) {
        PrintSpread(names[k], Each(runs[k], &Run::wall), " s");
        PrintSpread("    user CPU", Each(runs[k], &Run::user), " s");
        PrintSpread("    system CPU", Each(runs[k], &Run::system), " s");
    }
    // Ratios round by round: each round ran all three back to back.
    PrintSpread("ombrixview / floor", Ratios(runs[0], runs[2]), "");
    PrintSpread("ombrixview / tcpdump", Ratios(runs[0], runs[1]), "");
    PrintSpread("tcpdump / floor", Ratios(runs[1], runs[2]), "");
    if (baseline) PrintSpread("ombrixview / baseline", Ratios(runs[0], runs[3]), "");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) {
        return Generate(argv[2], std::strtoull(argv[3], nullptr, 10)) ? 0 : 1;
    }
    if (mode == "floor" && argc == 3) return Floor(argv[2]);
    if (mode == "compare" && (argc == 4 || argc == 5)) {
        const std::string self = std::filesystem::canonical("/proc/self/exe").string();
        return Compare(argv[2], self, argv[3], argc == 5 ? std::atoi(argv[4]) : 7);
    }
    std::fprintf(stderr,
                 "usage: replay_bench generate FILE FRAMES | floor FILE | compare PROGRAM FILE [ROUNDS]\n");
    return 2;
}
