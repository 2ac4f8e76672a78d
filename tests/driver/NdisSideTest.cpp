// NDIS side: adapter list, open and close completions, OID requests, reset, send, bind
// and unbind.

#include <atomic>
#include <thread>

#include "DriverFixture.h"

namespace ombrix::driver {
namespace {

// Tests the adapter side of the driver through the fixture's helpers and the simulated platform.
// It covers listing and opening adapters, OID requests carried in caller records, resets, writes,
// closing handles, and the bind and unbind indications the platform delivers. The fixture's
// adapters list as PCNTN4M, NE2000 and ELNK3. NdisTest adds helpers to list names and to build OID
// records that serve as both input and output. Many tests set a platform outcome to "later" and
// turn off runDeferredOnYield, so pending completions wait until the test calls RunDeferred. This
// lets them count how many operations held one of the driver's blocks.
class NdisTest : public DriverTest {
protected:
    std::string List(uint32_t room, uint32_t* count) {
        // The buffer starts zeroed, so the text read back ends at the first zero or at room bytes.
        // With room 0 the vector is empty and nothing is read.
        std::vector<char> out(room, 0);
        const Reply r = Call(CTL_LIST_ADAPTERS, 0, nullptr, 0, out.data(), room);
        EXPECT_EQ(r.status, kSuccess);
        *count = r.count;
        return room ? std::string(out.data(), strnlen(out.data(), room)) : std::string();
    }
    // An OID record: Oid, Length, then `length` data bytes (and `extra` spare bytes).
    static std::vector<uint8_t> OidRecord(uint32_t oid, uint32_t length, uint32_t extra = 0) {
        // Header of 8 zeroed bytes, then length data bytes and extra spare bytes: the oid goes at
        // offset 0 and the length at offset 4, both little-endian.
        std::vector<uint8_t> record(8 + length + extra, 0);
        CaptureRecord::StoreLe32(record.data(), oid);
        CaptureRecord::StoreLe32(record.data() + 4, length);
        return record;
    }
    Reply Oid(uint32_t code, uint32_t handle, std::vector<uint8_t>& record,
              Overlapped* overlapped, int outputDelta = 0) {
        // The same record is both input and output; outputDelta makes the output longer or shorter
        // than the input, as RefusedOid needs.
        return Call(code, handle, record.data(), static_cast<uint32_t>(record.size()),
                    record.data(), static_cast<uint32_t>(record.size() + outputDelta), overlapped);
    }
};

TEST_F(NdisTest, AdapterListIsInReverseRegistryOrder) {
    uint32_t count = 0;
    EXPECT_EQ(List(256, &count), "PCNTN4M NE2000 ELNK3 ");
    // 8 + 7 + 6: "PCNTN4M ", "NE2000 " and "ELNK3 ".
    EXPECT_EQ(count, 21u);
    // A name is written only while it leaves room for its blank and a zero.
    EXPECT_EQ(List(9, &count), "PCNTN4M ");
    // Room 9 fits "PCNTN4M", a blank and a zero; "NE2000 " would need 8 more bytes.
    EXPECT_EQ(count, 8u);
    // "PCNTN4M" with its blank and zero needs 9 bytes, so room 8 lists nothing and counts 0.
    EXPECT_EQ(List(8, &count), "");
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(List(0, &count), "");
}

TEST_F(NdisTest, OpenFindsTheDriverNameExactlyAndOpensByBindingName) {
    // Matching is case-sensitive and needs the whole name; a prefix is refused.
    EXPECT_EQ(Open(1, "ne2000").status, kFailure);
    EXPECT_EQ(Open(1, "NE200").status, kFailure);
    EXPECT_EQ(Open(1, "NE2000").status, kSuccess);
    // The open uses the binding's subkey name, not the driver name.
    EXPECT_EQ(sim.lastOpenedName, "0001");
    // An input without its zero still names the adapter by its bytes.
    EXPECT_EQ(Call(CTL_OPEN_ADAPTER, 2, "ELNK3", 5).status, kSuccess);
    EXPECT_EQ(sim.lastOpenedName, "0000");
    // A null input of length 0 names no adapter.
    EXPECT_EQ(Call(CTL_OPEN_ADAPTER, 3, nullptr, 0).status, kFailure);
}

TEST(AdapterWalk, SkipsSubkeysWithoutDriverNameAndNamesThatDoNotFit) {
    SimulatedPlatform sim;
    sim.AddClassSubkey("0000", "NE2000");
    sim.AddClassSubkey("0001", nullptr);
    sim.AddClassSubkey("0002", "ADriverNameOfExactlyThirtyTwoXX");   // 31: fits
    sim.AddClassSubkey("0003", "ADriverNameOfExactlyThirtyTwoXXX");  // 32: does not
    // A subkey name of 34 characters is skipped.
    sim.AddClassSubkey("ASubkeyNameThatIsLongerThan31Chars", "LONGKEY");
    VmPFEng driver(sim);
    ASSERT_EQ(driver.Control(kSysDynamicDeviceInit), kSuccess);
    // Only "0000" and "0002" remain: "0001" has no driver name, "0003" and the long subkey do not
    // fit.
    EXPECT_EQ(driver.AdapterCount(), 2u);
}

TEST(AdapterWalk, AnEmptyListIsRebuiltAtTheNextOpen) {
    SimulatedPlatform sim;
    sim.AddClassSubkey("0000", nullptr);
    VmPFEng driver(sim);
    ASSERT_EQ(driver.Control(kSysDynamicDeviceInit), kSuccess);
    EXPECT_EQ(driver.AdapterCount(), 0u);
    // Added after init, when the list is already empty, so only a rebuild finds it.
    sim.AddClassSubkey("0001", "NE2000");
    char name[] = "NE2000";
    IoctlRequest open;
    open.code = CTL_OPEN_ADAPTER;
    open.deviceHandle = 1;
    open.input = name;
    open.inputLength = sizeof name;
    EXPECT_EQ(driver.DeviceIoControl(open), kSuccess);
    EXPECT_EQ(driver.AdapterCount(), 1u);
}

struct OpenCase {
    const char* name;
    SimulatedPlatform::Outcome outcome;
    Status reply;
};

class OpenOutcome : public NdisTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenOutcome, ReplyAndInstance) {
    const OpenCase& c = GetParam();
    sim.open = c.outcome;
    const int64_t before = sim.liveAllocations;
    EXPECT_EQ(Open(1).status, c.reply);
    // A failed open, immediate or pending, leaves no instance and returns every allocation it
    // made.
    EXPECT_EQ(driver.InstanceCount(), c.reply == kSuccess ? 1u : 0u);
    if (c.reply != kSuccess) {
        EXPECT_EQ(sim.liveAllocations, before);
    }
    // In all four cases exactly one open request is counted.
    EXPECT_EQ(driver.OpenRequestCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OpenOutcome,
    ::testing::Values(OpenCase{"AtOnce", {false, kSuccess}, kSuccess},
                      OpenCase{"Later", {true, kSuccess}, kSuccess},
                      OpenCase{"FailsAtOnce", {false, kFailure}, kFailure},
                      OpenCase{"FailsLater", {true, kResources}, kFailure}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(NdisTest, QueryOidAnswersInTheCallersRecord) {
    ASSERT_EQ(Open(1).status, kSuccess);
    sim.oidValues[0x01010102] = {0, 0x0c, 0x29, 1, 2, 3};
    auto record = OidRecord(0x01010102, 6);
    Overlapped overlapped{11};
    const Reply r = Oid(CTL_QUERY_OID, 1, record, &overlapped);
    EXPECT_EQ(r.status, kSuccess);
    // 8 header bytes plus the 6 data bytes.
    EXPECT_EQ(r.count, 14u);
    EXPECT_EQ(overlapped.bytes, 14u);
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 8, record.end()),
              (std::vector<uint8_t>{0, 0x0c, 0x29, 1, 2, 3}));
    ASSERT_EQ(sim.requests.size(), 1u);
    EXPECT_EQ(sim.requests[0].type, kNdisQueryInformation);
    // The request's information length is taken from the record's Length field.
    EXPECT_EQ(sim.requests[0].informationLength, 6u);
    EXPECT_EQ(sim.completedKeys, std::vector<uint32_t>{11});
    EXPECT_EQ(sim.lockedAreas, 0);
}

TEST_F(NdisTest, RequestTypesFollowTheCode) {
    ASSERT_EQ(Open(1).status, kSuccess);
    Overlapped overlapped{1};
    for (uint32_t code : {CTL_SET_OID, CTL_QUERY_OID, CTL_GENERIC_OID}) {
        auto record = OidRecord(0x0001010E, 4);
        ASSERT_EQ(Oid(code, 1, record, &overlapped).status, kSuccess);
    }
    ASSERT_EQ(sim.requests.size(), 3u);
    // Set, query and generic codes map to their own request types; the oid comes from the record's
    // first field.
    EXPECT_EQ(sim.requests[0].type, kNdisSetInformation);
    EXPECT_EQ(sim.requests[1].type, kNdisQueryInformation);
    EXPECT_EQ(sim.requests[2].type, kNdisGeneric);
    EXPECT_EQ(sim.requests[0].oid, 0x0001010Eu);
}

TEST_F(NdisTest, AFailedRequestWritesItsStatusIntoLength) {
    ASSERT_EQ(Open(1).status, kSuccess);
    // The platform answers with this status at once.
    sim.request = {false, 0xC0010017};
    auto record = OidRecord(0x01010102, 6);
    Overlapped overlapped{2};
    const Reply r = Oid(CTL_QUERY_OID, 1, record, &overlapped);
    // The request itself succeeds with count 0; the platform's status lands in the Length field at
    // offset 4.
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(CaptureRecord::LoadLe32(record.data() + 4), 0xC0010017u);
}

struct BadOid {
    const char* name;
    // The value stored at offset 4 of the record.
    uint32_t recordLength;   // value of the Length field
    // Bytes passed as input; the record is at least 8 bytes even when this is smaller.
    uint32_t bytes;          // bytes the caller passes
    // Added to bytes to get the output length.
    int outputDelta;
    bool overlapped;
};

class RefusedOid : public NdisTest, public ::testing::WithParamInterface<BadOid> {};

TEST_P(RefusedOid, IsRefusedAndFreesItsBlock) {
    const BadOid& c = GetParam();
    ASSERT_EQ(Open(1).status, kSuccess);
    std::vector<uint8_t> record(std::max<uint32_t>(c.bytes, 8), 0);
    CaptureRecord::StoreLe32(record.data() + 4, c.recordLength);
    Overlapped overlapped{3};
    // Five refusals in a row, then all four blocks still serve requests that pend.
    for (int i = 0; i < 5; ++i) {
        const Reply r = Call(CTL_QUERY_OID, 1, record.data(), c.bytes, record.data(),
                             static_cast<uint32_t>(static_cast<int>(c.bytes) + c.outputDelta),
                             c.overlapped ? &overlapped : nullptr);
        EXPECT_EQ(r.status, kFailure);
        EXPECT_EQ(r.count, 0u);
    }
    // A refused record never reaches the platform.
    EXPECT_TRUE(sim.requests.empty());
    sim.request = {true, kSuccess};
    sim.runDeferredOnYield = false;
    // Five good records: four take the four blocks and pend, and the fifth finds none and fails.
    std::vector<std::vector<uint8_t>> good(5, OidRecord(1, 4));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Oid(CTL_QUERY_OID, 1, good[i], &overlapped).status, kCompletesLater);
    EXPECT_EQ(Oid(CTL_QUERY_OID, 1, good[4], &overlapped).status, kFailure);
    EXPECT_EQ(sim.RunDeferred(), 4);
    // 8 header bytes plus 4 data bytes.
    EXPECT_EQ(overlapped.bytes, 12u);
    EXPECT_EQ(sim.completedKeys.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(
    Records, RefusedOid,
    ::testing::Values(BadOid{"OutputLonger", 4, 12, 1, true},
                      BadOid{"OutputShorter", 4, 12, -1, true},
                      BadOid{"DataBeyondInput", 5, 12, 0, true},
                      BadOid{"LengthWrapsAround", 0xFFFFFFFC, 12, 0, true},
                      BadOid{"ShorterThanHeader", 0, 7, 0, true},
                      BadOid{"NoOverlapped", 4, 12, 0, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(NdisTest, ResetAlwaysRepliesZeroAndHoldsABlockUntilItCompletes) {
    ASSERT_EQ(Open(1).status, kSuccess);
    EXPECT_EQ(Call(CTL_RESET, 1).status, kSuccess);  // completes at once
    sim.reset = {true, kSuccess};
    sim.runDeferredOnYield = false;
    // A reset replies success even when no block is free; only the first four pend.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Call(CTL_RESET, 1).status, kSuccess);
    EXPECT_EQ(sim.RunDeferred(), 4);  // only four blocks; the others did nothing
    auto record = OidRecord(1, 4);
    Overlapped overlapped{1};
    // Once the resets complete their blocks are free again, so the query completes at once.
    EXPECT_EQ(Oid(CTL_QUERY_OID, 1, record, &overlapped).status, kSuccess);
}

TEST_F(NdisTest, OidRequestsWaitForFreeBlocksWhileResetsHoldThem) {
    ASSERT_EQ(Open(1).status, kSuccess);
    sim.reset = {true, kSuccess};
    sim.runDeferredOnYield = false;
    for (int i = 0; i < 4; ++i) Call(CTL_RESET, 1);
    auto record = OidRecord(1, 4);
    Overlapped overlapped{1};
    // All four blocks are held by pending resets, so the query finds none.
    EXPECT_EQ(Oid(CTL_QUERY_OID, 1, record, &overlapped).status, kFailure);
    sim.RunDeferred();
    EXPECT_EQ(Oid(CTL_QUERY_OID, 1, record, &overlapped).status, kSuccess);
}

TEST_F(NdisTest, WriteSendsTheInputAndCompletesThroughTheOverlappedRecord) {
    ASSERT_EQ(Open(1).status, kSuccess);
    auto frame = TcpFrame(98);
    Overlapped overlapped{21};
    uint32_t count = kNoCount;
    IoctlRequest write;
    write.code = CTL_WRITE;
    write.deviceHandle = 1;
    write.processTag = kProcess;
    write.input = frame.data();
    write.inputLength = 98;
    write.count = &count;
    write.overlapped = &overlapped;
    // The reply is kCompletesLater even though the send below completes at once and key 21 is
    // recorded right away.
    EXPECT_EQ(driver.DeviceIoControl(write), kCompletesLater);
    ASSERT_EQ(sim.sent.size(), 1u);
    EXPECT_EQ(sim.sent[0], frame);
    EXPECT_EQ(sim.completedKeys, std::vector<uint32_t>{21});
    EXPECT_EQ(count, kNoCount);  // a send writes no count
    EXPECT_EQ(sim.lockedAreas, 0);

    sim.send = {true, kSuccess};
    sim.runDeferredOnYield = false;
    // Now the send pends and its completion waits for RunDeferred.
    EXPECT_EQ(driver.DeviceIoControl(write), kCompletesLater);
    EXPECT_EQ(sim.completedKeys.size(), 1u);
    sim.RunDeferred();
    EXPECT_EQ(sim.completedKeys.size(), 2u);
}

TEST_F(NdisTest, AWriteThatCannotBePreparedRepliesZeroWithCountZero) {
    ASSERT_EQ(Open(1).status, kSuccess);
    auto frame = TcpFrame(60);
    Overlapped overlapped{1};
    sim.failLocks = true;
    // Locking fails, so nothing is sent and the write replies success with count 0.
    Reply r = Call(CTL_WRITE, 1, frame.data(), 60, nullptr, 0, &overlapped);
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_EQ(r.count, 0u);
    sim.failLocks = false;
    // The same holds without an overlapped record, when locking works.
    r = Call(CTL_WRITE, 1, frame.data(), 60, nullptr, 0, nullptr);  // nothing to complete
    EXPECT_EQ(r.status, kSuccess);
    EXPECT_EQ(r.count, 0u);
    EXPECT_TRUE(sim.sent.empty());
    EXPECT_EQ(sim.lockedAreas, 0);
}

TEST_F(NdisTest, CloseWaitsForSendsInFlight) {
    ASSERT_EQ(Open(1).status, kSuccess);
    // Handle 2 keeps the driver loaded while handle 1 closes.
    Open(2);
    sim.send = {true, kSuccess};
    // The close yields while the send is pending; each yield runs deferred work, which completes
    // the send so the close can finish.
    sim.runDeferredOnYield = true;
    auto frame = TcpFrame(60);
    Overlapped overlapped{5};
    ASSERT_EQ(Call(CTL_WRITE, 1, frame.data(), 60, nullptr, 0, &overlapped).status, kCompletesLater);
    EXPECT_EQ(Call(CTL_CLOSE_HANDLE, 1).status, kSuccess);
    EXPECT_EQ(sim.completedKeys, std::vector<uint32_t>{5});
    EXPECT_EQ(sim.lockedAreas, 0);
}

TEST_F(NdisTest, BindAddsAnAdapterAtTheEndUnderTheRecordedDriverName) {
    // The driver name the platform reports for binding "0007".
    sim.bindingDriverNames["0007"] = "RTL8139";
    NdisHandle bindContext = reinterpret_cast<NdisHandle>(0xB1);
    EXPECT_EQ(sim.Bind("0007", bindContext), kSuccess);
    ASSERT_EQ(sim.bindCompletions.size(), 1u);
    EXPECT_EQ(sim.bindCompletions[0].context, bindContext);
    EXPECT_EQ(driver.InstanceCount(), 0u);  // the temporary instance is gone again
    uint32_t count = 0;
    // The bound adapter goes at the end of the list.
    EXPECT_EQ(List(256, &count), "PCNTN4M NE2000 ELNK3 RTL8139 ");
    EXPECT_EQ(Open(1, "RTL8139").status, kSuccess);
    EXPECT_EQ(sim.lastOpenedName, "0007");
    // The bind's instance has no owner: no request on handle 0 finds it.
    EXPECT_EQ(Call(CTL_NOP, 0).status, kFailure);
}

// The last handle closes while a bind indication waits for its open to complete: the
// teardown leaves the bind's temporary instance to the bind, which closes and frees it.
TEST_F(NdisTest, ATeardownDuringABindLeavesTheBindsInstanceToTheBind) {
    sim.bindingDriverNames["0007"] = "RTL8139";
    ASSERT_EQ(Open(1).status, kSuccess);
    sim.open = {true, kSuccess};
    std::atomic<bool> started{false};
    std::atomic<bool> closed{false};
    std::thread closer;
    sim.onYield = [&] {
        // Only the first yield acts; exchange makes later yields return at once.
        if (started.exchange(true)) return;
        sim.RunDeferred();  // the bind's open completes: its instance is listed now
        // Taking the yield count now lets the loop below see when the closer starts yielding too.
        const int yields = sim.yields.load();
        closer = std::thread([&] {
            uint32_t count = 0;
            IoctlRequest close;
            close.code = CTL_CLOSE_HANDLE;
            close.deviceHandle = 1;
            close.processTag = kProcess;
            close.count = &count;
            driver.DeviceIoControl(close);
            closed = true;
        });
        // The close runs while the bind waits: it ends, or it waits in the teardown.
        while (!closed.load() && sim.yields.load() == yields) std::this_thread::yield();
    };
    EXPECT_EQ(sim.Bind("0007", reinterpret_cast<NdisHandle>(0xB3)), kSuccess);
    closer.join();
    sim.onYield = nullptr;
    // The last handle has closed, so the driver unloads, and the bind has freed its instance.
    EXPECT_FALSE(driver.Loaded());
    EXPECT_EQ(driver.InstanceCount(), 0u);
    EXPECT_EQ(sim.liveAllocations, 0);
}

TEST_F(NdisTest, ABindThatCannotOpenAddsNothing) {
    sim.open = {true, kFailure};
    // The bind fails when its open fails, and the adapter count stays at the fixture's three.
    EXPECT_EQ(sim.Bind("0008", reinterpret_cast<NdisHandle>(0xB2)), kFailure);
    EXPECT_EQ(driver.AdapterCount(), 3u);
    EXPECT_EQ(driver.InstanceCount(), 0u);
}

TEST_F(NdisTest, UnbindCompletesTheWaitingReadAndRemovesTheInstance) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    // Handle 2 keeps the driver loaded after the unbind removes handle 1's instance.
    Open(2);
    CallValue(CTL_SET_READ_TIMEOUT, 1, 1000);
    std::vector<uint8_t> buffer(256, 0xEE);
    Overlapped overlapped{31};
    ASSERT_EQ(Read(1, buffer, &overlapped).status, kCompletesLater);
    EXPECT_EQ(sim.Unbind(context), kSuccess);
    // Nothing was captured for that read: it completes empty, not with a bare header.
    EXPECT_EQ(overlapped.bytes, 0u);
    EXPECT_EQ(sim.completedKeys, std::vector<uint32_t>{31});
    // Only handle 2's instance is left.
    EXPECT_EQ(driver.InstanceCount(), 1u);
    EXPECT_EQ(Call(CTL_NOP, 1).status, kFailure);
    EXPECT_EQ(Indicate(context, TcpFrame(60)), kNotAccepted);  // a stale context is ignored
    // The read's time-out timer is cancelled along with the instance.
    EXPECT_TRUE(sim.ActiveTimers().empty());
}

TEST_F(NdisTest, ALateTimeOutOrCompletionForAGoneInstanceIsIgnored) {
    NdisHandle context = OpenWithBuffer(1, 4096);
    Open(2);
    // Handle 2 stays open, so the closed instance's context is stale but the driver remains
    // loaded.
    Call(CTL_CLOSE_HANDLE, 1);
    ProtocolHandlers* handlers = sim.handlers();
    // Every handler gets the stale context; none of them creates or removes an instance.
    handlers->TimeOut(context, 1);
    handlers->OpenAdapterComplete(context, kSuccess, kSuccess);
    handlers->CloseAdapterComplete(context, kSuccess);
    handlers->ResetComplete(context, kSuccess);
    handlers->RequestComplete(context, nullptr, kSuccess);
    handlers->SendComplete(context, nullptr, kSuccess);
    handlers->TransferDataComplete(context, nullptr, kSuccess, 0);
    EXPECT_EQ(driver.InstanceCount(), 1u);
}

}  // namespace
}  // namespace ombrix::driver
