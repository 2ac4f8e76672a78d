// Receive indications, requests and time-outs on three threads at once, as on Linux.

#include <atomic>
#include <thread>

#include "DriverFixture.h"

namespace ombrix::driver {
namespace {

// Frames carry their sequence number in the first payload bytes.
std::vector<uint8_t> NumberedFrame(uint32_t sequence) {
    auto frame = TcpFrame(60 + sequence % 1400, 80, static_cast<uint8_t>(sequence));
    CaptureRecord::StoreLe32(frame.data() + 54, sequence);
    return frame;
}

// A read request on `handle` into `buffer`, built by hand so that threads other than the
// test's own can issue it (the fixture's Call keeps its counts in one shared list).
IoctlRequest ReadRequest(uint32_t handle, std::vector<uint8_t>& buffer, uint32_t* count,
                         Overlapped* overlapped = nullptr) {
    IoctlRequest read;
    read.code = CTL_READ;
    read.deviceHandle = handle;
    read.processTag = kProcess;
    read.output = buffer.data();
    read.outputLength = static_cast<uint32_t>(buffer.size());
    read.count = count;
    read.overlapped = overlapped;
    return read;
}

class ConcurrencyTest : public DriverTest {
protected:
    void StartTimerThread() {
        timers_ = std::thread([this] {
            while (!stop_.load()) {
                sim.AdvanceMilliseconds(1);
                sim.FireDueTimers();
                std::this_thread::yield();
            }
        });
    }
    void TearDown() override {
        stop_ = true;
        if (timers_.joinable()) timers_.join();
    }
    std::atomic<bool> stop_{false};
    std::thread timers_;
};

TEST_F(ConcurrencyTest, EveryIndicatedFrameIsReadOnceInOrderOrCountedAsDropped) {
    constexpr uint32_t kFrames = 60000;
    NdisHandle context = OpenWithBuffer(1, 1 << 16);
    Open(2);
    CallValue(CTL_SET_READ_TIMEOUT, 1, 5);
    StartTimerThread();
    std::atomic<bool> done{false};
    std::thread receiver([&] {
        for (uint32_t i = 0; i < kFrames; ++i) Indicate(context, NumberedFrame(i));
        done = true;
    });

    std::vector<uint8_t> buffer(1 << 15);
    uint32_t frames = 0;
    int64_t previous = -1;
    bool ordered = true;
    bool intact = true;
    int emptyReads = 0;
    for (;;) {
        const bool finished = done.load();
        uint32_t count = 0;
        Overlapped overlapped{1};
        IoctlRequest read = ReadRequest(1, buffer, &count, &overlapped);
        const std::size_t completedBefore = sim.CompletedCount();
        const Status status = driver.DeviceIoControl(read);
        if (status == kCompletesLater) {
            while (sim.CompletedCount() == completedBefore) std::this_thread::yield();
        } else {
            ASSERT_EQ(status, kSuccess);
        }
        CaptureRecordWalker walk(buffer.data(), count);
        CaptureRecord record;
        while (const uint8_t* frame = walk.Next(&record)) {
            const uint32_t sequence = CaptureRecord::LoadLe32(frame + 54);
            ordered = ordered && static_cast<int64_t>(sequence) > previous;
            intact = intact && record.caplen == 60 + sequence % 1400 &&
                     std::equal(frame, frame + record.caplen, NumberedFrame(sequence).begin());
            previous = sequence;
            ++frames;
        }
        // A read may also return nothing while it moves the reader to the start after a
        // wrap, so only two empty replies in a row mean the buffer is drained, and both
        // must come after the last frame went in: an empty reply from before (a read that
        // timed out) followed by a moving one would end the drain with frames left.
        emptyReads = finished && count == 0 ? emptyReads + 1 : 0;
        if (finished && emptyReads >= 2) break;
    }
    receiver.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(intact);
    EXPECT_EQ(Received(1), kFrames);
    EXPECT_EQ(frames + Dropped(1), kFrames);
    EXPECT_GT(frames, 0u);
}

TEST_F(ConcurrencyTest, ClosingWhileFramesArriveAndAReadWaits) {
    for (uint32_t round = 0; round < 50; ++round) {
        const uint32_t handle = 10 + round;
        NdisHandle context = OpenWithBuffer(handle, 4096);
        Open(1000 + round);  // keeps the driver loaded
        CallValue(CTL_SET_READ_TIMEOUT, handle, 1000000);
        std::atomic<bool> stop{false};
        std::thread receiver([&] {
            auto frame = TcpFrame(200);
            while (!stop.load()) Indicate(context, frame);
        });
        std::vector<uint8_t> buffer(64);
        Overlapped overlapped{round};
        uint32_t count = 0;
        IoctlRequest read = ReadRequest(handle, buffer, &count, &overlapped);
        const std::size_t completedBefore = sim.CompletedCount();
        if (driver.DeviceIoControl(read) == kCompletesLater) {
            EXPECT_EQ(Call(CTL_CLOSE_HANDLE, handle).status, kSuccess);
            // Either a frame or the close completed it; it completes exactly once.
            EXPECT_EQ(sim.CompletedCount(), completedBefore + 1);
        } else {
            EXPECT_EQ(Call(CTL_CLOSE_HANDLE, handle).status, kSuccess);
        }
        stop = true;
        receiver.join();
    }
    EXPECT_EQ(sim.lockedAreas, 0);
}

// Reads copy out of the ring without the driver lock; replacing the ring meanwhile must
// wait for the copy, so every record read is whole (ASan would see a freed ring).
TEST_F(ConcurrencyTest, ReadsStayIntactWhileTheRingIsReplacedUnderThem) {
    NdisHandle context = OpenWithBuffer(1, 1 << 16);
    Open(2);
    CallValue(CTL_SET_READ_TIMEOUT, 1, -1);  // an empty ring answers at once
    std::atomic<bool> stop{false};
    std::thread receiver([&] {
        for (uint32_t i = 0; !stop.load(); ++i) Indicate(context, NumberedFrame(i));
    });
    std::atomic<uint64_t> frames{0};
    std::atomic<bool> intact{true};
    std::thread reader([&] {
        std::vector<uint8_t> buffer(1 << 17);  // larger than any ring: one span per read
        while (!stop.load()) {
            uint32_t count = 0;
            IoctlRequest read = ReadRequest(1, buffer, &count);
            if (driver.DeviceIoControl(read) != kSuccess) continue;
            CaptureRecordWalker walk(buffer.data(), count);
            CaptureRecord record;
            while (const uint8_t* frame = walk.Next(&record)) {
                const uint32_t sequence = CaptureRecord::LoadLe32(frame + 54);
                if (record.caplen != 60 + sequence % 1400 ||
                    !std::equal(frame, frame + record.caplen, NumberedFrame(sequence).begin())) {
                    intact = false;
                }
                ++frames;
            }
        }
    });
    const uint32_t sizes[] = {1 << 16, 1 << 14, 3 << 15, 8192};
    // At least 400 replacements, and on until reads have seen a good many frames between
    // them (bounded, should the reader never get a frame).
    for (int round = 0; round < 400 || (frames.load() < 5000 && round < 200000); ++round) {
        if (CallValue(CTL_SET_BUFFER, 1, sizes[round % 4]).status != kSuccess) {
            ADD_FAILURE() << "setting the buffer failed in round " << round;
            break;
        }
        std::this_thread::yield();
    }
    stop = true;
    receiver.join();
    reader.join();
    EXPECT_TRUE(intact.load());
    EXPECT_GT(frames.load(), 0u);
}

// The ring of one instance being replaced must not disturb a read of another instance
// that copies meanwhile: that read still gives its span back, and the next reads work.
TEST_F(ConcurrencyTest, ReplacingAnotherInstancesRingLeavesAReadIntact) {
    NdisHandle context = OpenWithBuffer(1, 1 << 16);
    Open(2);
    CallValue(CTL_SET_READ_TIMEOUT, 1, -1);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> indicated{0};
    std::thread receiver([&] {
        while (!stop.load()) Indicate(context, NumberedFrame(indicated++));
    });
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> refused{0};
    std::atomic<bool> ordered{true};
    std::thread reader([&] {
        std::vector<uint8_t> buffer(1 << 17);
        int64_t previous = -1;
        while (!stop.load()) {
            uint32_t count = 0;  // the fixture's Call is for the test's own thread
            IoctlRequest read = ReadRequest(1, buffer, &count);
            if (driver.DeviceIoControl(read) != kSuccess) {
                ++refused;
                continue;
            }
            ++reads;
            CaptureRecordWalker walk(buffer.data(), count);
            CaptureRecord record;
            while (const uint8_t* frame = walk.Next(&record)) {
                const int64_t sequence = CaptureRecord::LoadLe32(frame + 54);
                if (sequence <= previous) ordered = false;  // a frame handed out twice
                previous = sequence;
            }
        }
    });
    for (int round = 0; round < 2000 || (reads.load() < 2000 && round < 100000); ++round) {
        CallValue(CTL_SET_BUFFER, 2, round % 2 ? 4096u : 8192u);
        std::this_thread::yield();
    }
    stop = true;
    receiver.join();
    reader.join();
    EXPECT_EQ(refused.load(), 0u);
    EXPECT_TRUE(ordered.load());
    // Still readable: drain, then one more frame comes back as one record. A read may come
    // back empty when it only moves the read position past the end of the ring, so the
    // drain ends at two empty reads in a row and the last frame may need a second read.
    std::vector<uint8_t> buffer(1 << 17);
    for (int empty = 0, i = 0; empty < 2 && i < 100; ++i) {
        const Reply drained = Read(1, buffer);
        ASSERT_EQ(drained.status, kSuccess);
        empty = drained.count == 0 ? empty + 1 : 0;
    }
    Indicate(context, NumberedFrame(5));
    std::size_t records = 0;
    for (int i = 0; i < 3 && records == 0; ++i) {
        const Reply reply = Read(1, buffer);
        ASSERT_EQ(reply.status, kSuccess);
        records += Records(buffer, reply.count).size();
    }
    EXPECT_EQ(records, 1u);
}

}  // namespace
}  // namespace ombrix::driver
