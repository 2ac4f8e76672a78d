// The whole capture chain against tcpdump's read of the same file:
//   pcap file -> replay back end -> driver receive path -> ring -> CTL_READ -> VmPFEi ->
//   capture thread -> decoder -> analyzer tables
// as fast as the chain takes the frames (the replay never drops one), timed side by side
// with `tcpdump -r FILE -w /dev/null`.
//
//   replay_bench [FILE [FRAMES]]   (default /tmp/ombrix-replay-2M.pcap, 2000000 frames;
//                                   the file is generated when missing)

#include <pcap/pcap.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "FakeClock.h"
#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "capture/TrafficAnalyzer.h"
#include "vmpfei/VmPFEi.h"

namespace {

using namespace ombrix;
using namespace ombrix::testing;
using Seconds = std::chrono::duration<double>;

// Long-lived flows between hosts of 192.168.0.0/24 and servers outside, plus some local
// traffic: a third of the frames are bare acknowledgements (60 bytes), a third full-size
// (1514), the rest anywhere between.
bool Generate(const std::string& path, uint64_t frames) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (!dumper) return false;
    std::mt19937 rng(2026);
    constexpr int kFlows = 400;
    const uint16_t ports[] = {80, 443, 25, 110, 119, 6346, 53, 3000};
    std::vector<Bytes> templates;
    for (int flow = 0; flow < kFlows; ++flow) {
        const std::string inside = "192.168.0." + std::to_string(2 + flow % 200);
        const std::string outside = flow % 10 == 0 ? "192.168.0." + std::to_string(210 + flow % 40)
                                                   : "203.0." + std::to_string(113 + flow % 3) + "." + std::to_string(flow % 250 + 1);
        const uint16_t port = ports[flow % 8];
        templates.push_back(port == 53 ? frames::Udp(inside, 30000 + flow, outside, 53, 0)
                                       : frames::Tcp(inside, 30000 + flow, outside, port));
        templates.push_back(port == 53 ? frames::Udp(outside, 53, inside, 30000 + flow, 0)
                                       : frames::Tcp(outside, port, inside, 30000 + flow));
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
        const uint16_t total = static_cast<uint16_t>(frame.size() - 14);
        frame[16] = static_cast<uint8_t>(total >> 8);
        frame[17] = static_cast<uint8_t>(total);
        if (frame[23] == 17) {
            const uint16_t udp = static_cast<uint16_t>(total - 20);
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

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/tmp/ombrix-replay-2M.pcap";
    const uint64_t frames = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2000000;
    if (!std::filesystem::exists(path)) {
        std::printf("generating %llu frames into %s\n", static_cast<unsigned long long>(frames), path.c_str());
        if (!Generate(path, frames)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    const double megabytes = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

    // tcpdump first, so both runs read the file from the page cache.
    std::system(("tcpdump -r '" + path + "' -w /dev/null 2>/dev/null").c_str());
    const auto tcpdumpStart = std::chrono::steady_clock::now();
    const int tcpdumpStatus = std::system(("tcpdump -r '" + path + "' -w /dev/null 2>/dev/null").c_str());
    const Seconds tcpdump = std::chrono::steady_clock::now() - tcpdumpStart;

    TempDir dir;
    FakeClock clock;
    ScriptedMessageBox messages;
    AnalyzerSettings settings;
    settings.rangeBegin = "192.168.0.1";
    settings.rangeEnd = "192.168.0.254";
    settings.programDirectory = dir.path().string();
    settings.dataDirectory = (dir.path() / "data").string();
    settings.requestLogPath = dir.File("httpreq.log");
    if (!vmpfei::PacketSetReplayFile(path.c_str(), false)) return 1;
    CTrafficAnalyzer analyzer(settings, clock, messages);
    const auto chainStart = std::chrono::steady_clock::now();
    if (!analyzer.StartCapture(-1)) {
        std::fprintf(stderr, "cannot start: %s\n", vmpfei::PacketGetLastError());
        return 1;
    }
    vmpfei::ADAPTER* adapter = analyzer.Adapters().entries[0].handle;
    while (!vmpfei::PacketReplayDone(adapter)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    vmpfei::CaptureStats stats;
    vmpfei::PacketGetStats(adapter, &stats);
    analyzer.StopCapture();
    const Seconds chain = std::chrono::steady_clock::now() - chainStart;

    std::printf("file            %s: %llu frames, %.0f MB\n", path.c_str(),
                static_cast<unsigned long long>(stats.received), megabytes);
    std::printf("tcpdump -r -w /dev/null  %7.3f s  %6.2f M frames/s%s\n", tcpdump.count(),
                static_cast<double>(stats.received) / tcpdump.count() / 1e6,
                tcpdumpStatus == 0 ? "" : "  (tcpdump failed)");
    std::printf("whole chain              %7.3f s  %6.2f M frames/s  (driver drops %u)\n",
                chain.count(), static_cast<double>(stats.received) / chain.count() / 1e6,
                stats.dropped);
    std::printf("chain / tcpdump          %7.2f\n", chain.count() / tcpdump.count());
    return 0;
}
