#pragma once
// The capture engine: finds the adapters that the capture library offers, opens one in
// promiscuous mode and runs one capture thread that reads receive buffers and hands every
// captured frame to OnPacket, between OnBuffer and OnBufferDone.
//
// Threads: the UI thread calls EnumerateAdapters, OpenAdapter, the close operations and
// the accessors; the capture thread runs Run and OnPacket. The adapter entry in use is not
// changed while the capture thread runs.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/CaptureRecord.h"
#include "vmpfei/VmPFEi.h"

namespace ombrix {

class MessageBoxAsker;

struct AdapterEntry {
    vmpfei::ADAPTER* handle = nullptr;  // set by a successful open, null after close
    std::string name;                   // as the library lists it (at most 1023 bytes)
    std::string description;
    uint32_t address = 0;  // IPv4 header byte order, as delivered
    std::string addressText;
    uint32_t netmask = 0;
    std::string netmaskText;
    std::string gatewayText;
    vmpfei::PACKET* packet = nullptr;   // receive descriptor, created at open
    std::unique_ptr<uint8_t[]> buffer;  // receive buffer attached to `packet`
    uint32_t bufferSize = 0;
};

struct AdapterTable {
    static constexpr int kMaxAdapters = 10;
    std::array<AdapterEntry, kMaxAdapters> entries;
    int count = 0;
    int inUse = -1;  // index of the adapter of the current or last run
};

class CPacketCapture {
public:
    // Message ids of the string table used by OpenAdapter.
    static constexpr int kMsgNoAdapter = 18;
    static constexpr int kMsgCannotOpen = 19;
    static constexpr int kMsgNoMemory = 20;
    static constexpr int kReadTimeoutMs = 500;
    static constexpr int kStopWaitMs = 1000;

    // `messages` shows OpenAdapter's failures; it must outlive this object.
    explicit CPacketCapture(MessageBoxAsker& messages);
    // Ends the capture thread (waiting for it) and closes every adapter.
    virtual ~CPacketCapture();
    CPacketCapture(const CPacketCapture&) = delete;
    CPacketCapture& operator=(const CPacketCapture&) = delete;

    // Refills the adapter table from the library's lists (open handles are kept). False
    // when either list cannot be read.
    bool EnumerateAdapters();
    // True when the entry's address is neither 0.0.0.0 nor 127.0.0.1.
    bool IsUsableAdapter(int index) const;
    // Opens adapter `index` (below 0: the first usable one), attaches a receive buffer of
    // `userBufferBytes` and starts the capture thread. Failures are shown as messages
    // 18, 19 or 20 and return false.
    bool OpenAdapter(int index, uint32_t userBufferBytes, int kernelBufferBytes, bool promiscuous);
    void CloseAdapter(int index);
    void CloseAllAdapters();

    // Texts of the entry in use (also after a failed open); empty before any run.
    std::string AdapterAddressText() const;
    std::string AdapterNetmaskText() const;
    std::string AdapterGatewayText() const;
    std::string AdapterDescription() const;

    const AdapterTable& Adapters() const { return adapters_; }
    bool CaptureThreadExists() const { return thread_.joinable(); }
    // True while the capture thread is reading a receive buffer or walking one: from just
    // before its read until its last frame is accounted. A reader of the driver that finds
    // it drained and then finds this false knows every frame the driver gave out has been
    // accounted. Any thread.
    bool BufferInHand() const { return bufferInHand_.load(); }
    // Exit code of the capture thread: -1 while it runs or after it was abandoned by
    // StopThread, otherwise what Run returned.
    int32_t ThreadExitCode() const;

    // Walks the CaptureRecords of one receive buffer: OnBuffer once, then OnPacket per
    // record, then OnBufferDone once. Never reads past `size`; a truncated record ends
    // the walk. Capture thread (or a test or benchmark standing in for it).
    void ProcessBuffer(const uint8_t* data, std::size_t size);

protected:
    // The capture thread's body: wait for data (at most 500 ms), read, walk, until the
    // running flag is cleared. Returns 0.
    virtual uint32_t Run();
    // Called once per non-empty receive buffer before its records, on the capture thread.
    virtual void OnBuffer() {}
    // Called once per record; `frame` points at record.caplen captured bytes inside the
    // receive buffer, valid until OnBufferDone returns.
    virtual void OnPacket(const CaptureRecord& record, const uint8_t* frame) = 0;
    // Called once after the last record of a buffer that OnBuffer began, on the capture
    // thread, while the buffer's bytes are still valid.
    virtual void OnBufferDone() {}

    // Clears the running flag, wakes the capture thread from its wait for data, and waits
    // up to `waitMs` for it to end (a read already under way may take its read time-out).
    // Returns true when it ended (it is joined and the adapter in use can be closed).
    // Otherwise the thread is left to finish its current read and walk: it closes the
    // adapter in use itself as it ends, and the next StartThread or the destructor joins
    // it. A thread cannot be killed safely, so it is never killed.
    bool StopThread(int waitMs);
    // Joins a capture thread that StopThread left behind, waiting as long as it takes.
    void JoinThread();

    int AdapterInUse() const { return adapters_.inUse; }

private:
    void ThreadMain();
    void WakeThread();
    void Report(int messageId);
    const AdapterEntry* EntryInUse() const;

    MessageBoxAsker& messages_;
    AdapterTable adapters_;

    std::thread thread_;
    std::atomic<int32_t> running_{0};  // 1 while the capture thread is to keep reading
    std::atomic<bool> bufferInHand_{false};
    // An eventfd that StopThread and JoinThread signal, so that a capture thread waiting
    // for data ends at once instead of after its wait's time-out.
    int stopWake_ = -1;

    // Hand-over between the capture thread's end and StopThread.
    mutable std::mutex threadMutex_;
    std::condition_variable threadEnded_;
    bool threadDone_ = false;  // GUARDED_BY(threadMutex_)
    int32_t exitCode_ = -1;    // GUARDED_BY(threadMutex_)
    int closeWhenDone_ = -1;   // GUARDED_BY(threadMutex_): adapter the thread closes
};

}  // namespace ombrix
