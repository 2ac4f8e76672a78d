// A pcap file replayed through the driver and the capture library: every frame arrives
// once, in order, unchanged, and nothing is dropped however slowly the reader reads.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "FrameBuilder.h"
#include "PcapFile.h"
#include "TempDir.h"
#include "common/CaptureRecord.h"
#include "vmpfei/VmPFEi.h"

namespace ombrix::testing {
namespace {

using namespace std::chrono_literals;

std::vector<PcapFrame> NumberedFrames(uint32_t count) {
    std::vector<PcapFrame> frames;
    for (uint32_t i = 0; i < count; ++i) {
        Bytes frame = frames::Udp("192.168.0.10", 5000, "192.168.0.20", 6000, 18 + (i * 37) % 1400);
        CaptureRecord::StoreLe32(frame.data() + 42, i);
        // Every 7th frame is stored cut to 40 bytes, as a capture with a short snap length.
        frames.push_back({frame, i % 7 == 3 ? 40u : static_cast<uint32_t>(frame.size())});
    }
    return frames;
}

class ReplayTest : public ::testing::Test {
protected:
    void TearDown() override { vmpfei::PacketUseLiveCapture(); }
    TempDir dir;
};

TEST_F(ReplayTest, EveryFrameArrivesOnceInOrderWithoutDrops) {
    constexpr uint32_t kFrames = 20000;
    const auto frames = NumberedFrames(kFrames);
    const std::string path = dir.File("replay.pcap");
    ASSERT_TRUE(WritePcap(path, frames));
    ASSERT_EQ(vmpfei::PacketSetReplayFile(path.c_str(), false), 1);

    char names[256];
    uint32_t size = sizeof names;
    ASSERT_EQ(vmpfei::PacketGetAdapterNames(names, &size), 1);
    EXPECT_STREQ(names, vmpfei::kReplayAdapterName);
    EXPECT_EQ(names[std::strlen(names) + 1], '\0');

    vmpfei::ADAPTER* adapter = vmpfei::PacketOpenAdapter(vmpfei::kReplayAdapterName);
    ASSERT_NE(adapter, nullptr) << vmpfei::PacketGetLastError();
    ASSERT_TRUE(vmpfei::PacketSetBuff(adapter, 64 * 1024));  // small: the replay must wait
    EXPECT_TRUE(vmpfei::PacketSetHwFilter(adapter, vmpfei::NDIS_PACKET_TYPE_PROMISCUOUS));
    EXPECT_TRUE(vmpfei::PacketSetReadTimeout(adapter, 100));
    vmpfei::PACKET* packet = vmpfei::PacketAllocatePacket();
    std::vector<uint8_t> buffer(32 * 1024);
    vmpfei::PacketInitPacket(packet, buffer.data(), static_cast<uint32_t>(buffer.size()));

    uint32_t next = 0;
    bool intact = true;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool done = vmpfei::PacketReplayDone(adapter);
        ASSERT_NE(vmpfei::PacketReceivePacket(adapter, packet, true) & 0xFF, 0u);
        CaptureRecordWalker walk(buffer.data(), packet->ulBytesReceived);
        CaptureRecord record;
        while (const uint8_t* frame = walk.Next(&record)) {
            ASSERT_LT(next, kFrames);
            const PcapFrame& expected = frames[next];
            const bool same = record.caplen == expected.caplen &&
                              record.datalen == expected.bytes.size() &&
                              std::equal(frame, frame + record.caplen, expected.bytes.begin());
            if (!same && intact) {
                ADD_FAILURE() << "frame " << next << " differs: caplen " << record.caplen << " want "
                              << expected.caplen << ", datalen " << record.datalen << " want "
                              << expected.bytes.size() << ", number "
                              << CaptureRecord::LoadLe32(frame + 42);
            }
            intact = intact && same;
            ++next;
        }
        if (done && packet->ulBytesReceived == 0 && vmpfei::PacketReplayDone(adapter)) break;
        if (next % 1000 == 0) std::this_thread::sleep_for(1ms);  // a slow reader now and then
    }
    EXPECT_EQ(next, kFrames);
    EXPECT_TRUE(intact);
    vmpfei::CaptureStats stats;
    ASSERT_EQ(vmpfei::PacketGetStats(adapter, &stats), 1);
    EXPECT_EQ(stats.received, kFrames);
    EXPECT_EQ(stats.dropped, 0u);
    EXPECT_EQ(stats.kernelDropped, 0u);
    vmpfei::PacketFreePacket(packet);
    vmpfei::PacketCloseAdapter(adapter);
}

// Records whose wire length is above the whole buffer, with a few bytes captured, are
// stored like any other record: the replay hands the file to the driver without waiting
// for a read per record, one read takes them all, and their lengths come out as stored.
TEST_F(ReplayTest, HugeWireLengthsCostAReadLikeAnyRecord) {
    constexpr uint32_t kFrames = 300;
    constexpr uint32_t kBuffer = 512 * 1024;
    std::vector<PcapFrame> frames;
    for (uint32_t i = 0; i < kFrames; ++i) {
        Bytes frame = frames::Udp("192.168.0.10", 5000, "192.168.0.20", 6000, 18);
        CaptureRecord::StoreLe32(frame.data() + 42, i);
        const uint32_t wire[] = {0, kBuffer + 1, 0xFFFFFFFFu, 600 * 1024};
        frames.push_back({frame, static_cast<uint32_t>(frame.size()), wire[i % 4]});
    }
    const std::string path = dir.File("huge.pcap");
    ASSERT_TRUE(WritePcap(path, frames));
    ASSERT_EQ(vmpfei::PacketSetReplayFile(path.c_str(), false), 1);
    vmpfei::ADAPTER* adapter = vmpfei::PacketOpenAdapter(vmpfei::kReplayAdapterName);
    ASSERT_NE(adapter, nullptr) << vmpfei::PacketGetLastError();
    ASSERT_TRUE(vmpfei::PacketSetBuff(adapter, kBuffer));
    EXPECT_TRUE(vmpfei::PacketSetHwFilter(adapter, vmpfei::NDIS_PACKET_TYPE_PROMISCUOUS));
    EXPECT_TRUE(vmpfei::PacketSetReadTimeout(adapter, 100));
    // The whole file fits the buffer: the driver receives every record with no one reading.
    const auto received = [&] {
        vmpfei::CaptureStats stats{};
        EXPECT_EQ(vmpfei::PacketGetStats(adapter, &stats), 1);
        return stats.received;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received() < kFrames && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(received(), kFrames);

    vmpfei::PACKET* packet = vmpfei::PacketAllocatePacket();
    std::vector<uint8_t> buffer(kBuffer);
    vmpfei::PacketInitPacket(packet, buffer.data(), static_cast<uint32_t>(buffer.size()));
    uint32_t next = 0;
    int reads = 0;
    while (next < kFrames && std::chrono::steady_clock::now() < deadline) {
        ASSERT_NE(vmpfei::PacketReceivePacket(adapter, packet, true) & 0xFF, 0u);
        ++reads;
        CaptureRecordWalker walk(buffer.data(), packet->ulBytesReceived);
        CaptureRecord record;
        while (const uint8_t* frame = walk.Next(&record)) {
            ASSERT_LT(next, kFrames);
            const PcapFrame& expected = frames[next];
            EXPECT_EQ(record.caplen, expected.caplen) << next;
            EXPECT_EQ(record.datalen, expected.wirelen ? expected.wirelen : expected.bytes.size()) << next;
            EXPECT_EQ(CaptureRecord::LoadLe32(frame + 42), next);
            ++next;
        }
    }
    EXPECT_EQ(next, kFrames);
    EXPECT_LE(reads, 2);  // one record a read before: 225 reads for the 225 huge ones
    vmpfei::CaptureStats stats;
    ASSERT_EQ(vmpfei::PacketGetStats(adapter, &stats), 1);
    EXPECT_EQ(stats.received, kFrames);
    EXPECT_EQ(stats.dropped, 0u);
    vmpfei::PacketFreePacket(packet);
    vmpfei::PacketCloseAdapter(adapter);
}

TEST_F(ReplayTest, TheReplayAdapterHasADocumentationAddressAndADescription) {
    const std::string path = dir.File("one.pcap");
    ASSERT_TRUE(WritePcap(path, NumberedFrames(1)));
    ASSERT_EQ(vmpfei::PacketSetReplayFile(path.c_str(), false), 1);
    char descriptions[512];
    uint32_t size = sizeof descriptions;
    ASSERT_EQ(vmpfei::PacketGetDriverDescNames(descriptions, &size), 1);
    EXPECT_NE(std::string(descriptions).find(path), std::string::npos);
    uint8_t record[vmpfei::kNetInfoRecordSize] = {};
    int count = 1;
    ASSERT_EQ(vmpfei::PacketGetNetInfoEx(vmpfei::kReplayAdapterName, record, &count), 1);
    EXPECT_EQ(record[4], 192);
    EXPECT_EQ(record[7], 1);
    EXPECT_EQ(record[20], 255);
    // A list that does not fit says how much room it needs.
    size = 3;
    EXPECT_EQ(vmpfei::PacketGetAdapterNames(descriptions, &size), 0);
    EXPECT_EQ(size, std::strlen(vmpfei::kReplayAdapterName) + 2);
}

TEST_F(ReplayTest, AMissingFileOrAnUnknownAdapterIsRefused) {
    EXPECT_EQ(vmpfei::PacketSetReplayFile(dir.File("none.pcap").c_str(), false), 0);
    const std::string path = dir.File("one.pcap");
    ASSERT_TRUE(WritePcap(path, NumberedFrames(1)));
    ASSERT_EQ(vmpfei::PacketSetReplayFile(path.c_str(), false), 1);
    EXPECT_EQ(vmpfei::PacketOpenAdapter("eth0"), nullptr);
    EXPECT_STRNE(vmpfei::PacketGetLastError(), "");
}

TEST_F(ReplayTest, APacedReplayTakesAsLongAsTheFileSays) {
    const std::string path = dir.File("paced.pcap");
    ASSERT_TRUE(WritePcap(path, NumberedFrames(5), 60000));  // 240 ms from first to last
    ASSERT_EQ(vmpfei::PacketSetReplayFile(path.c_str(), true), 1);
    vmpfei::ADAPTER* adapter = vmpfei::PacketOpenAdapter(vmpfei::kReplayAdapterName);
    ASSERT_NE(adapter, nullptr);
    ASSERT_TRUE(vmpfei::PacketSetBuff(adapter, 64 * 1024));
    ASSERT_TRUE(vmpfei::PacketSetReadTimeout(adapter, 50));
    vmpfei::PACKET* packet = vmpfei::PacketAllocatePacket();
    std::vector<uint8_t> buffer(64 * 1024);
    vmpfei::PacketInitPacket(packet, buffer.data(), static_cast<uint32_t>(buffer.size()));
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    std::vector<int64_t> stampsUs;  // the records' own time stamps
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (arrivals.size() < 5 && std::chrono::steady_clock::now() < deadline) {
        vmpfei::PacketReceivePacket(adapter, packet, true);
        CaptureRecordWalker walk(buffer.data(), packet->ulBytesReceived);
        CaptureRecord record;
        while (walk.Next(&record)) {
            arrivals.push_back(std::chrono::steady_clock::now());
            stampsUs.push_back(int64_t{record.seconds} * 1000000 + record.microseconds);
        }
    }
    ASSERT_EQ(arrivals.size(), 5u);
    EXPECT_GE(arrivals.back() - arrivals.front(), 200ms);
    // Frames are stamped once per burst of frames handed over together: a paced frame
    // starts a burst of its own, so the stamps are as far apart as the file's.
    EXPECT_GE(stampsUs.back() - stampsUs.front(), 200000);
    vmpfei::PacketFreePacket(packet);
    vmpfei::PacketCloseAdapter(adapter);
}

// Writes the bytes of a pcap file into a named pipe, then keeps its end open and quiet
// until released (or for 20 s at most, so that a replay that waits for the writer to
// close cannot hang the test).
class QuietPipeWriter {
public:
    QuietPipeWriter(const std::string& fifo, const std::string& pcapFile)
        : thread_([this, fifo, pcapFile] { Write(fifo, pcapFile); }) {}
    ~QuietPipeWriter() {
        Release();
        thread_.join();
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        wake_.notify_all();
    }

private:
    void Write(const std::string& fifo, const std::string& pcapFile) {
        std::ifstream in(pcapFile, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        const int fd = open(fifo.c_str(), O_WRONLY);  // waits for the replay to open it
        if (fd < 0) return;
        for (std::size_t at = 0; at < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<std::size_t>(n);
        }
        std::unique_lock lock(mutex_);
        wake_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
        close(fd);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
    std::thread thread_;
};

// A pipe whose writer sent frames and then went quiet without closing: the frames sent are
// replayed (not held back until more come), and closing the adapter does not wait for the
// writer.
TEST_F(ReplayTest, AQuietPipeReplaysWhatItSentAndClosesWithoutWaitingForItsWriter) {
    constexpr uint32_t kFrames = 50;
    const std::string file = dir.File("frames.pcap");
    ASSERT_TRUE(WritePcap(file, NumberedFrames(kFrames)));
    const std::string fifo = dir.File("quiet.pcap");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    QuietPipeWriter writer(fifo, file);
    ASSERT_EQ(vmpfei::PacketSetReplayFile(fifo.c_str(), false), 1);
    vmpfei::ADAPTER* adapter = vmpfei::PacketOpenAdapter(vmpfei::kReplayAdapterName);
    ASSERT_NE(adapter, nullptr) << vmpfei::PacketGetLastError();
    ASSERT_TRUE(vmpfei::PacketSetBuff(adapter, 1024 * 1024));
    EXPECT_TRUE(vmpfei::PacketSetHwFilter(adapter, vmpfei::NDIS_PACKET_TYPE_PROMISCUOUS));
    const auto received = [&] {
        vmpfei::CaptureStats stats{};
        EXPECT_EQ(vmpfei::PacketGetStats(adapter, &stats), 1);
        return stats.received;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (received() < kFrames && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(received(), kFrames);
    EXPECT_FALSE(vmpfei::PacketReplayDone(adapter));  // the writer may still send more

    const auto closing = std::chrono::steady_clock::now();
    vmpfei::PacketCloseAdapter(adapter);
    EXPECT_LT(std::chrono::steady_clock::now() - closing, 5s);  // the bound is 2 s; a margin
}

}  // namespace
}  // namespace ombrix::testing
