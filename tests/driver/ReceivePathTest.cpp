// Receive path: filter, statistics mode, ring buffer, reads, direct delivery, time base.

#include "DriverFixture.h"

namespace ombrix::driver {
namespace {

// Tests the receive side: how indicated frames pass the filter, are stored in the handle's ring
// buffer or go straight to a waiting read, and how reads, timers, statistics mode and the time
// shift shape what the caller gets. Each record is an 18-byte header followed by the captured
// bytes, padded to a multiple of four, so a 60-byte frame takes 80 ring bytes. ReceiveTest opens
// handle 2 in SetUp, so handle 1 can close without unloading the driver. StartRead's buffer, count
// and key must outlive the call, because a waiting read completes later. The ring tests build
// exact writer and reader positions with STORE_SEEDS.
class ReceiveTest : public DriverTest {
protected:
    void SetUp() override {
        DriverTest::SetUp();
        Open(2);  // a second handle keeps the driver loaded whatever handle 1 does
    }
    // A read that waits: its buffer, count and overlapped record stay put.
    struct WaitingRead {
        std::vector<uint8_t> buffer;
        uint32_t count = kNoCount;
        Overlapped overlapped;
    };
    Status StartRead(uint32_t handle, WaitingRead& read, uint32_t size, uint32_t key) {
        // Filled with 0xEE, so bytes the driver never wrote stand out.
        read.buffer.assign(size, 0xEE);
        read.overlapped.key = key;
        IoctlRequest request;
        request.code = CTL_READ;
        request.deviceHandle = handle;
        request.processTag = process;
        request.output = read.buffer.data();
        request.outputLength = size;
        request.count = &read.count;
        request.overlapped = &read.overlapped;
        return driver.DeviceIoControl(request);
    }
};

TEST_F(ReceiveTest, A60ByteFrameIsA78ByteRecordTaking80Bytes) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    const auto frame = TcpFrame(60);
    EXPECT_EQ(Indicate(context, frame), kSuccess);
    EXPECT_EQ(Indicate(context, frame), kSuccess);
    std::vector<uint8_t> buffer(4096);
    const Reply r = Read(1, buffer);
    ASSERT_EQ(r.status, kSuccess);
    // 60 + 18 = 78, padded to 80, for each of two records.
    EXPECT_EQ(r.count, 160u);
    const auto records = Records(buffer, r.count);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].caplen, 60u);
    EXPECT_EQ(records[0].datalen, 60u);
    EXPECT_EQ(records[0].hdrlen, 18u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin() + 18));
    EXPECT_EQ(Received(1), 2u);
    EXPECT_EQ(Dropped(1), 0u);
}

TEST_F(ReceiveTest, WithoutBufferNothingIsStoredButAWaitingReadGetsTheFrame) {
    ASSERT_EQ(Open(1).status, kSuccess);
    NdisHandle context = sim.OpenContexts("0001").back();
    // With no ring the frame is refused, yet it is not counted as dropped.
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kNotAccepted);
    EXPECT_EQ(Dropped(1), 0u);
    WaitingRead read;
    ASSERT_EQ(StartRead(1, read, 256, 5), kCompletesLater);
    EXPECT_EQ(Indicate(context, TcpFrame(100)), kSuccess);
    // 100 + 18 header bytes.
    EXPECT_EQ(read.count, 118u);
    EXPECT_EQ(read.overlapped.bytes, 118u);
    EXPECT_EQ(sim.completedKeys, std::vector<uint32_t>{5});
    EXPECT_TRUE(sim.ActiveTimers().empty());
    EXPECT_EQ(sim.lockedAreas, 0);
}

struct StatisticsCase {
    uint32_t frameSize;
    uint64_t bytes;
};

class StatisticsMode : public ReceiveTest, public ::testing::WithParamInterface<StatisticsCase> {};

TEST_P(StatisticsMode, CountsFramesAndPaddedBytesAndReportsThemAtTheTimeOut) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    ASSERT_EQ(CallValue(CTL_SET_MODE, 1, 1).status, kSuccess);
    std::vector<uint8_t> frame(GetParam().frameSize, 0);
    // In statistics mode frames are counted but never accepted.
    EXPECT_EQ(Indicate(context, frame), kNotAccepted);
    WaitingRead read;
    ASSERT_EQ(StartRead(1, read, 40, 1), kCompletesLater);
    EXPECT_EQ(Indicate(context, frame), kNotAccepted);  // frames never complete the read
    sim.AdvanceMilliseconds(1000);
    // The 1000 ms report timer completes the waiting read.
    ASSERT_EQ(sim.FireDueTimers(), 1);
    ASSERT_EQ(read.count, kStatisticsRecordSize);
    const CaptureRecord header = CaptureRecord::Read(read.buffer.data());
    // The body is two 8-byte counters: frames at offset 18 and bytes at offset 26, read in host
    // byte order.
    EXPECT_EQ(header.caplen, 16u);
    EXPECT_EQ(header.datalen, 16u);
    uint64_t frames = 0;
    uint64_t bytes = 0;
    std::memcpy(&frames, read.buffer.data() + 18, 8);
    std::memcpy(&bytes, read.buffer.data() + 26, 8);
    EXPECT_EQ(frames, 2u);
    EXPECT_EQ(bytes, 2 * GetParam().bytes);
    // The counters start again after each report.
    ASSERT_EQ(StartRead(1, read, 40, 2), kCompletesLater);
    sim.AdvanceMilliseconds(1000);
    sim.FireDueTimers();
    std::memcpy(&frames, read.buffer.data() + 18, 8);
    EXPECT_EQ(frames, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, StatisticsMode,
                         ::testing::Values(StatisticsCase{40, 72}, StatisticsCase{60, 72},
                                           StatisticsCase{61, 73}, StatisticsCase{1514, 1526}));

TEST_F(ReceiveTest, StatisticsReadNeedsRoomForTheRecord) {
    OpenWithBuffer(1, 4096);
    ASSERT_EQ(CallValue(CTL_SET_MODE, 1, 1).status, kSuccess);
    // One byte short of the statistics record: 18 header bytes plus 16 counter bytes.
    std::vector<uint8_t> buffer(33);
    const Reply r = Read(1, buffer);
    EXPECT_EQ(r.status, kFailure);
    EXPECT_EQ(r.count, 0u);
}

TEST_F(ReceiveTest, ReadTimeouts) {
    OpenWithBuffer(1, 4096);
    std::vector<uint8_t> buffer(256);
    // -1 never waits: an empty ring gives success with count 0.
    CallValue(CTL_SET_READ_TIMEOUT, 1, -1);
    Reply r = Read(1, buffer);
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_EQ(r.count, 0u);

    CallValue(CTL_SET_READ_TIMEOUT, 1, 500);
    WaitingRead read;
    ASSERT_EQ(StartRead(1, read, 256, 3), kCompletesLater);
    sim.AdvanceMilliseconds(499);
    // The timer fires only once the full 500 ms has passed.
    EXPECT_EQ(sim.FireDueTimers(), 0);
    EXPECT_EQ(read.count, kNoCount);
    sim.AdvanceMilliseconds(1);
    EXPECT_EQ(sim.FireDueTimers(), 1);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(sim.completedKeys, std::vector<uint32_t>{3});

    // A time-out of 0 still waits, for a time-out of zero length.
    CallValue(CTL_SET_READ_TIMEOUT, 1, 0);
    ASSERT_EQ(StartRead(1, read, 256, 4), kCompletesLater);
    // A time-out of 0 is due at once, without advancing the clock.
    EXPECT_EQ(sim.FireDueTimers(), 1);
    EXPECT_EQ(read.count, 0u);
    EXPECT_EQ(sim.lockedAreas, 0);
}

TEST_F(ReceiveTest, OneReadWaitsAtATimeAndAWaitNeedsAnOverlappedRecord) {
    OpenWithBuffer(1, 4096);
    CallValue(CTL_SET_READ_TIMEOUT, 1, 500);
    std::vector<uint8_t> buffer(256);
    // A read that would wait needs an overlapped record, so without one it fails.
    EXPECT_EQ(Read(1, buffer).status, kFailure);  // no overlapped record
    WaitingRead first;
    WaitingRead second;
    ASSERT_EQ(StartRead(1, first, 256, 1), kCompletesLater);
    // A second waiting read is refused and its count is set to 0.
    EXPECT_EQ(StartRead(1, second, 256, 2), kFailure);
    EXPECT_EQ(second.count, 0u);
    sim.AdvanceMilliseconds(500);
    EXPECT_EQ(sim.FireDueTimers(), 1);  // before `first` goes away
    EXPECT_EQ(first.count, 0u);
}

TEST_F(ReceiveTest, AWaitingReadReceivesExactlyOneFrameDirectly) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    CallValue(CTL_SET_READ_TIMEOUT, 1, 500);
    WaitingRead read;
    ASSERT_EQ(StartRead(1, read, 4096, 8), kCompletesLater);
    const auto frame = TcpFrame(300);
    EXPECT_EQ(Indicate(context, frame), kSuccess);
    // The waiting read is already complete, so this frame goes into the ring as an 80-byte record.
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kSuccess);  // into the ring
    ASSERT_EQ(read.count, 318u);
    const auto records = Records(read.buffer, read.count);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].caplen, 300u);
    EXPECT_EQ(records[0].datalen, 300u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), read.buffer.begin() + 18));
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(Read(1, buffer).count, 80u);
}

TEST_F(ReceiveTest, DirectDeliveryIntoASmallReadCutsTheFrame) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    WaitingRead read;
    ASSERT_EQ(StartRead(1, read, 40, 8), kCompletesLater);
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kSuccess);
    // The read holds 40 bytes: 18 header bytes and 22 frame bytes.
    EXPECT_EQ(read.count, 40u);
    const CaptureRecord header = CaptureRecord::Read(read.buffer.data());
    EXPECT_EQ(header.caplen, 22u);   // 14 header bytes and 8 transferred
    EXPECT_EQ(header.datalen, 60u);  // P + header bytes copied
}

TEST_F(ReceiveTest, DirectDeliveryWithAPendingTransferCompletesOnceWithItsHeader) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    sim.transfer = {true, kSuccess};
    sim.runDeferredOnYield = false;
    WaitingRead read;
    ASSERT_EQ(StartRead(1, read, 512, 8), kCompletesLater);
    ASSERT_EQ(Indicate(context, TcpFrame(100)), kSuccess);
    // The transfer pends, so the read stays incomplete until RunDeferred completes it.
    EXPECT_EQ(read.count, kNoCount);
    EXPECT_EQ(sim.RunDeferred(), 1);
    EXPECT_EQ(read.count, 118u);
    EXPECT_EQ(CaptureRecord::Read(read.buffer.data()).caplen, 100u);
    EXPECT_EQ(sim.completedKeys, std::vector<uint32_t>{8});
    EXPECT_EQ(sim.lockedAreas, 0);
}

TEST_F(ReceiveTest, APendingTransferIntoTheRingDropsTheFrameAndReturnsItsDescriptors) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    sim.transfer = {true, kSuccess};
    for (int i = 0; i < 40; ++i) EXPECT_EQ(Indicate(context, TcpFrame(60)), kNotAccepted);
    // The pending transfers drop their frames: the first 32 take all descriptors and the last 8
    // find none.
    EXPECT_EQ(Dropped(1), 40u);  // 32 descriptors pending, then none left
    // The 32 completions return the descriptors, so the next frame is stored again.
    EXPECT_EQ(sim.RunDeferred(), 32);
    sim.transfer = {false, kSuccess};
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kSuccess);
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(Read(1, buffer).count, 80u);
}

// Ring states built from frames of one size: the reply of a read of N bytes.
struct ReadCase {
    const char* name;
    // Three 60-byte records take 240 ring bytes.
    uint32_t frames;  // 60-byte frames stored (80 bytes each)
    uint32_t readSize;
    uint32_t count;
};

class ReadCopies : public ReceiveTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadCopies, TakeAllOrWholeRecordsOnly) {
    const ReadCase& c = GetParam();
    NdisHandle context = OpenWithBuffer(1, 4096);
    for (uint32_t i = 0; i < c.frames; ++i) Indicate(context, TcpFrame(60));
    std::vector<uint8_t> buffer(c.readSize);
    const Reply r = Read(1, buffer);
    ASSERT_EQ(r.status, kSuccess);
    EXPECT_EQ(r.count, c.count);
    EXPECT_LE(r.count, c.readSize);
    EXPECT_EQ(Records(buffer, r.count).size(), c.count / 80);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ReadCopies,
    ::testing::Values(ReadCase{"AllFit", 3, 241, 240}, ReadCase{"ExactlyAllIsNotBelow", 3, 240, 240},
                      ReadCase{"TwoOfThree", 3, 239, 160}, ReadCase{"OddSizeHasNoRoomForAlignment", 3, 78, 0},
                      ReadCase{"OneRecordAligned", 3, 80, 80}, ReadCase{"OddSizeKeepsAlignment", 3, 161, 160},
                      ReadCase{"OddSizeJustShort", 3, 159, 80}, ReadCase{"TooSmallForAny", 3, 60, 0}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ReceiveTest, DropsWhenTheEndIsReachedAndHeadIsNotAboveNeed) {
    // A 200-byte ring holds two 80-byte records, 0 to 160.
    NdisHandle context = OpenWithBuffer(1, 200);
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kSuccess);
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kSuccess);
    // 160 + 78 reaches 200 and head 0 is not above 78.
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kNotAccepted);
    EXPECT_EQ(Dropped(1), 1u);
    // Empty, but a record of 118 bytes reaches the end of a 118-byte buffer.
    NdisHandle exact = OpenWithBuffer(3, 118);
    EXPECT_EQ(Indicate(exact, TcpFrame(100)), kNotAccepted);
    EXPECT_EQ(Dropped(3), 1u);
}

// Stores frames of 60 bytes (80 in the ring) with the given seeds.
#define STORE_SEEDS(context, from, to)                                        \
    for (uint8_t seed = (from); seed <= (to); ++seed)                          \
        ASSERT_EQ(Indicate(context, TcpFrame(60, 80, seed)), kSuccess) << int(seed)

TEST_F(ReceiveTest, WrapWhileEmptyNearTheEndGivesAnEmptyReadThenTheRecord) {
    // 392 bytes: four records fill 0 to 320, and 320 + 78 = 398 passes the end.
    NdisHandle context = OpenWithBuffer(1, 392);
    std::vector<uint8_t> buffer(4096);
    STORE_SEEDS(context, 0, 3);                                   // 0..320
    EXPECT_EQ(Read(1, buffer).count, 320u);                       // head = tail = 320
    EXPECT_EQ(Indicate(context, TcpFrame(60, 80, 9)), kSuccess);  // 320 + 78 >= 392: wrap
    Reply r = Read(1, buffer);
    EXPECT_EQ(r.status, kSuccess);
    // The first read after the wrap returns nothing; the next one reads from 0.
    EXPECT_EQ(r.count, 0u);
    r = Read(1, buffer);
    EXPECT_EQ(r.count, 80u);
    EXPECT_EQ(buffer[18 + 59], TcpFrame(60, 80, 9)[59]);
}

// Regression: a record that ended exactly at the reader made the full buffer look empty,
// and the next frames overwrote what was not read yet.
TEST_F(ReceiveTest, TheWriterNeverEndsAtTheReader) {
    // 400 bytes hold exactly five 80-byte records.
    NdisHandle context = OpenWithBuffer(1, 400);
    std::vector<uint8_t> two(160);
    STORE_SEEDS(context, 0, 3);                // 0..320
    EXPECT_EQ(Read(1, two).count, 160u);       // head 160
    STORE_SEEDS(context, 4, 5);                // 320..400, then wraps: 0..80
    // 80 + 78 stays below 160, but the record takes 80 bytes and would end at head.
    EXPECT_EQ(Indicate(context, TcpFrame(60, 80, 6)), kNotAccepted);
    EXPECT_EQ(Dropped(1), 1u);
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(Read(1, buffer).count, 240u);    // seeds 2, 3, 4
    EXPECT_EQ(buffer[18 + 59], TcpFrame(60, 80, 2)[59]);
    EXPECT_EQ(Read(1, buffer).count, 80u);     // seed 5
    EXPECT_EQ(buffer[18 + 59], TcpFrame(60, 80, 5)[59]);
}

// Regression: a frame reaching the end while the writer had already wrapped went back to
// 0 again, overwriting records that were not read yet.
TEST_F(ReceiveTest, AWrappedWriterDoesNotWrapAgainOverUnreadRecords) {
    NdisHandle context = OpenWithBuffer(1, 400);
    std::vector<uint8_t> four(320);
    STORE_SEEDS(context, 0, 4);                // 0..400
    EXPECT_EQ(Read(1, four).count, 320u);      // head 320
    STORE_SEEDS(context, 5, 6);                // wrapped: 0..160
    // 160 + 268 reaches the end and head 320 is above 268: the old driver wrapped here.
    EXPECT_EQ(Indicate(context, TcpFrame(250, 80, 7)), kNotAccepted);
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(Read(1, buffer).count, 80u);     // seed 4
    EXPECT_EQ(buffer[18 + 59], TcpFrame(60, 80, 4)[59]);
    EXPECT_EQ(Read(1, buffer).count, 160u);    // seeds 5 and 6, intact
    EXPECT_EQ(buffer[18 + 59], TcpFrame(60, 80, 5)[59]);
    EXPECT_EQ(buffer[80 + 18 + 59], TcpFrame(60, 80, 6)[59]);
}

// Regression: a read that walked records across the wrap left the old end of the data in
// place; a later wrap from an empty buffer then handed out those stale records again.
TEST_F(ReceiveTest, AReadAcrossTheWrapLeavesNoStaleEnd) {
    NdisHandle context = OpenWithBuffer(1, 400);
    std::vector<uint8_t> buffer(4096);
    std::vector<uint8_t> four(320);
    std::vector<uint8_t> one(80);
    STORE_SEEDS(context, 0, 4);                // 0..400
    EXPECT_EQ(Read(1, four).count, 320u);      // head 320
    STORE_SEEDS(context, 5, 7);                // wrapped: 0..240
    EXPECT_EQ(Read(1, one).count, 80u);        // 320..400, then head goes to 0
    // The ring is now empty with head and tail at 240.
    EXPECT_EQ(Read(1, buffer).count, 240u);    // head = tail = 240
    EXPECT_EQ(Indicate(context, TcpFrame(150, 80, 8)), kSuccess);  // 240 + 168 >= 400: wrap
    EXPECT_EQ(Read(1, buffer).count, 0u);
    const Reply r = Read(1, buffer);
    // 150 + 18 = 168, already a multiple of four.
    ASSERT_EQ(r.count, 168u);
    EXPECT_EQ(CaptureRecord::Read(buffer.data()).caplen, 150u);
}

TEST_F(ReceiveTest, EventIsSignalledOnStoreAndResetByAnEmptyingRead) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    CallValue(CTL_SET_EVENT, 1, 0x77u);
    Indicate(context, TcpFrame(60));
    // The value given with CTL_SET_EVENT is signalled when a record is stored.
    EXPECT_EQ(sim.signalledEvents, std::vector<uint32_t>{0x77});
    std::vector<uint8_t> buffer(4096);
    Read(1, buffer);
    // A read that empties the ring resets the same event.
    EXPECT_EQ(sim.resetEvents, std::vector<uint32_t>{0x77});
}

TEST_F(ReceiveTest, TimestampsFollowTheLocalClockAndTheShift) {
    // 2024-01-01 12:00:00.250 local is 1704110400 s, 250000 us on the record's clock.
    sim.SetLocalDateAndTime(16071, 12 * 3600 * 1000 + 250);
    NdisHandle context = OpenWithBuffer(1, 4096);
    std::vector<uint8_t> buffer(4096);
    Indicate(context, TcpFrame(60));
    Read(1, buffer);
    CaptureRecord first = CaptureRecord::Read(buffer.data());
    EXPECT_EQ(first.seconds, 1704110400u);
    EXPECT_NEAR(first.microseconds, 250000.0, 1.0);

    // Ten seconds later a frame goes straight to a waiting read and gets a timestamp from the same
    // clock.
    sim.AdvanceMilliseconds(10000);
    WaitingRead read;
    CallValue(CTL_SET_READ_TIMEOUT, 1, 500);
    ASSERT_EQ(StartRead(1, read, 512, 1), kCompletesLater);
    Indicate(context, TcpFrame(60));  // direct delivery
    EXPECT_EQ(CaptureRecord::Read(read.buffer.data()).seconds, first.seconds + 10);

    // The shift is echoed as the count; -540 minutes moves timestamps back 9 hours.
    EXPECT_EQ(CallValue(CTL_SHIFT_TIME, 1, int16_t{-540}).count, static_cast<uint32_t>(-540));
    sim.AdvanceMilliseconds(10000);
    Indicate(context, TcpFrame(60));
    Read(1, buffer);
    EXPECT_EQ(CaptureRecord::Read(buffer.data()).seconds, first.seconds + 20 - 9 * 3600);
}

TEST_F(ReceiveTest, FilterChoosesFramesAndSnapLength) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    // The reply counts the program's bytes, 8 per instruction.
    ASSERT_EQ(SetFilter(1, Compile("tcp port 80")).count, Compile("tcp port 80").size() * 8);
    EXPECT_EQ(Indicate(context, TcpFrame(60, 80)), kSuccess);
    EXPECT_EQ(Indicate(context, TcpFrame(60, 22)), kNotAccepted);
    // Received counts frames the filter saw, including the refused port-22 frame.
    EXPECT_EQ(Received(1), 2u);
    EXPECT_EQ(Dropped(1), 0u);
    // A program returning 20 keeps 20 bytes; the wire length stays.
    ASSERT_EQ(SetFilter(1, {BPF_STMT(BPF_RET | BPF_K, 20)}).status, kSuccess);
    EXPECT_EQ(Received(1), 0u);  // a new program starts the counts again
    Indicate(context, TcpFrame(60));
    std::vector<uint8_t> buffer(4096);
    // Caplen 20 plus 18 header bytes is 38, padded to 40.
    EXPECT_EQ(Read(1, buffer).count, 40u);
    EXPECT_EQ(CaptureRecord::Read(buffer.data()).caplen, 20u);
    EXPECT_EQ(CaptureRecord::Read(buffer.data()).datalen, 60u);
}

TEST_F(ReceiveTest, FilterSeesHeaderAndAShortLookaheadAsOneFrame) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    ASSERT_EQ(SetFilter(1, Compile("tcp port 80")).status, kSuccess);
    const auto frame = TcpFrame(200, 80);
    // Lookahead in its own memory, not after the header.
    std::vector<uint8_t> header(frame.begin(), frame.begin() + 14);
    std::vector<uint8_t> lookahead(frame.begin() + 14, frame.begin() + 40);
    struct Whole {
        const uint8_t* data;
        uint32_t size;
        uint32_t headerSize;
    } receive{frame.data(), 200, 14};
    // 14 header bytes plus 26 lookahead bytes give the filter 40 contiguous bytes.
    EXPECT_EQ(sim.handlers()->Receive(context, &receive, header.data(), 14, lookahead.data(),
                                      26, 186),
              kSuccess);
    // With only 10 lookahead bytes the ports are out of reach: refused.
    EXPECT_EQ(sim.handlers()->Receive(context, &receive, header.data(), 14, lookahead.data(),
                                      10, 186),
              kNotAccepted);
    std::vector<uint8_t> buffer(4096);
    // 200 + 18 = 218, padded to 220: the whole frame was stored.
    ASSERT_EQ(Read(1, buffer).count, 220u);
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin() + 18));
}

struct BadProgram {
    const char* name;
    std::vector<bpf_insn> program;
};

class RejectedFilter : public ReceiveTest, public ::testing::WithParamInterface<BadProgram> {};

TEST_P(RejectedFilter, IsRefusedAndEveryFrameIsAcceptedWhole) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    ASSERT_EQ(SetFilter(1, Compile("tcp port 80")).status, kSuccess);
    const Reply r = SetFilter(1, GetParam().program);
    // The earlier port-80 program no longer applies after the refusal, so the port-22 frame is
    // kept whole.
    EXPECT_EQ(r.status, kFailure);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(Indicate(context, TcpFrame(60, 22)), kSuccess);
    std::vector<uint8_t> buffer(4096);
    EXPECT_EQ(Read(1, buffer).count, 80u);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, RejectedFilter,
    ::testing::Values(
        BadProgram{"NoReturnAtEnd", {BPF_STMT(BPF_LD | BPF_IMM, 1)}},
        BadProgram{"JumpBeyondEnd",
                   {BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 5, 0), BPF_STMT(BPF_RET | BPF_K, 0)}},
        BadProgram{"ScratchIndex16", {BPF_STMT(BPF_ST, 16), BPF_STMT(BPF_RET | BPF_K, 0)}},
        BadProgram{"DivideByZero",
                   {BPF_STMT(BPF_ALU | BPF_DIV | BPF_K, 0), BPF_STMT(BPF_RET | BPF_A, 0)}},
        BadProgram{"UnknownMiscOperation", {BPF_STMT(BPF_MISC | 0x20, 0), BPF_STMT(BPF_RET | BPF_K, 0)}},
        BadProgram{"LoadWithBadSize", {BPF_STMT(BPF_LD | 0x18 | BPF_ABS, 0), BPF_STMT(BPF_RET | BPF_A, 0)}},
        BadProgram{"ReturnOfX", {BPF_STMT(BPF_RET | BPF_X, 0)}},
        BadProgram{"UnknownAluOperation", {BPF_STMT(BPF_ALU | 0xb0 | BPF_K, 1), BPF_STMT(BPF_RET | BPF_A, 0)}}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(ReceiveTest, SetBufferEmptiesTheRingAndKeepsTheCounts) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    Indicate(context, TcpFrame(60));
    // The reply count echoes the new size; the stored record is gone, but Received still counts
    // it.
    ASSERT_EQ(CallValue(CTL_SET_BUFFER, 1, 8192u).count, 8192u);
    EXPECT_EQ(Received(1), 1u);
    std::vector<uint8_t> buffer(4096);
    CallValue(CTL_SET_READ_TIMEOUT, 1, -1);
    EXPECT_EQ(Read(1, buffer).count, 0u);
}

TEST_F(ReceiveTest, ABufferOfOddSizeNeverLetsARecordRunPastItsEnd) {
    // 159 bytes: after one record at 80, another of 78 would end the aligned tail at 160.
    NdisHandle context = OpenWithBuffer(1, 159);
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kSuccess);
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kNotAccepted);
}

TEST_F(ReceiveTest, HasRoomAgreesWithTheStoreAndIsEmptyWithTheReader) {
    ASSERT_EQ(Open(1).status, kSuccess);
    NdisHandle context = sim.OpenContexts("0001").back();
    ProtocolHandlers* handlers = sim.handlers();
    EXPECT_FALSE(handlers->HasRoom(context, 60));  // no buffer yet
    // The ring holds 400 bytes, five 80-byte records.
    CallValue(CTL_SET_BUFFER, 1, 400u);
    EXPECT_TRUE(handlers->IsEmpty(context));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(handlers->HasRoom(context, 60));
        ASSERT_EQ(Indicate(context, TcpFrame(60)), kSuccess);
    }
    EXPECT_FALSE(handlers->IsEmpty(context));
    // Four records reach 320, and 320 + 78 = 398 stays below 400.
    EXPECT_TRUE(handlers->HasRoom(context, 60));   // 320 + 78 stays below 400
    ASSERT_EQ(Indicate(context, TcpFrame(60)), kSuccess);
    // The fifth record ends at 400 and the reader is still at 0, so there is nowhere to wrap.
    EXPECT_FALSE(handlers->HasRoom(context, 60));  // the end, and head is 0
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kNotAccepted);
    std::vector<uint8_t> buffer(160);
    Read(1, buffer);                                // head 160: a wrap has room
    EXPECT_TRUE(handlers->HasRoom(context, 60));
    EXPECT_FALSE(handlers->HasRoom(context, 200));  // 218 would overrun head
}

TEST_F(ReceiveTest, RoomBytesIsAlwaysEnoughForWhatItPromises) {
    ASSERT_EQ(Open(1).status, kSuccess);
    NdisHandle context = sim.OpenContexts("0001").back();
    ProtocolHandlers* handlers = sim.handlers();
    EXPECT_EQ(handlers->RoomBytes(context), 0u);
    CallValue(CTL_SET_BUFFER, 1, 4000u);
    std::vector<uint8_t> buffer(700);
    // A producer that stores on the promised room, asks HasRoom when it runs out (a
    // wrap) and otherwise lets the reader take some: it never loses a frame.
    uint32_t room = 0;
    uint32_t stored = 0;
    for (uint32_t i = 0; i < 3000; ++i) {
        // Frame sizes from 60 to 459 bytes.
        const uint32_t size = 60 + (i * 37) % 400;
        // Size plus header, rounded up to four: 60 gives 78 and then 80.
        const uint32_t record = (size + 18 + 3) & ~3u;
        // Asks again only when the cached room is used up.
        if (record >= room) room = handlers->RoomBytes(context);
        // Strictly less, so the writer never ends exactly on the reader.
        if (record < room) {
            ASSERT_EQ(Indicate(context, TcpFrame(size)), kSuccess) << i;
            room -= record;
            ++stored;
        } else if (handlers->HasRoom(context, size)) {
            ASSERT_EQ(Indicate(context, TcpFrame(size)), kSuccess) << i;
            room = 0;
            ++stored;
        } else {
            Read(1, buffer);
        }
    }
    EXPECT_EQ(Dropped(1), 0u);
    // More than half of the 3000 frames are stored; the remaining steps are reads.
    EXPECT_GT(stored, 1500u);
}

}  // namespace
}  // namespace ombrix::driver
