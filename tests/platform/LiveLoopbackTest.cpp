// Live capture on the loopback interface: the test sends its own UDP and TCP traffic to
// 127.0.0.1 and finds it in the driver's records and in the analyzer's tables. Capturing
// needs CAP_NET_RAW, or the capture helper; without either these tests skip and say why.
// tests/helper/HelperCapture.sh runs them as an ordinary user through a helper copy that
// holds the capability, named by OMBRIX_TEST_CAPTURE_HELPER (the test's own variable: the
// programs look for the helper beside themselves only).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "FakeClock.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "capture/TrafficAnalyzer.h"
#include "common/CaptureRecord.h"
#include "driver/VmPFEng.h"
#include "platform/CaptureHelperClient.h"
#include "platform/CaptureSource.h"
#include "platform/LinuxPlatform.h"
#include "vmpfei/VmPFEi.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

// Runs during static initialisation, before any test opens an adapter, so every open in this
// process goes through the named helper when the variable is set.
const bool kHelperChosen = [] {
    const char* path = std::getenv("OMBRIX_TEST_CAPTURE_HELPER");
    if (path) platform::UseCaptureHelper(path);
    return path != nullptr;
}();

// A line "Name:\tHEX" of /proc/self/status as a number.
uint64_t StatusCapabilities(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind at position 0 is a prefix test; stoull skips the tab after the colon and reads the
        // rest as hexadecimal.
        if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1), nullptr, 16);
    }
    // A missing line yields all bits set, so a check expecting no capabilities fails rather than
    // passes.
    return ~uint64_t{0};
}

// Sends `count` UDP datagrams of `size` bytes, each starting with `marker`, to 127.0.0.1.
void SendUdp(int count, std::size_t size, const std::string& marker, uint16_t* port) {
    // The receiver is bound to port 0 so the kernel picks a free port, which getsockname reads
    // back; the same address, now with that port, is then the destination. The receiver never
    // reads: the datagrams only have to cross the loopback interface to be captured.
    const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    const int sender = socket(AF_INET, SOCK_DGRAM, 0);
    std::string payload = marker;
    // The marker is padded with dots to size bytes; a size shorter than the marker would cut it.
    payload.resize(size, '.');
    for (int i = 0; i < count; ++i) {
        ASSERT_EQ(sendto(sender, payload.data(), payload.size(), 0,
                         reinterpret_cast<sockaddr*>(&address), sizeof address),
                  static_cast<ssize_t>(payload.size()));
    }
    close(sender);
    close(receiver);
}

// Sends `bytes` bytes over one TCP connection on 127.0.0.1.
void SendTcp(std::size_t bytes) {
    // All data is sent before any is received, so bytes must fit in the connection's kernel
    // buffers or the send loop would block.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // connect completes through the listen backlog before accept is called, so one thread
    // suffices.
    const int server = accept(listener, nullptr, nullptr);
    const std::string data(bytes, 't');
    std::size_t sent = 0;
    while (sent < bytes) {
        const ssize_t n = send(client, data.data() + sent, bytes - sent, 0);
        ASSERT_GT(n, 0);
        sent += static_cast<std::size_t>(n);
    }
    std::vector<char> sink(bytes);
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = recv(server, sink.data() + got, bytes - got, 0);
        ASSERT_GT(n, 0);
        got += static_cast<std::size_t>(n);
    }
    close(client);
    close(server);
    close(listener);
}

// Opens "lo" through the library, or says why it cannot.
vmpfei::ADAPTER* OpenLoopback(std::string* reason) {
    // Live capture is selected before opening; reason is written only when the open fails.
    vmpfei::PacketUseLiveCapture();
    vmpfei::ADAPTER* adapter = vmpfei::PacketOpenAdapter("lo");
    if (!adapter) *reason = vmpfei::PacketGetLastError();
    return adapter;
}

// Only the address and mask are checked; gateway is filled but not compared.
TEST(NetInfo, LoopbackAddressAndMask) {
    uint8_t address[4], mask[4], gateway[4];
    ASSERT_TRUE(platform::InterfaceNetInfo("lo", address, mask, gateway));
    EXPECT_EQ(std::vector<uint8_t>(address, address + 4), (std::vector<uint8_t>{127, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(mask, mask + 4), (std::vector<uint8_t>{255, 0, 0, 0}));
    // An interface name that does not exist yields false.
    EXPECT_FALSE(platform::InterfaceNetInfo("no-such-if0", address, mask, gateway));
}

TEST(Privilege, TheMessageNamesTheCapabilitiesAndHowToGrantThem) {
    const std::string message = platform::PrivilegeMessage("eth0");
    EXPECT_NE(message.find("\"eth0\""), std::string::npos);
    EXPECT_NE(message.find("CAP_NET_RAW"), std::string::npos);
    EXPECT_EQ(message.find("CAP_NET_ADMIN"), std::string::npos);  // capture needs no more
    EXPECT_NE(message.find("setcap cap_net_raw+ep"), std::string::npos);
}

TEST(Privilege, WithoutItOpeningFailsWithThatMessage) {
    // As root the open succeeds, so the refusal this test looks for cannot occur.
    if (geteuid() == 0) GTEST_SKIP() << "running as root: the refusal cannot be seen here";
    std::string reason;
    vmpfei::ADAPTER* adapter = OpenLoopback(&reason);
    if (adapter) {
        vmpfei::PacketCloseAdapter(adapter);
        GTEST_SKIP() << "this process holds the capture capabilities";
    }
    EXPECT_NE(reason.find("CAP_NET_RAW"), std::string::npos) << reason;
}

// Through the helper, this process captures holding no capability at all; a caller outside
// the group is told so by the helper itself (HelperCapture.sh runs it with a helper that
// anyone may start, OMBRIX_TEST_HELPER_REFUSES set).
TEST(HelperCapture, CapturesWhileThisProcessHoldsNoCapability) {
    // Runs only with a helper named and not of the refusing kind, which the next test covers.
    if (!kHelperChosen || std::getenv("OMBRIX_TEST_HELPER_REFUSES")) GTEST_SKIP() << "no capture helper named";
    // With no effective or permitted capability, the successful open below can only have come
    // through the helper.
    EXPECT_EQ(StatusCapabilities("CapEff"), 0u);
    EXPECT_EQ(StatusCapabilities("CapPrm"), 0u);
    EXPECT_FALSE(platform::CanCaptureDirectly());
    std::string reason;
    vmpfei::ADAPTER* adapter = OpenLoopback(&reason);
    ASSERT_NE(adapter, nullptr) << reason;
    vmpfei::PacketCloseAdapter(adapter);
}

TEST(HelperCapture, ACallerOutsideTheGroupIsRefusedByTheHelper) {
    if (!kHelperChosen || !std::getenv("OMBRIX_TEST_HELPER_REFUSES")) GTEST_SKIP() << "no refusing helper named";
    std::string reason;
    vmpfei::ADAPTER* adapter = OpenLoopback(&reason);
    ASSERT_EQ(adapter, nullptr);
    // The refusing helper's reason comes back through PacketGetLastError and must name the group
    // and the command that joins it.
    EXPECT_NE(reason.find("is not a member of the group 'ombrixview'"), std::string::npos) << reason;
    EXPECT_NE(reason.find("adduser USER ombrixview"), std::string::npos) << reason;
}

// Reads records from `adapter` until `expected` of the datagrams that SendUdp sent to
// `port` with `marker` (of `size` bytes) were seen, or for 5 s; how many were.
int ReadOwnDatagrams(vmpfei::ADAPTER* adapter, const std::string& marker, uint16_t port,
                     std::size_t size, int expected) {
    vmpfei::PACKET* packet = vmpfei::PacketAllocatePacket();
    // Records from one receive go into this 512 KiB buffer, and the walker steps through the
    // ulBytesReceived bytes of it.
    std::vector<uint8_t> buffer(512 * 1024);
    vmpfei::PacketInitPacket(packet, buffer.data(), static_cast<uint32_t>(buffer.size()));
    int seen = 0;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (seen < expected && std::chrono::steady_clock::now() < deadline) {
        // A result whose low byte is zero ends the loop, so the count so far is returned.
        if ((vmpfei::PacketReceivePacket(adapter, packet, true) & 0xFF) == 0) break;
        CaptureRecordWalker walk(buffer.data(), packet->ulBytesReceived);
        CaptureRecord record;
        while (const uint8_t* frame = walk.Next(&record)) {
            // Frames too short to hold the 42 bytes of Ethernet (14), IPv4 (20) and UDP (8)
            // headers plus the marker are passed over; these offsets assume an IPv4 header without
            // options.
            if (record.caplen < 42 + marker.size()) continue;
            // The UDP destination port is the UDP header's bytes 2-3, at 14 + 20 + 2 = 36, in
            // network byte order.
            const uint16_t destination = static_cast<uint16_t>(frame[36] << 8 | frame[37]);
            if (destination == port && std::memcmp(frame + 42, marker.data(), marker.size()) == 0) {
                // datalen is the frame's full length: for size 300 it is 14 + 20 + 8 + 300 = 342.
                EXPECT_EQ(record.datalen, 14u + 20 + 8 + size);
                ++seen;
            }
        }
    }
    vmpfei::PacketFreePacket(packet);
    return seen;
}

TEST(LiveLoopback, OwnUdpDatagramsArriveAsRecords) {
    std::string reason;
    vmpfei::ADAPTER* adapter = OpenLoopback(&reason);
    if (!adapter) GTEST_SKIP() << "live capture on lo is not possible here: " << reason;
    // A 1 MiB buffer holds all 25 frames (25 × 342 = 8550 bytes) with room to spare.
    ASSERT_TRUE(vmpfei::PacketSetBuff(adapter, 1 << 20));
    ASSERT_TRUE(vmpfei::PacketSetHwFilter(adapter, vmpfei::NDIS_PACKET_TYPE_PROMISCUOUS));
    ASSERT_TRUE(vmpfei::PacketSetReadTimeout(adapter, 100));

    // The process id in the marker keeps concurrent runs from counting each other's datagrams.
    const std::string marker = "ombrix-live-" + std::to_string(getpid());
    uint16_t port = 0;
    // All 25 are sent before the first read, so they must wait in the capture path until read.
    SendUdp(25, 300, marker, &port);
    EXPECT_EQ(ReadOwnDatagrams(adapter, marker, port, 300, 25), 25);
    vmpfei::CaptureStats stats;
    EXPECT_EQ(vmpfei::PacketGetStats(adapter, &stats), 1);
    // At least 25, because other loopback traffic captured meanwhile is counted too.
    EXPECT_GE(stats.received, 25u);
    vmpfei::PacketCloseAdapter(adapter);
}

// A burst seven times the driver's ring, sent while nobody reads: the frames the ring
// cannot take wait in the kernel's (or the helper's) ring instead of being dropped.
TEST(LiveLoopback, ABurstLargerThanTheDriversRingWaitsForTheReader) {
    std::string reason;
    vmpfei::ADAPTER* adapter = OpenLoopback(&reason);
    if (!adapter) GTEST_SKIP() << "live capture on lo is not possible here: " << reason;
    // 64 KiB against 400 frames of 1042 bytes, 416800 bytes in all.
    ASSERT_TRUE(vmpfei::PacketSetBuff(adapter, 64 * 1024));
    ASSERT_TRUE(vmpfei::PacketSetHwFilter(adapter, vmpfei::NDIS_PACKET_TYPE_PROMISCUOUS));
    ASSERT_TRUE(vmpfei::PacketSetReadTimeout(adapter, 100));

    const std::string marker = "ombrix-burst-" + std::to_string(getpid());
    uint16_t port = 0;
    SendUdp(400, 1000, marker, &port);
    std::this_thread::sleep_for(200ms);  // past the kernel's block time-out: all handed over
    EXPECT_EQ(ReadOwnDatagrams(adapter, marker, port, 1000, 400), 400);
    vmpfei::CaptureStats stats;
    EXPECT_EQ(vmpfei::PacketGetStats(adapter, &stats), 1);
    EXPECT_EQ(stats.dropped, 0u);
    vmpfei::PacketCloseAdapter(adapter);
}

TEST(LiveLoopback, AFrameWrittenToTheAdapterIsSentOnIt) {
    platform::LinuxPlatform platform(platform::MakeLiveBackend());
    driver::VmPFEng driver(platform);
    ASSERT_EQ(driver.Control(driver::kSysDynamicDeviceInit), driver::kSuccess);
    // Each call builds one request with device handle and process tag 1 and a fresh completion
    // key. A request that completes later is waited for, and its byte count is taken from
    // overlapped. Otherwise the key is handed back with ForgetCompletion and the status returned
    // as is.
    auto call = [&](uint32_t code, void* input, uint32_t inputLength, void* output,
                    uint32_t outputLength, uint32_t* count) {
        driver::Overlapped overlapped;
        overlapped.key = platform.NewCompletionKey();
        driver::IoctlRequest request;
        request.code = code;
        request.deviceHandle = 1;
        request.processTag = 1;
        request.input = input;
        request.inputLength = inputLength;
        request.output = output;
        request.outputLength = outputLength;
        request.count = count;
        request.overlapped = &overlapped;
        const driver::Status status = driver.DeviceIoControl(request);
        if (status == driver::kCompletesLater) {
            platform.WaitForCompletion(overlapped.key);
            if (count) *count = overlapped.bytes;
            return driver::kSuccess;
        }
        platform.ForgetCompletion(overlapped.key);
        return status;
    };
    char name[] = "lo";
    // The length 3 includes the terminating NUL of "lo".
    if (call(driver::CTL_OPEN_ADAPTER, name, 3, nullptr, 0, nullptr) != driver::kSuccess) {
        // The reason comes from the platform's LastError, since this test drives the driver
        // directly rather than through the library.
        GTEST_SKIP() << "live capture on lo is not possible here: " << platform.LastError();
    }
    uint32_t size = 1 << 20;
    // Buffer size and read timeout are passed as 4-byte values.
    ASSERT_EQ(call(driver::CTL_SET_BUFFER, &size, 4, nullptr, 0, nullptr), driver::kSuccess);
    int32_t timeout = 100;
    call(driver::CTL_SET_READ_TIMEOUT, &timeout, 4, nullptr, 0, nullptr);
    // An Ethernet frame of an unused type, recognisable by its payload.
    std::vector<uint8_t> frame(80, 0);
    frame[12] = 0x88;
    frame[13] = 0xB5;  // local experimental EtherType
    const std::string marker = "ombrix-write-" + std::to_string(getpid());
    std::memcpy(frame.data() + 14, marker.data(), marker.size());
    // The 80 bytes are written as one Ethernet frame: destination and source addresses left zero,
    // the type at bytes 12-13, the marker from byte 14.
    ASSERT_EQ(call(driver::CTL_WRITE, frame.data(), 80, nullptr, 0, nullptr), driver::kSuccess);
    std::vector<uint8_t> buffer(256 * 1024);
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        uint32_t count = 0;
        // Each read fills the buffer with records whose total length comes back in count; the walk
        // covers only those bytes.
        call(driver::CTL_READ, nullptr, 0, buffer.data(), static_cast<uint32_t>(buffer.size()), &count);
        CaptureRecordWalker walk(buffer.data(), count);
        CaptureRecord record;
        while (const uint8_t* got = walk.Next(&record)) {
            // Only a record of exactly 80 captured bytes equal to the written frame counts, so
            // other loopback traffic cannot satisfy the test.
            seen = seen || (record.caplen == 80 && std::memcmp(got, frame.data(), 80) == 0);
        }
    }
    EXPECT_TRUE(seen);
    // Closes the handle after the loop, whether or not the frame was seen.
    call(driver::CTL_CLOSE_HANDLE, nullptr, 0, nullptr, 0, nullptr);
}

TEST(LiveLoopback, TheAnalyzerCountsOwnUdpAndTcpTraffic) {
    std::string reason;
    // A probe open and close decides whether to skip before the analyzer is built.
    vmpfei::ADAPTER* probe = OpenLoopback(&reason);
    if (!probe) GTEST_SKIP() << "live capture on lo is not possible here: " << reason;
    vmpfei::PacketCloseAdapter(probe);

    TempDir dir;
    FakeClock clock;
    ScriptedMessageBox messages;
    AnalyzerSettings settings;
    settings.rangeBegin = "127.0.0.1";
    settings.rangeEnd = "127.0.0.1";
    settings.programDirectory = dir.path().string();
    settings.dataDirectory = (dir.path() / "data").string();
    settings.requestLogPath = dir.File("httpreq.log");
    settings.databaseFile = dir.File("Ombrix_DB.mdb");  // the snapshot goes beside it
    CTrafficAnalyzer analyzer(settings, clock, messages);
    ASSERT_TRUE(analyzer.EnumerateAdapters());
    int index = -1;
    // The adapter index for StartCapture is lo's position in the enumerated list.
    for (int i = 0; i < analyzer.Adapters().count; ++i) {
        if (analyzer.Adapters().entries[i].name == "lo") index = i;
    }
    ASSERT_GE(index, 0);
    ASSERT_TRUE(analyzer.StartCapture(index));
    std::this_thread::sleep_for(200ms);  // the capture thread is reading

    uint16_t port = 0;
    SendUdp(20, 100, "ombrix-analyzer", &port);
    SendTcp(20000);
    // Each datagram adds 20 (IPv4) + 8 (UDP) + 100 payload bytes, so 20 datagrams give 2560; the
    // Ethernet header is not counted. The checks below are lower bounds, since other loopback
    // traffic adds to them.
    const uint64_t udpBytes = 20 * (20 + 8 + 100);
    const uint32_t loopback = ipv4::HeaderOrderFromHost(*ipv4::ParseDotted("127.0.0.1"));
    HostTraffic host;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls a copy of the host table every 20 ms until both totals are reached or 5 s pass; host
    // keeps the last copy found.
    while (std::chrono::steady_clock::now() < deadline) {
        HostTable copy;
        analyzer.CopyHostTable(copy);
        if (const HostTraffic* found = copy.Find(loopback)) host = *found;
        if (host.LocalUdp.TotalUp >= udpBytes && host.LocalTcp.TotalUp >= 20000) break;
        std::this_thread::sleep_for(20ms);
    }
    analyzer.StopCapture();
    EXPECT_GE(host.LocalUdp.TotalUp, udpBytes);
    EXPECT_EQ(host.LocalUdp.TotalDown, host.LocalUdp.TotalUp);  // one host is both ends
    EXPECT_GE(host.LocalTcp.TotalUp, 20000u);
    EXPECT_EQ(host.InternetTcp.TotalUp + host.InternetUdp.TotalUp, 0u);
}

}  // namespace
}  // namespace ombrix::testing
