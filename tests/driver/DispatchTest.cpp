// Control procedure, request dispatch, replies and byte counts, instances and teardown.

#include <atomic>
#include <thread>

#include "DriverFixture.h"

namespace ombrix::driver {
namespace {

// The name is compared over all eight bytes, trailing space included.
TEST(DeviceIdentity, DescriptorBlock) {
    EXPECT_EQ(std::string(kDeviceDescriptor.name, 8), "VMPFENG ");
    EXPECT_EQ(kDeviceDescriptor.majorVersion, 3);
    EXPECT_EQ(kDeviceDescriptor.minorVersion, 10);
    EXPECT_EQ(kDeviceDescriptor.initOrder, 0x54006000u);
    EXPECT_EQ(kDeviceDescriptor.deviceId, 0u);
}

TEST_F(DriverTest, InitRunsOncePerLoadAndOtherMessagesSucceed) {
    // SetUp already sent the init message, so this second one must not register again: the count
    // stays at 1.
    EXPECT_EQ(driver.Control(kSysDynamicDeviceInit), kSuccess);
    EXPECT_EQ(sim.registered, 1);
    EXPECT_EQ(driver.Control(0x2), kSuccess);    // e.g. the exit message
    EXPECT_EQ(driver.Control(0x1234), kSuccess);
    EXPECT_TRUE(driver.Loaded());
}

// None leaves no class key; EmptyClassKey gives a class key without subkeys, as the NoSubkey case
// uses it.
enum class Registry { None, EmptyClassKey, UnnamedSubkey, Adapter };

struct LoadCase {
    const char* name;
    bool ndis;
    Status registerStatus;
    Registry registry;
    Status expected;
    int deregistered;  // a failed adapter walk withdraws the registration
};

class LoadFailure : public ::testing::TestWithParam<LoadCase> {};

// Each case builds its own platform and driver, since the fixture's SetUp would already have
// loaded with three adapters.
TEST_P(LoadFailure, ReplyAndWhatStaysRegistered) {
    const LoadCase& c = GetParam();
    SimulatedPlatform sim;
    if (c.registry == Registry::EmptyClassKey) sim.AddClassSubkey("", nullptr);
    if (c.registry == Registry::UnnamedSubkey) sim.AddClassSubkey("0000", nullptr);
    if (c.registry == Registry::Adapter) sim.AddClassSubkey("0000", "NE2000");
    sim.ndisPresent = c.ndis;
    sim.registerStatus = c.registerStatus;
    {
        // The driver lives only inside this scope, so the checks below see what its destruction
        // withdrew and freed, whether the load failed or not.
        VmPFEng driver(sim);
        EXPECT_EQ(driver.Control(kSysDynamicDeviceInit), c.expected);
        EXPECT_EQ(driver.Loaded(), c.expected == kSuccess);
    }
    EXPECT_EQ(sim.deregistered, c.deregistered);
    EXPECT_EQ(sim.liveAllocations, 0);
}

// Loads deregisters once, on destruction; NoNdis and RegisterFails fail before any registration
// exists, so nothing is withdrawn; NoClassKey and NoSubkey register first and withdraw when the
// adapter walk finds nothing. RegisterFails hands the platform's kResources back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadFailure,
    ::testing::Values(
        LoadCase{"Loads", true, kSuccess, Registry::Adapter, kSuccess, 1},
        LoadCase{"SubkeyWithoutDriverNameStillLoads", true, kSuccess, Registry::UnnamedSubkey, kSuccess, 1},
        LoadCase{"NoNdis", false, kSuccess, Registry::Adapter, kFailure, 0},
        LoadCase{"RegisterFails", true, kResources, Registry::Adapter, kResources, 0},
        LoadCase{"NoClassKey", true, kSuccess, Registry::None, kFailure, 1},
        LoadCase{"NoSubkey", true, kSuccess, Registry::EmptyClassKey, kFailure, 1}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Handle 99 was never opened, so every code that needs an instance, and an unknown code, is
// refused before the count is written, which keeps the kNoCount mark.
TEST_F(DriverTest, EveryInstanceCodeFailsOnAHandleWithoutInstance) {
    for (uint32_t code : {CTL_CLOSE_HANDLE, CTL_SET_OID, CTL_QUERY_OID, CTL_GENERIC_OID,
                          CTL_RESET, CTL_READ, CTL_WRITE, CTL_SET_MODE, CTL_SET_AUX, CTL_NOP,
                          CTL_SET_EVENT, CTL_SET_READ_TIMEOUT, CTL_SHIFT_TIME, CTL_SET_FILTER,
                          CTL_GET_STATS, CTL_SET_BUFFER, 0x12345678u}) {
        uint8_t data[64] = {};
        const Reply r = Call(code, 99, data, sizeof data, data, sizeof data);
        EXPECT_EQ(r.status, kFailure) << std::hex << code;
        EXPECT_EQ(r.count, kNoCount) << std::hex << code;  // nothing else done
    }
    EXPECT_EQ(driver.OpenRequestCount(), 0);  // a close without instance changes no count
    // CTL_OPEN_HANDLE is not in that list and succeeds on the same unopened handle.
    EXPECT_EQ(Call(CTL_OPEN_HANDLE, 99).status, kSuccess);
}

struct ValueCase {
    const char* name;
    uint32_t code;
    int32_t value;
    Status status;
    uint32_t count;
};

// Each value is sent as the request input; count is what the driver writes back, kNoCount meaning
// it wrote nothing.
class RequestReplies : public DriverTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(RequestReplies, ReplyAndByteCount) {
    const ValueCase& c = GetParam();
    ASSERT_EQ(Open(1).status, kSuccess);
    // CTL_SHIFT_TIME takes a 16-bit input, so its value goes as a 2-byte int16_t; the others go as
    // 4-byte int32_t.
    const Reply r = c.code == CTL_SHIFT_TIME ? CallValue(c.code, 1, static_cast<int16_t>(c.value))
                                             : CallValue(c.code, 1, c.value);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.count, c.count);
}

// Counts echo the value as an unsigned 32-bit word: -1 gives 0xFFFFFFFF and -540 gives 2^32 - 540
// = 0xFFFFFDE4. Mode and reset write no count, and an unknown code succeeds with count 0.
INSTANTIATE_TEST_SUITE_P(
    Codes, RequestReplies,
    ::testing::Values(ValueCase{"ModeCapture", CTL_SET_MODE, 0, kSuccess, kNoCount},
                      ValueCase{"ModeStatistics", CTL_SET_MODE, 1, kSuccess, kNoCount},
                      ValueCase{"ModeTwo", CTL_SET_MODE, 2, kFailure, kNoCount},
                      ValueCase{"Aux", CTL_SET_AUX, 77, kSuccess, 77},
                      ValueCase{"Nop", CTL_NOP, 5, kSuccess, 0},
                      ValueCase{"Event", CTL_SET_EVENT, 0x44, kSuccess, 0},
                      ValueCase{"ReadTimeout", CTL_SET_READ_TIMEOUT, 500, kSuccess, 500},
                      ValueCase{"ReadTimeoutNever", CTL_SET_READ_TIMEOUT, -1, kSuccess, 0xFFFFFFFF},
                      ValueCase{"ShiftBack", CTL_SHIFT_TIME, -540, kSuccess, 0xFFFFFDE4},
                      ValueCase{"ShiftForward", CTL_SHIFT_TIME, 60, kSuccess, 60},
                      ValueCase{"Buffer", CTL_SET_BUFFER, 4096, kSuccess, 4096},
                      ValueCase{"NoBuffer", CTL_SET_BUFFER, 0, kSuccess, 0},
                      ValueCase{"Reset", CTL_RESET, 0, kSuccess, kNoCount},
                      ValueCase{"UnknownCode", 0x00001D00, 3, kSuccess, 0}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Inputs and outputs too short for the request: refused before anything is copied.
struct ShortCase {
    const char* name;
    uint32_t code;
    uint32_t inputLength;
    uint32_t outputLength;
};

class ShortBuffers : public DriverTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortBuffers, AreRefusedWithCountZero) {
    const ShortCase& c = GetParam();
    ASSERT_EQ(Open(1).status, kSuccess);
    uint8_t input[16];
    // The input bytes are nonzero, so a short input that was applied anyway would show in the
    // checks after the refusal.
    std::memset(input, 0x11, sizeof input);
    uint8_t output[16] = {};
    const Reply r = Call(c.code, 1, c.inputLength ? input : nullptr, c.inputLength,
                         c.outputLength ? output : nullptr, c.outputLength);
    EXPECT_EQ(r.status, kFailure);
    EXPECT_EQ(r.count, 0u);
    // The instance is as it was: capture mode, no buffer, still served.
    EXPECT_EQ(Call(CTL_NOP, 1).status, kSuccess);
    // Eight zero bytes: the received and dropped counts, two little-endian 32-bit words, are both
    // 0.
    EXPECT_EQ(Stats(1), std::vector<uint8_t>(8, 0));
}

// Each length falls short of what its request takes, e.g. Mode 3 bytes against the 4-byte int
// accepted above, Shift 1 against 2, the stats output 7 against 8, and FilterPartial 7 against one
// 8-byte bpf_insn; reads with 13, 14 or 17 output bytes are all refused.
INSTANTIATE_TEST_SUITE_P(
    Requests, ShortBuffers,
    ::testing::Values(ShortCase{"Mode", CTL_SET_MODE, 3, 0}, ShortCase{"Aux", CTL_SET_AUX, 2, 0},
                      ShortCase{"Event", CTL_SET_EVENT, 0, 0},
                      ShortCase{"ReadTimeout", CTL_SET_READ_TIMEOUT, 1, 0},
                      ShortCase{"Shift", CTL_SHIFT_TIME, 1, 0},
                      ShortCase{"Buffer", CTL_SET_BUFFER, 3, 0},
                      ShortCase{"StatsOutput", CTL_GET_STATS, 0, 7},
                      ShortCase{"StatsNoOutput", CTL_GET_STATS, 0, 0},
                      ShortCase{"FilterEmpty", CTL_SET_FILTER, 0, 0},
                      ShortCase{"FilterPartial", CTL_SET_FILTER, 7, 0},
                      ShortCase{"Read13", CTL_READ, 0, 13},
                      ShortCase{"Read14", CTL_READ, 0, 14},
                      ShortCase{"Read17", CTL_READ, 0, 17}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(DriverTest, ModeTwoKeepsTheModeAndStatisticsModeGetsADefaultTimeout) {
    ASSERT_EQ(Open(1).status, kSuccess);
    ASSERT_EQ(CallValue(CTL_SET_MODE, 1, 1).status, kSuccess);
    ASSERT_EQ(CallValue(CTL_SET_MODE, 1, 2).status, kFailure);
    // Still statistics mode, and the read waits the 1000 ms a time-out of 0 became.
    std::vector<uint8_t> buffer(64);
    // An overlapped read may pend, so the time-out timer can complete it.
    Overlapped overlapped{9};
    ASSERT_EQ(Read(1, buffer, &overlapped).status, kCompletesLater);
    // At 999 ms nothing is due; the 1000th ms fires exactly one timer, which completes the read
    // with one statistics record.
    sim.AdvanceMilliseconds(999);
    EXPECT_EQ(sim.FireDueTimers(), 0);
    sim.AdvanceMilliseconds(1);
    EXPECT_EQ(sim.FireDueTimers(), 1);
    EXPECT_EQ(overlapped.bytes, kStatisticsRecordSize);
}

// Instances are keyed by handle and process tag together, so handle 1 under tags 7 and 8 gives two
// bindings.
TEST_F(DriverTest, TwoProcessesOnOneAdapterGetIndependentInstances) {
    NdisHandle first = OpenWithBuffer(1, 4096);
    process = 8;
    NdisHandle second = OpenWithBuffer(1, 4096);  // same handle value, other process
    ASSERT_NE(first, second);
    // process is still 8 here, so the filter applies only to the second instance.
    ASSERT_EQ(SetFilter(1, Compile("tcp port 80")).status, kSuccess);
    Indicate(first, TcpFrame(60, 80));
    Indicate(second, TcpFrame(60, 80));
    Indicate(second, TcpFrame(60, 22));
    // Received counts frames before filtering: the port-22 frame counts too.
    EXPECT_EQ(Received(1), 2u);
    process = kProcess;
    EXPECT_EQ(Received(1), 1u);
    std::vector<uint8_t> buffer(512);
    // One 60-byte frame comes back as an 80-byte reply, its record adding 20 bytes.
    EXPECT_EQ(Read(1, buffer).count, 80u);
    process = 8;
    EXPECT_EQ(Read(1, buffer).count, 80u);  // the other frame was filtered out
}

TEST_F(DriverTest, OpenCountRisesWithEveryOpenAndFallsWithInstanceCloses) {
    ASSERT_EQ(Open(1).status, kSuccess);
    ASSERT_EQ(Open(2).status, kSuccess);
    EXPECT_EQ(Open(3, "nosuch").status, kFailure);  // counts as an open request too
    EXPECT_EQ(driver.OpenRequestCount(), 3);
    // A close reports a count of 0.
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, 1).count, 0u);
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, 2).status, kSuccess);
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, 3).status, kFailure);  // no instance: no change
    // Three open requests less two instance closes leave 1, and that failed open keeps the driver
    // loaded though no instance exists.
    EXPECT_EQ(driver.OpenRequestCount(), 1);
    EXPECT_TRUE(driver.Loaded());
    EXPECT_EQ(driver.InstanceCount(), 0u);
}

// Closing the last open tears the driver down; later opens and adapter listing fail until the init
// message loads it again.
TEST_F(DriverTest, TeardownAfterLastCloseDeregistersAndNeedsAFreshLoad) {
    ASSERT_EQ(Open(1).status, kSuccess);
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, 1).status, kSuccess);
    EXPECT_FALSE(driver.Loaded());
    EXPECT_EQ(sim.deregistered, 1);
    EXPECT_EQ(sim.liveAllocations, 0);
    EXPECT_EQ(Open(2).status, kFailure);
    EXPECT_EQ(Call(CTL_LIST_ADAPTERS, 2).status, kFailure);
    ASSERT_EQ(driver.Control(kSysDynamicDeviceInit), kSuccess);
    EXPECT_EQ(Open(2).status, kSuccess);
}

// Teardown on the last close must close all 130 instances, the 129 kept by failed adapter closes
// included, and free all memory.
TEST_F(DriverTest, TeardownClosesMoreThan128Instances) {
    constexpr uint32_t kInstances = 130;
    for (uint32_t h = 1; h <= kInstances; ++h) ASSERT_EQ(Open(h).status, kSuccess);
    // Adapter closes fail: each close keeps its instance but lowers the count.
    sim.close = {false, kFailure};
    for (uint32_t h = 1; h < kInstances; ++h) EXPECT_EQ(Call(CTL_CLOSE_HANDLE, h).status, kSuccess);
    EXPECT_EQ(driver.InstanceCount(), kInstances);
    sim.close = {false, kSuccess};
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, kInstances).status, kSuccess);
    EXPECT_FALSE(driver.Loaded());
    EXPECT_EQ(driver.InstanceCount(), 0u);
    EXPECT_TRUE(sim.OpenContexts("0001").empty());
    EXPECT_EQ(sim.liveAllocations, 0);
}

TEST_F(DriverTest, OutOfMemoryWhileCreatingAnInstanceKeepsNothing) {
    // Fails the first, second, then third allocation an open makes; each failed open must free
    // whatever it had already allocated.
    for (uint64_t nth = 1; nth <= 3; ++nth) {
        const int64_t before = sim.liveAllocations;
        sim.FailAllocation(nth);
        EXPECT_EQ(Open(10 + static_cast<uint32_t>(nth)).status, kFailure) << nth;
        EXPECT_EQ(sim.liveAllocations, before) << nth;
        EXPECT_EQ(driver.InstanceCount(), 0u);
    }
    // 0 stops the forced failures, as the open after it shows.
    sim.FailAllocation(0);
    EXPECT_EQ(Open(20).status, kSuccess);
}

TEST_F(DriverTest, BufferAllocationFailureLeavesNoBuffer) {
    NdisHandle context = OpenWithBuffer(1, 1024);
    sim.FailAllocation(1);
    EXPECT_EQ(CallValue(CTL_SET_BUFFER, 1, 4096u).status, kFailure);
    // The failed replacement leaves no buffer at all, not the old 1024-byte one.
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kNotAccepted);
    EXPECT_EQ(Dropped(1), 0u);  // no buffer: refused, not dropped
}

TEST_F(DriverTest, SetEventReplacesAndClosingReleasesTheHandle) {
    ASSERT_EQ(Open(1).status, kSuccess);
    CallValue(CTL_SET_EVENT, 1, 0x10u);
    CallValue(CTL_SET_EVENT, 1, 0x20u);
    // Setting a second event closes the handle of the first; closing the instance closes the one
    // still set.
    EXPECT_EQ(sim.closedEvents, std::vector<uint32_t>{0x10});
    Open(2);
    Call(CTL_CLOSE_HANDLE, 1);
    EXPECT_EQ(sim.closedEvents, (std::vector<uint32_t>{0x10, 0x20}));
}

TEST_F(DriverTest, CloseWhileAReadWaitsCompletesTheRead) {
    OpenWithBuffer(1, 4096);
    Open(2);  // keeps the driver loaded
    CallValue(CTL_SET_READ_TIMEOUT, 1, 500);
    std::vector<uint8_t> buffer(256);
    // Starts at kNoCount so the 0 checked later is one the close wrote.
    uint32_t count = kNoCount;
    Overlapped overlapped{42};
    IoctlRequest read;
    read.code = CTL_READ;
    read.deviceHandle = 1;
    read.processTag = kProcess;
    read.output = buffer.data();
    read.outputLength = 256;
    read.count = &count;
    read.overlapped = &overlapped;
    ASSERT_EQ(driver.DeviceIoControl(read), kCompletesLater);
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, 1).status, kSuccess);
    // The read completed under its key 42 with zero bytes, leaving no locked area and no running
    // time-out timer.
    EXPECT_EQ(sim.completedKeys, std::vector<uint32_t>{42});
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(overlapped.bytes, 0u);
    EXPECT_EQ(sim.lockedAreas, 0);
    EXPECT_TRUE(sim.ActiveTimers().empty());
}

TEST_F(DriverTest, CloseWaitsForAPendingAdapterClose) {
    ASSERT_EQ(Open(1).status, kSuccess);
    Open(2);
    // {true, kSuccess} makes the adapter close finish later; the close request yields until it
    // does, then removes the instance.
    sim.close = {true, kSuccess};
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, 1).status, kSuccess);
    EXPECT_GT(sim.yields.load(), 0);
    // Only the handle-2 instance remains.
    EXPECT_EQ(driver.InstanceCount(), 1u);
}

TEST_F(DriverTest, AFailedAdapterCloseKeepsTheInstanceButLowersTheCount) {
    ASSERT_EQ(Open(1).status, kSuccess);
    Open(2);
    sim.close = {false, kFailure};
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, 1).status, kSuccess);
    // Both instances remain, yet OpenRequestCount falls from 2 to 1.
    EXPECT_EQ(driver.InstanceCount(), 2u);
    EXPECT_EQ(driver.OpenRequestCount(), 1);
    EXPECT_EQ(Call(CTL_NOP, 1).status, kSuccess);  // the instance is still served
}

// A request on the handle while its open waits for the adapter finds no instance yet:
// the open owns it until its wait ends, so a close then cannot free it under the wait.
TEST_F(DriverTest, ACloseOfTheHandleWhileItsOpenWaitsFindsNoInstance) {
    sim.open = {true, kSuccess};
    std::atomic<bool> started{false};
    Status closeStatus = kSuccess;
    // The hook acts on the open's first yield only: it completes the pending adapter open, then
    // closes handle 1 from another thread while the open is still inside its wait.
    sim.onYield = [&] {
        if (started.exchange(true)) return;
        sim.RunDeferred();  // the open completes: the instance is listed now
        std::thread closer([&] {
            uint32_t count = 0;
            IoctlRequest close;
            close.code = CTL_CLOSE_HANDLE;
            close.deviceHandle = 1;
            close.processTag = kProcess;
            close.count = &count;
            closeStatus = driver.DeviceIoControl(close);
        });
        closer.join();
    };
    EXPECT_EQ(Open(1).status, kSuccess);
    sim.onYield = nullptr;
    // The close failed because the open had not yet handed over the instance, which afterwards
    // still serves requests.
    EXPECT_EQ(closeStatus, kFailure);
    EXPECT_EQ(driver.InstanceCount(), 1u);
    EXPECT_EQ(driver.OpenRequestCount(), 1);
    EXPECT_EQ(Call(CTL_NOP, 1).status, kSuccess);
}

}  // namespace
}  // namespace ombrix::driver
