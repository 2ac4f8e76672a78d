// The capture engine over the fake capture library: adapter list, opening and its
// messages, the capture thread's read loop and walk, and stopping within its bound.

#include <gtest/gtest.h>

#include <chrono>

#include "AnalyzerFixture.h"
#include "common/MonitoringActive.h"
#include "common/Strings.h"

namespace ombrix::testing {
namespace {

// Counts the records the engine hands over, with their captured lengths.
class RecordingCapture final : public CPacketCapture {
public:
    using CPacketCapture::CPacketCapture;
    // Joining here, before this class's vectors are destroyed, ensures that no OnPacket call from
    // the capture thread is still writing into them once the object starts to go away.
    ~RecordingCapture() override { JoinThread(); }
    // Captured length of each record, in the order ProcessBuffer delivered them.
    std::vector<uint32_t> caplens;
    // Start of each record's header, measured from base; base must point at the walked buffer
    // before ProcessBuffer runs, or these numbers are meaningless.
    std::vector<std::ptrdiff_t> offsets;
    const uint8_t* base = nullptr;

protected:
    void OnPacket(const CaptureRecord& record, const uint8_t* frame) override {
        caplens.push_back(record.caplen);
        // Stepping back by the header length turns the frame pointer into the record's own start;
        // for the first record, with its frame 18 bytes into the buffer and hdrlen 18, this gives
        // 0.
        offsets.push_back(frame - base - static_cast<std::ptrdiff_t>(record.hdrlen));
    }
};

class PacketCaptureTest : public ::testing::Test {
protected:
    // The fake library is one shared instance, so Reset clears adapters, failure switches and
    // counters left behind by the previous test.
    PacketCaptureTest() : lib(FakeCaptureLibrary::Get()) { lib.Reset(); }
    void TwoAdapters(const char* firstAddress = "0.0.0.0") {
        lib.adapters = {{"lo", "Loopback", firstAddress, "255.0.0.0", "0.0.0.0"},
                        {"eth0", "Intel PRO/100", "192.168.0.2", "255.255.255.0", "192.168.0.1"}};
    }
    // Only the texts are kept, so a whole run of messages can be compared with one vector of
    // LoadString results.
    std::vector<std::string> Shown() const {
        std::vector<std::string> texts;
        for (const auto& s : messages.shown) texts.push_back(s.text);
        return texts;
    }

    FakeCaptureLibrary& lib;
    ScriptedMessageBox messages;
};

TEST_F(PacketCaptureTest, EnumeratesNamesDescriptionsAndAddresses) {
    TwoAdapters();
    RecordingCapture engine(messages);
    ASSERT_TRUE(engine.EnumerateAdapters());
    const AdapterTable& table = engine.Adapters();
    ASSERT_EQ(table.count, 2);
    EXPECT_EQ(table.entries[1].name, "eth0");
    EXPECT_EQ(table.entries[1].description, "Intel PRO/100");
    EXPECT_EQ(table.entries[1].addressText, "192.168.0.2");
    EXPECT_EQ(table.entries[1].netmaskText, "255.255.255.0");
    EXPECT_EQ(table.entries[1].gatewayText, "192.168.0.1");
    EXPECT_EQ(table.entries[1].address, frames::Addr("192.168.0.2"));
    EXPECT_FALSE(engine.IsUsableAdapter(0));
    EXPECT_TRUE(engine.IsUsableAdapter(1));
    // Before any open the accessors give empty texts.
    EXPECT_EQ(engine.AdapterAddressText(), "");

    // Twelve entries, the last ten being copies of eth0; enumeration keeps the first ten and still
    // succeeds.
    lib.adapters.resize(12, lib.adapters[1]);  // more than ten: the rest is ignored
    ASSERT_TRUE(engine.EnumerateAdapters());
    EXPECT_EQ(engine.Adapters().count, 10);

    // A failed description lookup makes the whole enumeration fail.
    lib.failDescriptions = true;
    EXPECT_FALSE(engine.EnumerateAdapters());
}

TEST_F(PacketCaptureTest, OpenFailuresShowTheirMessages) {
    struct Case {
        const char* what;
        int index;
        const char* firstAddress;
        void (*arrange)(FakeCaptureLibrary&);
        // Resource id of the one text the failed open must show.
        int message;
    } cases[] = {
        {"index -1 with no usable adapter", -1, "127.0.0.1",
         [](FakeCaptureLibrary& l) { l.adapters.pop_back(); }, 18},
        {"index equal to the count", 2, "0.0.0.0", [](FakeCaptureLibrary&) {}, 18},
        {"library cannot open", 1, "0.0.0.0", [](FakeCaptureLibrary& l) { l.failOpen = true; }, 19},
        {"kernel buffer refused", 1, "0.0.0.0", [](FakeCaptureLibrary& l) { l.failSetBuff = true; },
         20},
        {"no packet object", 1, "0.0.0.0", [](FakeCaptureLibrary& l) { l.failAllocate = true; },
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both the library and the message box outlive each case, so they are cleared before it
        // runs.
        lib.Reset();
        messages.shown.clear();
        TwoAdapters(c.firstAddress);
        c.arrange(lib);
        RecordingCapture engine(messages);
        ASSERT_TRUE(engine.EnumerateAdapters());
        // The second argument becomes the kernel buffer size, as the next test shows through
        // lib.kernelBuffer.
        EXPECT_FALSE(engine.OpenAdapter(c.index, 65536, 65536, true));
        EXPECT_FALSE(engine.CaptureThreadExists());
        EXPECT_EQ(Shown(), std::vector<std::string>{LoadString(c.message)});
        // Every failure tested here uses the same caption.
        EXPECT_EQ(messages.shown[0].caption, LoadString(26));
    }
    // Checked once, after every case's engine is gone, so a handle leaked in any case shows up
    // here.
    EXPECT_EQ(lib.openHandles, 0);  // what a failed open obtained was released
    EXPECT_EQ(lib.livePackets, 0);
}

TEST_F(PacketCaptureTest, IndexMinusOneOpensTheFirstUsableAdapter) {
    TwoAdapters("127.0.0.1");
    RecordingCapture engine(messages);
    ASSERT_TRUE(engine.EnumerateAdapters());
    ASSERT_TRUE(engine.OpenAdapter(-1, 65536, 100000, true));
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(lib.lastOpenedName, "eth0");
    EXPECT_EQ(lib.kernelBuffer, 100000);
    EXPECT_EQ(lib.hwFilter, vmpfei::NDIS_PACKET_TYPE_PROMISCUOUS);
    // The engine sets this 500 read timeout on its own, since no argument carries it.
    EXPECT_EQ(lib.readTimeout, 500);
    EXPECT_EQ(engine.AdapterAddressText(), "192.168.0.2");
    EXPECT_EQ(engine.AdapterDescription(), "Intel PRO/100");
    EXPECT_EQ(engine.AdapterGatewayText(), "192.168.0.1");
    EXPECT_EQ(engine.AdapterNetmaskText(), "255.255.255.0");
}

TEST_F(PacketCaptureTest, WalksAlignedRecordsAndSkipsEmptyReads) {
    RecordingCapture engine(messages);
    ReceiveBuffer buffer;
    // Four records of 60, 0, 13 and 64 captured bytes; the empty one must still be delivered, with
    // caplen 0.
    buffer.Add(Bytes(60, 0xAA)).Add(Bytes(0)).Add(Bytes(13, 0x55)).Add(Bytes(64, 1));
    engine.base = buffer.data();
    engine.ProcessBuffer(buffer.data(), buffer.size());
    EXPECT_EQ(engine.caplens, (std::vector<uint32_t>{60, 0, 13, 64}));
    // 18 + 60 = 78 -> next at 80; 18 + 0 -> 20 further; 18 + 13 = 31 -> 32 further.
    EXPECT_EQ(engine.offsets, (std::vector<std::ptrdiff_t>{0, 80, 100, 132}));

    engine.caplens.clear();
    // A zero size with a valid pointer must produce no callback at all.
    engine.ProcessBuffer(buffer.data(), 0);
    EXPECT_TRUE(engine.caplens.empty());
}

class CaptureRunTest : public AnalyzerTest {};

TEST_F(CaptureRunTest, CapturedBuffersReachTheTables) {
    FakeCaptureLibrary& lib = FakeCaptureLibrary::Get();
    lib.adapters = {{"eth0", "Ethernet", "192.168.0.2", "255.255.255.0", "192.168.0.1"}};
    // Starting opens adapter 0 with a kernel buffer of 0x80000 and sets MonitoringActive, and the
    // run start time comes from the fixture's fake clock.
    ASSERT_TRUE(Analyzer().StartCapture(0));
    EXPECT_TRUE(MonitoringActive.load());
    EXPECT_EQ(Analyzer().RunStartTime(), clock.NowDateTime());
    EXPECT_EQ(lib.kernelBuffer, 0x80000);
    // The capture loop has to get past an empty read and go on to the next queued buffer.
    lib.Queue({});  // a read of 0 bytes
    for (int i = 0; i < 3; ++i) {
        lib.Queue(ReceiveBuffer()
                      .Add(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 100))
                      .Add(frames::Arp("192.168.0.10", "192.168.0.1"))
                      .Add(frames::Udp("8.8.8.8", 53, "192.168.0.10", 5353, 52))
                      .bytes());
    }
    // Stopping only after the thread has taken every queued buffer ensures that all three buffers
    // reached the tables.
    ASSERT_TRUE(lib.WaitUntilConsumed());
    Analyzer().StopCapture();
    EXPECT_FALSE(MonitoringActive.load());
    EXPECT_FALSE(Analyzer().CaptureThreadExists());
    EXPECT_EQ(lib.openHandles, 0);
    EXPECT_EQ(Analyzer().ThreadExitCode(), 0);
    const HostTraffic h = Host("192.168.0.10");
    // Each of the three buffers adds 100 bytes up (TCP from the host) and 80 bytes down (UDP to
    // it); the ARP frame counts toward neither.
    EXPECT_EQ(h.InternetTcp.TotalUp, 300u);
    EXPECT_EQ(h.InternetUdp.TotalDown, 240u);
}

TEST_F(CaptureRunTest, FailingListClearsMonitoringActive) {
    // With adapter names failing, StartCapture must clear an already-set MonitoringActive and show
    // no message.
    FakeCaptureLibrary::Get().failNames = true;
    MonitoringActive = true;
    EXPECT_FALSE(Analyzer().StartCapture(0));
    EXPECT_FALSE(MonitoringActive.load());
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(CaptureRunTest, StopGivesUpWaitingAndTheThreadClosesTheAdapterAsItEnds) {
    FakeCaptureLibrary& lib = FakeCaptureLibrary::Get();
    lib.adapters = {{"eth0", "Ethernet", "192.168.0.2", "255.255.255.0", "192.168.0.1"}};
    ASSERT_TRUE(Analyzer().StartCapture(0));
    // Block makes the next read hang, and waiting until it is blocked ensures that StopCapture
    // meets a thread stuck inside the read.
    lib.Block();
    ASSERT_TRUE(lib.WaitUntilBlocked());

    const auto start = std::chrono::steady_clock::now();
    Analyzer().StopCapture();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1000));  // the bound was waited out
    EXPECT_EQ(lib.closes, 0);                            // the hanging read still uses the adapter
    // Statistics are written out even though the thread has not ended.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Statistics.log"));

    // Letting the hanging read return allows the old thread to finish and close its adapter.
    lib.Unblock();
    // The next start waits for the old thread, which closed its adapter on the way out.
    ASSERT_TRUE(Analyzer().StartCapture(0));
    // The single close belongs to the old thread, and the one open handle is the adapter just
    // opened.
    EXPECT_EQ(lib.closes, 1);
    EXPECT_EQ(lib.openHandles, 1);
    Analyzer().StopCapture();
    EXPECT_EQ(lib.openHandles, 0);
}

TEST_F(CaptureRunTest, DestroyingTheAnalyzerEndsAHangingThread) {
    FakeCaptureLibrary& lib = FakeCaptureLibrary::Get();
    lib.adapters = {{"eth0", "Ethernet", "192.168.0.2", "255.255.255.0", "192.168.0.1"}};
    ASSERT_TRUE(Analyzer().StartCapture(0));
    lib.Block();
    ASSERT_TRUE(lib.WaitUntilBlocked());
    Analyzer().StopCapture();
    std::thread release([&] {
        // The delay gives analyzer.reset() time to start waiting on the hanging thread before the
        // read is released.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        lib.Unblock();
    });
    analyzer.reset();  // waits for the thread, then closes everything
    // The helper is joined before the checks, so it cannot outlive the library state they read.
    release.join();
    EXPECT_EQ(lib.openHandles, 0);
    EXPECT_EQ(lib.livePackets, 0);
}

}  // namespace
}  // namespace ombrix::testing
