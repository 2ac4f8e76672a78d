// Frames per second through the driver's receive handler into an instance's ring buffer
// and out through CTL_READ into a 512 KiB buffer, as the capture thread reads them.
//
//   build/bench/driver/driver_bench --benchmark_filter=StoreAndRead

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <cstring>
#include <vector>

#include "driver/SimulatedPlatform.h"
#include "driver/VmPFEng.h"

namespace ombrix::driver {
namespace {

constexpr uint32_t kRingBytes = 1 << 20;
constexpr uint32_t kReadBytes = 512 * 1024;

std::vector<uint8_t> TcpToPort80(uint32_t size) {
    std::vector<uint8_t> f(size, 0);
    f[12] = 0x08;
    f[14] = 0x45;
    f[16] = static_cast<uint8_t>((size - 14) >> 8);
    f[17] = static_cast<uint8_t>(size - 14);
    f[23] = 6;
    f[36] = 0;
    f[37] = 80;
    f[46] = 0x50;
    for (uint32_t i = 54; i < size; ++i) f[i] = static_cast<uint8_t>(i);
    return f;
}

std::vector<bpf_insn> TcpPort80() {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    bpf_program program{};
    pcap_compile(dead, &program, "tcp port 80", 1, PCAP_NETMASK_UNKNOWN);
    std::vector<bpf_insn> out(program.bf_insns, program.bf_insns + program.bf_len);
    pcap_freecode(&program);
    pcap_close(dead);
    return out;
}

Status Request(VmPFEng& driver, uint32_t code, void* input, uint32_t inputLength,
               void* output = nullptr, uint32_t outputLength = 0, uint32_t* count = nullptr) {
    IoctlRequest request;
    request.code = code;
    request.deviceHandle = 1;
    request.processTag = 1;
    request.input = input;
    request.inputLength = inputLength;
    request.output = output;
    request.outputLength = outputLength;
    request.count = count;
    return driver.DeviceIoControl(request);
}

// state.range(0): frame size; state.range(1): 1 with the "tcp port 80" filter.
void StoreAndRead(benchmark::State& state) {
    const auto frameSize = static_cast<uint32_t>(state.range(0));
    SimulatedPlatform sim;
    sim.AddClassSubkey("0000", "NE2000");
    VmPFEng driver(sim);
    driver.Control(kSysDynamicDeviceInit);
    char name[] = "NE2000";
    Request(driver, CTL_OPEN_ADAPTER, name, sizeof name);
    uint32_t ring = kRingBytes;
    Request(driver, CTL_SET_BUFFER, &ring, 4);
    int32_t never = -1;
    Request(driver, CTL_SET_READ_TIMEOUT, &never, 4);
    std::vector<bpf_insn> filter = TcpPort80();
    if (state.range(1)) {
        Request(driver, CTL_SET_FILTER, filter.data(),
                static_cast<uint32_t>(filter.size() * sizeof(bpf_insn)));
    }
    NdisHandle context = sim.OpenContexts("0000").front();
    const std::vector<uint8_t> frame = TcpToPort80(frameSize);
    const SimulatedPlatform::Frame indicated{frame.data(), frameSize};
    std::vector<uint8_t> readBuffer(kReadBytes);

    // Frames per read: as many as fill most of the 512 KiB reply.
    const uint32_t record = (frameSize + 18 + 3) & ~3u;
    const uint32_t batch = (kReadBytes - 4096) / record;
    uint64_t frames = 0;
    uint64_t bytesRead = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < batch; ++i) sim.Indicate(context, indicated, 14, UINT32_MAX);
        // The capture thread reads until the driver has nothing more; a read can return
        // a short end piece or, right after a wrap, nothing while it moves to the start.
        for (int empty = 0; empty < 2;) {
            uint32_t count = 0;
            Request(driver, CTL_READ, nullptr, 0, readBuffer.data(), kReadBytes, &count);
            benchmark::DoNotOptimize(readBuffer.data());
            bytesRead += count;
            empty = count == 0 ? empty + 1 : 0;
        }
        frames += batch;
    }
    uint8_t stats[8] = {};
    Request(driver, CTL_GET_STATS, nullptr, 0, stats, 8);
    uint32_t dropped = 0;
    std::memcpy(&dropped, stats + 4, 4);
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.SetBytesProcessed(static_cast<int64_t>(bytesRead));
    state.counters["dropped"] = dropped;
    if (bytesRead + uint64_t{dropped} * record != frames * record) {
        state.SkipWithError("records lost on the way");
    }
}

BENCHMARK(StoreAndRead)
    ->ArgNames({"frame", "filter"})
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({1514, 0})
    ->Args({1514, 1});

}  // namespace
}  // namespace ombrix::driver

BENCHMARK_MAIN();
