#pragma once
// A loaded driver over the simulated platform with three registry adapters, plus helpers
// that make requests and build frames.

#include <gtest/gtest.h>
#include <pcap/pcap.h>

#include <cstring>
#include <deque>
#include <vector>

#include "common/CaptureRecord.h"
#include "driver/SimulatedPlatform.h"
#include "driver/VmPFEng.h"

namespace ombrix::driver {

struct Reply {
    Status status;
    uint32_t count;
};

constexpr uint32_t kProcess = 7;
constexpr uint32_t kNoCount = 0xDEADBEEF;  // what the count holds when it was not written

// Ethernet + IPv4 + TCP frame of `size` bytes (at least 54) to `dstPort`, payload filled
// with a pattern derived from `seed`.
inline std::vector<uint8_t> TcpFrame(uint32_t size, uint16_t dstPort = 80, uint8_t seed = 1) {
    std::vector<uint8_t> f(size < 54 ? 54 : size, 0);
    for (std::size_t i = 54; i < f.size(); ++i) f[i] = static_cast<uint8_t>(seed + i);
    const uint8_t mac[12] = {0, 1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10};
    std::memcpy(f.data(), mac, 12);
    f[12] = 0x08;
    f[13] = 0x00;
    const uint16_t ipLength = static_cast<uint16_t>(f.size() - 14);
    f[14] = 0x45;
    f[16] = static_cast<uint8_t>(ipLength >> 8);
    f[17] = static_cast<uint8_t>(ipLength);
    f[22] = 64;
    f[23] = 6;  // TCP
    const uint8_t addresses[8] = {192, 168, 0, 10, 93, 184, 216, 34};
    std::memcpy(f.data() + 26, addresses, 8);
    f[34] = 0x9c;
    f[35] = 0x40;
    f[36] = static_cast<uint8_t>(dstPort >> 8);
    f[37] = static_cast<uint8_t>(dstPort);
    f[46] = 0x50;
    return f;
}

// "expression" compiled by libpcap for Ethernet with the given snap length.
inline std::vector<bpf_insn> Compile(const char* expression, int snaplen = 65535) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, snaplen);
    bpf_program program{};
    std::vector<bpf_insn> out;
    if (pcap_compile(dead, &program, expression, 1, PCAP_NETMASK_UNKNOWN) == 0) {
        out.assign(program.bf_insns, program.bf_insns + program.bf_len);
        pcap_freecode(&program);
    }
    pcap_close(dead);
    return out;
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddClassSubkey("0000", "ELNK3");
        sim.AddClassSubkey("0001", "NE2000");
        sim.AddClassSubkey("0002", "PCNTN4M");
        ASSERT_EQ(driver.Control(kSysDynamicDeviceInit), kSuccess);
    }

    Reply Call(uint32_t code, uint32_t handle, const void* input = nullptr,
               uint32_t inputLength = 0, void* output = nullptr, uint32_t outputLength = 0,
               Overlapped* overlapped = nullptr) {
        // A request that completes later writes its count then: each call keeps its own.
        uint32_t& count = counts_.emplace_back(kNoCount);
        IoctlRequest request;
        request.code = code;
        request.deviceHandle = handle;
        request.processTag = process;
        request.input = const_cast<void*>(input);
        request.inputLength = inputLength;
        request.output = output;
        request.outputLength = outputLength;
        request.count = &count;
        request.overlapped = overlapped;
        const Status status = driver.DeviceIoControl(request);
        return {status, count};
    }
    template <class T>
    Reply CallValue(uint32_t code, uint32_t handle, T value) {
        return Call(code, handle, &value, sizeof value);
    }
    Reply Open(uint32_t handle, const char* name = "NE2000") {
        return Call(CTL_OPEN_ADAPTER, handle, name, static_cast<uint32_t>(std::strlen(name) + 1));
    }
    // Opens `handle` on NE2000 and returns the binding context the receive path uses.
    NdisHandle OpenWithBuffer(uint32_t handle, uint32_t bufferSize) {
        EXPECT_EQ(Open(handle).status, kSuccess);
        EXPECT_EQ(CallValue(CTL_SET_BUFFER, handle, bufferSize).status, kSuccess);
        return sim.OpenContexts("0001").back();
    }
    Status Indicate(NdisHandle context, const std::vector<uint8_t>& frame,
                    uint32_t lookahead = UINT32_MAX) {
        return sim.Indicate(context,
                            SimulatedPlatform::Frame{frame.data(), static_cast<uint32_t>(frame.size())},
                            14, lookahead);
    }
    Reply Read(uint32_t handle, std::vector<uint8_t>& buffer, Overlapped* overlapped = nullptr) {
        return Call(CTL_READ, handle, nullptr, 0, buffer.data(),
                    static_cast<uint32_t>(buffer.size()), overlapped);
    }
    Reply SetFilter(uint32_t handle, const std::vector<bpf_insn>& program) {
        return Call(CTL_SET_FILTER, handle, program.data(),
                    static_cast<uint32_t>(program.size() * sizeof(bpf_insn)));
    }
    std::vector<uint8_t> Stats(uint32_t handle) {
        std::vector<uint8_t> out(8);
        EXPECT_EQ(Call(CTL_GET_STATS, handle, nullptr, 0, out.data(), 8).status, kSuccess);
        return out;
    }
    uint32_t Received(uint32_t handle) { return CaptureRecord::LoadLe32(Stats(handle).data()); }
    uint32_t Dropped(uint32_t handle) { return CaptureRecord::LoadLe32(Stats(handle).data() + 4); }

    // The records of one read reply.
    static std::vector<CaptureRecord> Records(const std::vector<uint8_t>& data, uint32_t count) {
        std::vector<CaptureRecord> records;
        CaptureRecordWalker walk(data.data(), count);
        CaptureRecord record;
        while (walk.Next(&record)) records.push_back(record);
        return records;
    }

    uint32_t process = kProcess;
    std::deque<uint32_t> counts_;  // outlives the driver, declared before it
    SimulatedPlatform sim;
    VmPFEng driver{sim};
};

}  // namespace ombrix::driver
