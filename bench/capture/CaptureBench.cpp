// Cost of the capture thread's per-frame path and of the UI thread's copies.
//
//   cmake --build build -j2 --target capture_bench
//   build/bench/capture/capture_bench --benchmark_min_time=2
//
// BM_OnFrameMix walks one 512 KiB receive buffer of a realistic mix per iteration:
// 256 inside hosts, 5000 outside hosts, local/upload/download/outside traffic, 3% web
// requests to port 80, 2% non-first fragments, 4% non-IPv4 (ARP, IPv6), small and
// full-size frames. Items per second = frames per second on one core.
//
// BM_OnFrameDualStack is the same mix on a dual-stack network: 40% of the frames are
// IPv6 (local, upload, download and unknown-end traffic, some behind a hop-by-hop or a
// fragment header), 10% of all frames carry an 802.1Q tag, and every frame comes from the
// Ethernet address of its sender (a host's own, or the router's for outside senders), so
// the analyzer learns the hosts and the router as it goes. Compare it with
// BM_OnFrameMix/1 of the same run.
//
// BM_OnFrameMixHttps is the same mix with 5% of the frames being HTTPS connection
// starts: TLS ClientHellos from inside hosts, half of them 560-byte hellos in one segment,
// half 1.9 KB hellos (a post-quantum key share in front of the name) in two segments.
// Argument 1 records their server names, 0 is the same buffer with the "tls" switch off
// (the yardstick). The counter tls_state_bytes is the fixed memory of the connection
// table.
//
// BM_ConnectionFlood is a crafted flood of the TLS connection table: 4,096 half-sent
// hellos from one inside host whose port pairs share one bucket of a fixed, publicly known
// hash, then 300,000 segments on another key of that bucket. Argument 1 is the crafted
// flood, 0 the same traffic on ports spread normally (the yardstick). Items per second =
// frames per second.
//
// The frame benchmarks' counter allocations_in_loop is the number of operator new calls
// made while the timed loop ran (after the tables were warmed): the frame path allocates
// nothing, so it stays 0.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>

#include "ClientHelloBuilder.h"
#include "FloodPorts.h"
#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "capture/ServerNameTracker.h"
#include "capture/TrafficAnalyzer.h"
#include "common/Clock.h"

namespace {

// Every operator new of the program, counted (the aligned forms are not: nothing on the
// frame path asks for more than the default alignment).
std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Not inlined, nor the deletes: GCC would take the free of what new returned for a
// mismatch of malloc and delete.
[[gnu::noinline]] void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace ombrix;
using namespace ombrix::testing;

// Counts the allocations of a timed loop: made before it, read after it.
class AllocationCount {
public:
    AllocationCount() : start_(g_allocations.load(std::memory_order_relaxed)) {}
    double Made() const {
        return static_cast<double>(g_allocations.load(std::memory_order_relaxed) - start_);
    }

private:
    uint64_t start_;
};

std::string Inside(std::mt19937& rng) {
    return "192.168.0." + std::to_string(rng() % 256);
}
std::string Outside(std::mt19937& rng) {
    const uint32_t n = rng() % 5000;
    return std::to_string(20 + n / 250) + "." + std::to_string(n % 250) + ".7." +
           std::to_string(1 + n % 200);
}

// The frames of one HTTPS connection start from an inside host: one or two segments.
std::vector<Bytes> HttpsStart(std::mt19937& rng) {
    const bool large = rng() % 2;
    const std::string name = "www.site" + std::to_string(rng() % 1000) + ".example.com";
    const Bytes hello =
        tls::BuildHello({.serverName = name, .bytesBeforeName = large ? 1250u : 40u,
                         .bytesAfterName = large ? 500u : 300u})
            .bytes;
    const uint16_t client = static_cast<uint16_t>(1024 + rng() % 60000);
    return tls::Segments(Inside(rng), client, Outside(rng), 443, hello, 1460,
                         static_cast<uint32_t>(rng()));
}

// Fills up to `capacity` bytes of records, as a read at full load returns them; with
// `httpsPercent` of the frames being HTTPS connection starts.
ReceiveBuffer MixedBuffer(std::size_t capacity, std::size_t* frameCount, unsigned seed = 7,
                          unsigned httpsPercent = 0) {
    std::mt19937 rng(seed);
    const std::string request = frames::HttpRequest(
        "GET /news/index.html HTTP/1.1",
        {"Accept: text/html", "User-Agent: Mozilla/4.0", "Host: www.example.co.kr"});
    const uint16_t services[] = {80, 443, 25, 110, 119, 6346, 3389, 8080};
    ReceiveBuffer buffer;
    std::size_t frames = 0;
    std::size_t httpsFrames = 0;
    for (;;) {
        if (httpsPercent != 0 && httpsFrames * 100 < frames * httpsPercent) {
            const std::vector<Bytes> start = HttpsStart(rng);
            std::size_t bytes = 0;
            for (const Bytes& f : start) bytes += 18 + f.size() + 3;
            if (buffer.size() + bytes > capacity) break;
            for (const Bytes& f : start) buffer.Add(f);
            frames += start.size();
            httpsFrames += start.size();
            continue;
        }
        const unsigned pick = rng() % 100;
        const std::size_t size = rng() % 2 ? 60 : 1500;  // ACK-sized or full-sized
        const uint16_t service = services[rng() % 8];
        const uint16_t client = static_cast<uint16_t>(1024 + rng() % 60000);
        Bytes frame;
        if (pick < 3) {  // a web request from inside
            frame = frames::Tcp(Inside(rng), client, Outside(rng), 80, request);
        } else if (pick < 5) {  // a later fragment
            frame = frames::Tcp(Outside(rng), service, Inside(rng), client, std::string(1440, 'f'),
                                frames::Ipv4Options{5, 0x00B9});
        } else if (pick < 7) {
            frame = frames::Arp(Inside(rng), Inside(rng));
        } else if (pick < 9) {
            frame = frames::Ipv6Udp(64);
        } else if (pick < 24) {  // local
            frame = rng() % 4 ? frames::TcpOfLength(Inside(rng), 445, Inside(rng), client, size)
                              : frames::Udp(Inside(rng), 137, Inside(rng), 137, 50);
        } else if (pick < 54) {  // upload
            frame = rng() % 5
                        ? frames::TcpOfLength(Inside(rng), client, Outside(rng), service, size)
                        : frames::Udp(Inside(rng), client, Outside(rng), 53, 40);
        } else if (pick < 94) {  // download
            frame = rng() % 5
                        ? frames::TcpOfLength(Outside(rng), service, Inside(rng), client, size)
                        : frames::Udp(Outside(rng), 53, Inside(rng), client, 120);
        } else {  // outside
            frame = frames::TcpOfLength(Outside(rng), service, Outside(rng), client, size);
        }
        if (buffer.size() + 18 + frame.size() + 3 > capacity) break;
        buffer.Add(frame);
        ++frames;
    }
    *frameCount = frames;
    return buffer;
}

constexpr uint64_t kRouterMac = 0x0200'00FF'FFFE;
uint64_t HostMac(unsigned host) { return 0x0200'0000'0000ull | host; }

// The Ethernet addresses of an IPv4 frame's ends: a host's own inside the range, the
// router's outside it.
void SetMacs(Bytes& frame) {
    const auto mac = [&](std::size_t at) {
        return frame[at] == 192 && frame[at + 1] == 168 && frame[at + 2] == 0
                   ? HostMac(frame[at + 3])
                   : kRouterMac;
    };
    const uint64_t source = mac(14 + 12), destination = mac(14 + 16);
    for (int i = 0; i < 6; ++i) {
        frame[static_cast<std::size_t>(i)] = static_cast<uint8_t>(destination >> (40 - 8 * i));
        frame[static_cast<std::size_t>(6 + i)] = static_cast<uint8_t>(source >> (40 - 8 * i));
    }
}

// An IPv6 frame of the mix: local, upload, download or between unknown ends.
Bytes Ipv6Frame(std::mt19937& rng) {
    const unsigned a = rng() % 256, b = rng() % 256, pick = rng() % 100;
    const std::size_t size = rng() % 2 ? 60 : 1500;
    const std::string hostA = "2001:db8::" + std::to_string(a), hostB = "2001:db8::" + std::to_string(b);
    const std::string outside = "2a00:1450:" + std::to_string(rng() % 5000) + "::1";
    const uint16_t client = static_cast<uint16_t>(1024 + rng() % 60000);
    const bool tcp = rng() % 5 != 0;
    const Bytes transport = tcp ? frames::TcpSegment(client, 443, std::string(size > 80 ? size - 80 : 0, 'x'))
                                : frames::UdpDatagram(client, 443, size > 60 ? size - 60 : 0);
    const uint8_t protocol = tcp ? frames::kTcp : frames::kUdp;
    std::initializer_list<frames::Extension> none{}, hop{{frames::kHopByHop}},
        fragment{{frames::kFragment, 0x0001}};
    const auto& extensions = rng() % 10 == 0 ? hop : rng() % 10 == 0 ? fragment : none;
    if (pick < 20)  // local
        return frames::Ipv6Frame(HostMac(a), HostMac(b), frames::Ipv6(hostA, hostB, protocol, transport, extensions));
    if (pick < 55)  // upload
        return frames::Ipv6Frame(HostMac(a), kRouterMac, frames::Ipv6(hostA, outside, protocol, transport, extensions));
    if (pick < 95)  // download
        return frames::Ipv6Frame(kRouterMac, HostMac(a), frames::Ipv6(outside, hostA, protocol, transport, extensions));
    return frames::Ipv6Frame(0x0200'0A00'0000 | a, 0x0200'0B00'0000 | b,
                             frames::Ipv6("2001:db8:9::1", outside, protocol, transport, extensions));
}

// The mix of MixedBuffer on a dual-stack network with tags (see BM_OnFrameDualStack).
struct MixShares {
    std::size_t frames = 0, ipv6 = 0, tagged = 0;
};
ReceiveBuffer DualStackBuffer(std::size_t capacity, MixShares* shares,
                              unsigned ipv6Percent = 40, unsigned taggedPercent = 10) {
    std::size_t ipv4Frames = 0;
    const ReceiveBuffer ipv4 = MixedBuffer(capacity, &ipv4Frames, 11);
    std::mt19937 rng(13);
    ReceiveBuffer buffer;
    MixShares counted;
    const uint8_t* at = ipv4.data();
    for (std::size_t taken = 0;;) {
        Bytes frame;
        if (rng() % 100 < ipv6Percent || taken == ipv4Frames) {
            frame = Ipv6Frame(rng);
        } else {
            const CaptureRecord r = CaptureRecord::Read(at);
            frame.assign(at + r.hdrlen, at + r.hdrlen + r.caplen);
            at += CaptureRecord::NextRecordOffset(r.hdrlen, r.caplen);
            ++taken;
            if (frame.size() >= 34 && frame[12] == 0x08 && frame[13] == 0x00) SetMacs(frame);
        }
        const bool tagged = rng() % 100 < taggedPercent;
        if (tagged) frame = frames::Tagged(frame, {0x8100});
        if (buffer.size() + 18 + frame.size() + 3 > capacity) break;
        buffer.Add(frame);
        ++counted.frames;
        counted.tagged += tagged;
        const std::size_t type = tagged ? 16 : 12;
        counted.ipv6 += frame[type] == 0x86 && frame[type + 1] == 0xDD;
    }
    *shares = counted;
    return buffer;
}

class Setup {
public:
    Setup() {
        char pattern[] = "/tmp/ombrix-bench-XXXXXX";
        dir_ = mkdtemp(pattern);
        settings_.rangeBegin = "192.168.0.0";
        settings_.rangeEnd = "192.168.0.255";
        settings_.programDirectory = dir_;
        settings_.dataDirectory = dir_ + "/data";
        settings_.requestLogPath = dir_ + "/httpreq.log";
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::unique_ptr<CTrafficAnalyzer> Make(bool recordServerNames = true) {
        AnalyzerSettings settings = settings_;
        settings.recordServerNames = recordServerNames;
        return std::make_unique<CTrafficAnalyzer>(settings, SystemClock::Instance(), messages_);
    }

private:
    std::string dir_;
    AnalyzerSettings settings_;
    ScriptedMessageBox messages_;
};

// Argument: how many different buffers are read in turn. One buffer stays in the cache as
// the real receive buffer does (the driver's copy into it has just warmed it); sixteen
// (8 MiB) also miss the cache and fill the path table with thousands of sources.
void BM_OnFrameMix(benchmark::State& state) {
    Setup setup;
    auto analyzer = setup.Make();
    std::vector<ReceiveBuffer> buffers;
    std::size_t frames = 0;
    for (int64_t i = 0; i < state.range(0); ++i) {
        std::size_t n = 0;
        buffers.push_back(
            MixedBuffer(CTrafficAnalyzer::kBufferBytes, &n, static_cast<unsigned>(7 + i)));
        frames += n;
    }
    for (const ReceiveBuffer& b : buffers)
        analyzer->ProcessBuffer(b.data(), b.size());  // warm the tables
    const AllocationCount allocations;
    for (auto _ : state) {
        for (const ReceiveBuffer& b : buffers) analyzer->ProcessBuffer(b.data(), b.size());
    }
    state.counters["allocations_in_loop"] = allocations.Made();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
    state.counters["frames_per_iteration"] = static_cast<double>(frames);
    PathTable paths;
    analyzer->CopyPathTable(paths);
    state.counters["paths"] = static_cast<double>(paths.Count());
}
BENCHMARK(BM_OnFrameMix)->Arg(1)->Arg(16);

void BM_OnFrameDualStack(benchmark::State& state) {
    Setup setup;
    auto analyzer = setup.Make();
    MixShares mix;
    const ReceiveBuffer buffer = DualStackBuffer(CTrafficAnalyzer::kBufferBytes, &mix);
    analyzer->ProcessBuffer(buffer.data(), buffer.size());  // warm the tables, learn the hosts
    const AllocationCount allocations;
    for (auto _ : state) analyzer->ProcessBuffer(buffer.data(), buffer.size());
    state.counters["allocations_in_loop"] = allocations.Made();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * mix.frames));
    state.counters["frames_per_iteration"] = static_cast<double>(mix.frames);
    state.counters["ipv6_share"] = static_cast<double>(mix.ipv6) / static_cast<double>(mix.frames);
    state.counters["tagged_share"] = static_cast<double>(mix.tagged) / static_cast<double>(mix.frames);
    state.counters["link_state_bytes"] = static_cast<double>(analyzer->Links()->MemoryBytes());
}
BENCHMARK(BM_OnFrameDualStack);

void BM_OnFrameMixHttps(benchmark::State& state) {
    Setup setup;
    auto analyzer = setup.Make(state.range(0) != 0);
    std::size_t frames = 0;
    const ReceiveBuffer buffer = MixedBuffer(CTrafficAnalyzer::kBufferBytes, &frames, 7, 5);
    analyzer->ProcessBuffer(buffer.data(), buffer.size());  // warm the tables
    for (auto _ : state) analyzer->ProcessBuffer(buffer.data(), buffer.size());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
    state.counters["frames_per_iteration"] = static_cast<double>(frames);
    state.counters["tls_state_bytes"] =
        state.range(0) ? static_cast<double>(ServerNameTracker::MemoryBytes()) : 0.0;
}
BENCHMARK(BM_OnFrameMixHttps)->Arg(1)->Arg(0);

// The same, with the UI thread's 3-second work squeezed into every buffer: the step's
// reset request and a path table take.
void BM_OnFrameMixWithSteps(benchmark::State& state) {
    Setup setup;
    auto analyzer = setup.Make();
    std::size_t frames = 0;
    const ReceiveBuffer buffer = MixedBuffer(CTrafficAnalyzer::kBufferBytes, &frames);
    PathTable paths;
    for (auto _ : state) {
        analyzer->ProcessBuffer(buffer.data(), buffer.size());
        analyzer->RequestStepReset();
        paths.Clear();
        analyzer->TakePathTable(paths);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_OnFrameMixWithSteps);

// UI-side copies under the table lock, with the tables the mix fills.
void BM_CopyHostTable(benchmark::State& state) {
    Setup setup;
    auto analyzer = setup.Make();
    std::size_t frames = 0;
    const ReceiveBuffer buffer = MixedBuffer(CTrafficAnalyzer::kBufferBytes, &frames);
    for (int i = 0; i < 20; ++i) analyzer->ProcessBuffer(buffer.data(), buffer.size());
    HostTable copy;
    for (auto _ : state) {
        copy.Clear();
        benchmark::DoNotOptimize(analyzer->CopyHostTable(copy));
    }
    state.counters["hosts"] = static_cast<double>(copy.Count());
}
BENCHMARK(BM_CopyHostTable);

void BM_CopyPathTable(benchmark::State& state) {
    Setup setup;
    auto analyzer = setup.Make();
    std::size_t frames = 0;
    const ReceiveBuffer buffer = MixedBuffer(CTrafficAnalyzer::kBufferBytes, &frames);
    for (int i = 0; i < 20; ++i) analyzer->ProcessBuffer(buffer.data(), buffer.size());
    PathTable copy;
    for (auto _ : state) {
        copy.Clear();
        analyzer->CopyPathTable(copy);
    }
    state.counters["paths"] = static_cast<double>(copy.Count());
}
BENCHMARK(BM_CopyPathTable);

void BM_ConnectionFlood(benchmark::State& state) {
    constexpr std::size_t kHellos = 4096;
    constexpr std::size_t kSegments = 300000;
    const char* inside = "192.168.0.66";
    const char* outside = "203.0.113.9";
    std::vector<std::pair<uint16_t, uint16_t>> ports;
    if (state.range(0)) {
        ports = flood::CollidingPorts(frames::Addr(inside), frames::Addr(outside), kHellos + 1);
    } else {
        for (std::size_t i = 0; i <= kHellos; ++i)
            ports.emplace_back(static_cast<uint16_t>(1024 + i), uint16_t{443});
    }
    const Bytes hello =
        tls::BuildHello({.serverName = "flood.example", .bytesBeforeName = 1500}).bytes;
    std::vector<ReceiveBuffer> buffers(1);
    const auto add = [&](const Bytes& frame) {
        if (buffers.back().size() + frame.size() + 32 > CTrafficAnalyzer::kBufferBytes)
            buffers.emplace_back();
        buffers.back().Add(frame);
    };
    for (std::size_t i = 0; i < kHellos; ++i)
        add(tls::Segments(inside, ports[i].first, outside, ports[i].second, hello, 1460)[0]);
    const auto [lastSource, lastDestination] = ports[kHellos];
    for (std::size_t i = 0; i < kSegments; ++i) {
        add(tls::Segment(inside, lastSource, outside, lastDestination,
                         static_cast<uint32_t>(5000 + i * 64), Bytes(64, 0x17)));
    }
    Setup setup;
    for (auto _ : state) {
        state.PauseTiming();
        auto analyzer = setup.Make();
        state.ResumeTiming();
        for (const ReceiveBuffer& b : buffers) analyzer->ProcessBuffer(b.data(), b.size());
        state.PauseTiming();
        analyzer.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kHellos + kSegments)));
}
BENCHMARK(BM_ConnectionFlood)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
