// Bounded random-input runs over the request dispatch and over CTL_SET_FILTER followed by
// frames: nothing may crash, hang, leak or trip a sanitizer. OMBRIX_FUZZ_ITERATIONS scales
// the runs; OMBRIX_FUZZ_SEED picks another seed.

#include <cstdlib>
#include <deque>
#include <random>

#include "DriverFixture.h"

namespace ombrix::driver {
namespace {

// Drives the driver with seeded random input and checks only that it survives and cleans up after
// itself. The first test mixes several kinds of step: control messages, requests built from random
// or partly valid inputs, frames indicated to every open context of adapter "0001", clock advances
// with timer firing, deferred-work runs, and random changes to the simulated platform's outcomes.
// Caller memory stays in a deque until after the final deferred run, and the test ends by checking
// that no allocation or locked area is left. The second test opens one adapter with a 64 KiB
// buffer and, in a loop, sets a random filter program, indicates random frames and reads, checking
// the length fields of every record returned.
uint64_t EnvOr(const char* name, uint64_t fallback) {
    // strtoull parses base 10 and yields 0 for text with no digits, so a non-numeric
    // OMBRIX_FUZZ_ITERATIONS gives a run of zero steps.
    const char* text = std::getenv(name);
    return text ? std::strtoull(text, nullptr, 10) : fallback;
}

// Caller memory for one request; kept until the end since a request may complete later.
struct CallerMemory {
    // Random bytes, or a compiled filter or adapter name; for OID codes the same bytes may also
    // serve as the output.
    std::vector<uint8_t> input;
    std::vector<uint8_t> output;
    uint32_t count = 0;
    // Its key is the step index, so completions recorded by the platform differ from step to step.
    Overlapped overlapped;
};

// The pool a random request draws its code from; one request in eight uses a fully random 32-bit
// code instead.
constexpr uint32_t kCodes[] = {CTL_OPEN_HANDLE, CTL_CLOSE_HANDLE, CTL_LIST_ADAPTERS,
                               CTL_OPEN_ADAPTER, CTL_SET_OID, CTL_QUERY_OID, CTL_GENERIC_OID,
                               CTL_RESET, CTL_READ, CTL_WRITE, CTL_SET_MODE, CTL_SET_AUX,
                               CTL_NOP, CTL_SET_EVENT, CTL_SET_READ_TIMEOUT, CTL_SHIFT_TIME,
                               CTL_SET_FILTER, CTL_GET_STATS, CTL_SET_BUFFER};

// The first field is true in about one draw of three, the "completes later" case used by the
// OpenOutcome cases. The status is success three times in five. The braced initializer evaluates
// its two rng() draws left to right, so a given seed always yields the same outcomes.
SimulatedPlatform::Outcome RandomOutcome(std::mt19937_64& rng) {
    // Listing kSuccess three times weights the draw toward success.
    static const Status kStatuses[] = {kSuccess, kSuccess, kSuccess, kFailure, kResources};
    return {rng() % 3 == 0, kStatuses[rng() % 5]};
}

TEST(DriverFuzz, RandomRequestsFramesAndCompletions) {
    const uint64_t seed = EnvOr("OMBRIX_FUZZ_SEED", 20261213);
    const uint64_t iterations = EnvOr("OMBRIX_FUZZ_ITERATIONS", 30000);
    std::mt19937_64 rng(seed);
    SimulatedPlatform sim;
    // Two adapters; only "0001" gets frames in case 4.
    sim.AddClassSubkey("0000", "ELNK3");
    sim.AddClassSubkey("0001", "NE2000");
    // A deque keeps the addresses of its elements when emplace_back adds one, so buffers, counts
    // and overlapped records handed to the driver stay valid for pending requests.
    std::deque<CallerMemory> memory;
    {
        // The driver lives in an inner scope so that its destructor runs before the leak checks at
        // the end.
        VmPFEng driver(sim);
        for (uint64_t i = 0; i < iterations; ++i) {
            // Every failure message names the seed and step, so a failing step can be replayed by
            // setting OMBRIX_FUZZ_SEED.
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " step " << i);
            // Eight equally likely steps; requests take three of them, so they are the most
            // frequent step.
            switch (rng() % 8) {
            case 0:
                // A quarter of control calls send the init message; the rest send a message number
                // below 64.
                driver.Control(static_cast<uint32_t>(rng() % 4 == 0 ? kSysDynamicDeviceInit : rng() % 64));
                break;
            case 1:
            case 2:
            case 3: {
                CallerMemory& m = memory.emplace_back();
                const uint32_t code = rng() % 8 == 0 ? static_cast<uint32_t>(rng())
                                                     : kCodes[rng() % std::size(kCodes)];
                // Between 0 and 47 random bytes.
                m.input.resize(rng() % 48);
                for (auto& b : m.input) b = static_cast<uint8_t>(rng());
                // Half the open requests name an adapter that exists, so later requests often
                // reach an open instance.
                if (code == CTL_OPEN_ADAPTER && rng() % 2) m.input = {'N', 'E', '2', '0', '0', '0', 0};
                if (code == CTL_SET_BUFFER && m.input.size() >= 4 && rng() % 2) {
                    m.input[2] &= 0x0F;  // mostly sizes a test can afford
                    m.input[3] = 0;
                }
                // Half the filter requests carry a valid compiled program, so later frames pass
                // through a real filter.
                if (code == CTL_SET_FILTER && rng() % 2) {
                    const auto program = Compile(rng() % 2 ? "tcp port 80" : "udp or arp");
                    m.input.assign(reinterpret_cast<const uint8_t*>(program.data()),
                                   reinterpret_cast<const uint8_t*>(program.data() + program.size()));
                }
                // For codes 0x80000000 to 0x8000000F with at least 8 input bytes, half get a
                // length word at offset 4 that matches the bytes after the 8-byte header or falls
                // one or two short. For example, 20 input bytes and rng() % 3 == 1 store 11.
                if ((code & 0xFFFFFFF0) == 0x80000000 && m.input.size() >= 8 && rng() % 2) {
                    CaptureRecord::StoreLe32(m.input.data() + 4,
                                             static_cast<uint32_t>(m.input.size() - 8 - rng() % 3));
                }
                // The output is either as long as the input or 0 to 599 bytes.
                m.output.resize(rng() % 2 ? m.input.size() : rng() % 600);
                m.overlapped.key = static_cast<uint32_t>(i);
                IoctlRequest request;
                request.code = code;
                request.deviceHandle = static_cast<uint32_t>(rng() % 3);
                request.processTag = 7;
                // An empty input is passed either as a null pointer or as the vector's own
                // pointer.
                request.input = m.input.empty() && rng() % 2 ? nullptr : m.input.data();
                request.inputLength = static_cast<uint32_t>(m.input.size());
                request.output = m.output.data();
                request.outputLength = static_cast<uint32_t>(m.output.size());
                // For the three OID codes, half the requests share one buffer for input and
                // output, as the OID tests do with their records.
                if (code == CTL_SET_OID || code == CTL_QUERY_OID || code == CTL_GENERIC_OID) {
                    if (rng() % 2) {
                        request.output = m.input.data();
                        request.outputLength = request.inputLength;
                    }
                }
                // One request in eight passes no count pointer and one in eight no overlapped
                // record.
                request.count = rng() % 8 ? &m.count : nullptr;
                request.overlapped = rng() % 8 ? &m.overlapped : nullptr;
                driver.DeviceIoControl(request);
                break;
            }
            case 4: {
                // Frame length 54 to 1513, port 80 or 22, seeded with the low byte of the step.
                std::vector<uint8_t> frame = TcpFrame(54 + static_cast<uint32_t>(rng() % 1460),
                                                      rng() % 2 ? 80 : 22, static_cast<uint8_t>(i));
                // A quarter of frames are cut to fewer than 80 bytes.
                frame.resize(rng() % 4 == 0 ? rng() % 80 : frame.size());
                for (NdisHandle context : sim.OpenContexts("0001")) {
                    sim.Indicate(context,
                                 SimulatedPlatform::Frame{frame.data(), static_cast<uint32_t>(frame.size())},
                                 static_cast<uint32_t>(rng() % 20),
                                 static_cast<uint32_t>(rng() % 2 ? UINT32_MAX : rng() % 64));
                }
                break;
            }
            case 5:
                // Advances by up to 1.499 s, then fires the timers that are due, so read time-outs
                // and statistics timers expire mid-run.
                sim.AdvanceMilliseconds(rng() % 1500);
                sim.FireDueTimers();
                break;
            case 6:
                sim.RunDeferred();
                break;
            case 7:
                sim.open = RandomOutcome(rng);
                sim.close = RandomOutcome(rng);
                sim.request = RandomOutcome(rng);
                sim.reset = RandomOutcome(rng);
                sim.send = RandomOutcome(rng);
                sim.transfer = RandomOutcome(rng);
                // One time in sixteen an allocation failure is armed with a count from 1 to 4.
                if (rng() % 16 == 0) sim.FailAllocation(1 + rng() % 4);
                // This draw is separate, so lock failures are switched on or off at every step of
                // this kind.
                sim.failLocks = rng() % 16 == 0;
                break;
            }
        }
        // Whatever is still pending completes before the caller memory goes away.
        sim.close = {false, kSuccess};
        // Lock and allocation failures are turned off as well, so the final deferred run can
        // finish its work.
        sim.failLocks = false;
        sim.FailAllocation(0);
        sim.RunDeferred();
    }
    // Checked after the driver's destructor: every allocation has been freed and every locked area
    // unlocked.
    EXPECT_EQ(sim.liveAllocations, 0);
    EXPECT_EQ(sim.lockedAreas, 0);
}

TEST(DriverFuzz, RandomFilterProgramsThenFrames) {
    const uint64_t seed = EnvOr("OMBRIX_FUZZ_SEED", 7);
    const uint64_t iterations = EnvOr("OMBRIX_FUZZ_ITERATIONS", 30000);
    std::mt19937_64 rng(seed);
    SimulatedPlatform sim;
    sim.AddClassSubkey("0001", "NE2000");
    VmPFEng driver(sim);
    // Unlike the first test, setup failures stop the test, because every later step needs the open
    // adapter.
    ASSERT_EQ(driver.Control(kSysDynamicDeviceInit), kSuccess);
    char name[] = "NE2000";
    IoctlRequest open;
    open.code = CTL_OPEN_ADAPTER;
    open.deviceHandle = 1;
    open.input = name;
    open.inputLength = sizeof name;
    ASSERT_EQ(driver.DeviceIoControl(open), kSuccess);
    // The buffer size is passed as a 4-byte value.
    uint32_t size = 1 << 16;
    IoctlRequest setBuffer;
    setBuffer.code = CTL_SET_BUFFER;
    setBuffer.deviceHandle = 1;
    setBuffer.input = &size;
    setBuffer.inputLength = 4;
    ASSERT_EQ(driver.DeviceIoControl(setBuffer), kSuccess);
    // The context the open created, used to indicate frames to this handle.
    NdisHandle context = sim.OpenContexts("0001").front();
    std::vector<uint8_t> readBuffer(1 << 16);

    // Opcodes that occur in real programs, plus anything at all now and then.
    static const uint16_t kCommon[] = {0x00, 0x20, 0x28, 0x30, 0x40, 0x48, 0x50, 0x80, 0x60, 0x01,
                                       0x61, 0x81, 0xb1, 0x02, 0x03, 0x04, 0x14, 0x24, 0x34, 0x54,
                                       0x64, 0x74, 0x84, 0x94, 0xa4, 0x0c, 0x3c, 0x05, 0x15, 0x25,
                                       0x35, 0x45, 0x1d, 0x06, 0x16, 0x07, 0x87, 0x0e, 0x27, 0x38};
    // Counts programs the driver takes; the final check shows the generator produces valid
    // programs at least some of the time.
    int accepted = 0;
    for (uint64_t i = 0; i < iterations; ++i) {
        // 1 to 12 instructions.
        std::vector<bpf_insn> program(1 + rng() % 12);
        for (bpf_insn& insn : program) {
            // Mostly opcodes from kCommon; one in sixteen is a random 16-bit value.
            insn.code = rng() % 16 == 0 ? static_cast<uint16_t>(rng()) : kCommon[rng() % std::size(kCommon)];
            // Three jumps in four stay below the program length; the rest take any byte value.
            insn.jt = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % program.size());
            insn.jf = static_cast<uint8_t>(rng() % 4 == 0 ? rng() : rng() % program.size());
            // Half the constants are below 80, within a typical frame's offsets; the other half
            // are fully random.
            insn.k = rng() % 2 ? static_cast<uint32_t>(rng() % 80) : static_cast<uint32_t>(rng());
        }
        // Half the programs end in a constant return below 2000, which makes acceptance far more
        // likely.
        if (rng() % 2) program.back() = BPF_STMT(BPF_RET | BPF_K, static_cast<uint32_t>(rng() % 2000));
        IoctlRequest filter;
        filter.code = CTL_SET_FILTER;
        filter.deviceHandle = 1;
        filter.input = program.data();
        // One program in eight has its byte length shortened by 0 to 7 bytes, so the length is
        // usually no multiple of the 8-byte instruction.
        filter.inputLength = static_cast<uint32_t>(program.size() * sizeof(bpf_insn) - (rng() % 8 == 0 ? rng() % 8 : 0));
        if (driver.DeviceIoControl(filter) == kSuccess) ++accepted;
        for (int f = 0; f < 4; ++f) {
            // Four frames of 0 to 1599 random bytes are indicated per program.
            std::vector<uint8_t> frame(rng() % 1600);
            for (auto& b : frame) b = static_cast<uint8_t>(rng());
            sim.Indicate(context, SimulatedPlatform::Frame{frame.data(), static_cast<uint32_t>(frame.size())},
                         14, static_cast<uint32_t>(rng() % 2 ? UINT32_MAX : rng() % 100));
        }
        IoctlRequest read;
        read.code = CTL_READ;
        read.deviceHandle = 1;
        read.output = readBuffer.data();
        // The output length ranges from 18, the record header size, up to 65535.
        read.outputLength = static_cast<uint32_t>(18 + rng() % (readBuffer.size() - 18));
        uint32_t count = 0;
        read.count = &count;
        // The named value is -1: as ReadTimeouts shows, a time-out of -1 makes a read return at
        // once, so the read below never waits.
        int32_t never = -1;
        IoctlRequest timeout;
        timeout.code = CTL_SET_READ_TIMEOUT;
        timeout.deviceHandle = 1;
        timeout.input = &never;
        timeout.inputLength = 4;
        driver.DeviceIoControl(timeout);
        if (driver.DeviceIoControl(read) == kSuccess) {
            // The reply never claims more bytes than the output holds.
            ASSERT_LE(count, read.outputLength);
            // Every record returned keeps caplen at or below datalen.
            CaptureRecordWalker walk(readBuffer.data(), count);
            CaptureRecord record;
            while (walk.Next(&record)) ASSERT_LE(record.caplen, record.datalen + 0u);
        }
    }
    EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace ombrix::driver
