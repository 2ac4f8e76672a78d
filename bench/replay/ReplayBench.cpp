// The whole program against its yardsticks, timed from exec to exit:
//   ombrixview --headless --replay FILE --exit-at-end    (a fresh database each run)
//   tcpdump -r FILE -w /dev/null                          (a reader that writes nothing)
//   replay_bench floor FILE                               (a plain libpcap read that sums
//                                                          the bytes per source: the floor)
// run in alternating order, round after round, so that load from elsewhere on the machine
// falls on all three alike; medians and their ratios are reported.
//
//   replay_bench generate FILE FRAMES
//   replay_bench floor FILE
//   replay_bench compare PROGRAM FILE [ROUNDS]

#include <pcap/pcap.h>
#include <spawn.h>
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
#include <unordered_map>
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

// The floor: read every record with libpcap and add its IPv4 length to its source.
int Floor(const std::string& path) {
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_t* file = pcap_open_offline(path.c_str(), error);
    if (!file) {
        std::fprintf(stderr, "%s\n", error);
        return 1;
    }
    std::unordered_map<uint32_t, uint64_t> bytes;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    while (pcap_next_ex(file, &header, &data) == 1) {
        if (header->caplen < 34 || data[12] != 0x08 || data[13] != 0x00) continue;
        uint32_t source;
        std::memcpy(&source, data + 26, 4);
        bytes[source] += static_cast<uint32_t>(data[16] << 8 | data[17]);
    }
    pcap_close(file);
    uint64_t sum = 0;
    for (const auto& [source, n] : bytes) sum += n;
    std::printf("%zu sources, %llu bytes\n", bytes.size(), static_cast<unsigned long long>(sum));
    return 0;
}

// Runs `args` with stdout and stderr to /dev/null in `folder`; seconds from exec to exit,
// negative when it failed.
double Time(const std::vector<std::string>& args, const std::string& folder) {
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
    if (spawned == 0) waitpid(pid, &status, 0);
    const Seconds took = std::chrono::steady_clock::now() - start;
    std::filesystem::current_path(back);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return took.count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int Compare(const std::string& program, const std::string& self, const std::string& file, int rounds) {
    const std::filesystem::path work = std::filesystem::temp_directory_path() / "ombrix-replay-bench";
    std::filesystem::create_directories(work);
    setenv("OMBRIX_REGISTRY_DIR", work.c_str(), 1);
    const std::string absolute = std::filesystem::absolute(file).string();
    const std::vector<std::vector<std::string>> commands = {
        {std::filesystem::absolute(program).string(), "--headless", "--replay", absolute,
         "--exit-at-end", "--range", kRange},
        {"tcpdump", "-r", absolute, "-w", "/dev/null"},
        {self, "floor", absolute},
    };
    const char* names[] = {"ombrixview (exec to exit)", "tcpdump -r FILE -w /dev/null", "plain libpcap read (floor)"};
    std::vector<std::vector<double>> times(commands.size());
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the page cache
        for (size_t k = 0; k < commands.size(); ++k) {
            const size_t which = (k + static_cast<size_t>(round + 1)) % commands.size();
            std::filesystem::remove(work / "Ombrix_DB.mdb");
            std::filesystem::remove(work / "Ombrix_DB.mdb-wal");
            std::filesystem::remove(work / "Ombrix_DB.mdb-shm");
            const double t = Time(commands[which], work.string());
            if (t < 0) {
                std::fprintf(stderr, "%s failed\n", names[which]);
                return 1;
            }
            if (round >= 0) times[which].push_back(t);
        }
    }
    std::printf("%s: %.1f MB, %d rounds in alternating order, medians (min-max):\n", file.c_str(),
                static_cast<double>(std::filesystem::file_size(file)) / 1e6, rounds);
    std::vector<double> medians;
    for (size_t k = 0; k < commands.size(); ++k) {
        medians.push_back(Median(times[k]));
        std::printf("  %-30s %8.3f s  (%.3f-%.3f)\n", names[k], medians[k],
                    *std::min_element(times[k].begin(), times[k].end()),
                    *std::max_element(times[k].begin(), times[k].end()));
    }
    std::printf("  ombrixview / floor   %6.2f\n", medians[0] / medians[2]);
    std::printf("  ombrixview / tcpdump %6.2f\n", medians[0] / medians[1]);
    std::printf("  tcpdump / floor      %6.2f\n", medians[1] / medians[2]);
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
