#pragma once
// A fake capture library for tests: implements the calls of vmpfei/VmPFEi.h over a list of
// adapters set by the test and a queue of prepared receive buffers. Link it instead of
// ombrix_vmpfei (target ombrix_fake_vmpfei).
//
// PacketReceivePacket hands out one queued buffer per call; with nothing queued it waits a
// few milliseconds (not the full read time-out, to keep tests quick) and returns 0 bytes.
// The adapter's ReadEvent is always readable. Block() makes reads hang until Unblock(), to
// play a capture thread that does not end in time.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ombrix::testing {

struct FakeAdapterInfo {
    std::string name;
    std::string description;
    std::string address;  // dotted
    std::string netmask;
    std::string gateway;
};

class FakeCaptureLibrary {
public:
    static FakeCaptureLibrary& Get();

    // Back to no adapters, nothing queued, no failures, counters 0.
    void Reset();

    // Set before the engine calls the library.
    std::vector<FakeAdapterInfo> adapters;
    bool failNames = false;
    bool failDescriptions = false;
    bool failOpen = false;
    bool failSetBuff = false;
    bool failAllocate = false;

    // Receive side (any thread).
    void Queue(std::vector<uint8_t> buffer);
    // Waits until every queued buffer has been handed out and the read after it began
    // (so the engine has walked it). False on time-out.
    bool WaitUntilConsumed(int timeoutMs = 5000);
    void Block();
    void Unblock();
    // Waits until a read is hanging in Block mode.
    bool WaitUntilBlocked(int timeoutMs = 5000);

    // What the engine did.
    std::atomic<int> opens{0};
    std::atomic<int> closes{0};
    std::atomic<int> openHandles{0};
    std::atomic<int> livePackets{0};
    std::atomic<uint32_t> hwFilter{0};
    std::atomic<int> readTimeout{0};
    std::atomic<int> kernelBuffer{0};
    std::atomic<int> reads{0};
    std::string lastOpenedName;

    // Used by the fake's library functions.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<uint8_t>> queue;  // GUARDED_BY(mutex)
    bool blocking = false;                   // GUARDED_BY(mutex)
    bool blockedNow = false;                 // GUARDED_BY(mutex)
    int readsAfterLastBuffer = 0;            // GUARDED_BY(mutex)
};

}  // namespace ombrix::testing
