#pragma once
// The capture driver's platform on Linux: memory, a registry that lists the back end's
// adapters, NDIS operations over capture sources (one receive thread per open binding),
// the real-time count and local time, a timer thread for read time-outs, eventfd events,
// request completions that the capture library waits for, and the yield of the open and
// close waits.
//
// Threads: the driver calls the Platform operations with its lock held; a binding's
// receive thread calls the driver's Receive, the timer thread its TimeOut. CloseAdapter
// returns pending: the binding's receive thread is stopped and joined in Yield (the driver
// lock is released there), which then completes the close.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/Problem.h"

#include "driver/Platform.h"
#include "platform/CaptureSource.h"

namespace ombrix::platform {

class LinuxPlatform final : public driver::Platform {
public:
    explicit LinuxPlatform(std::unique_ptr<CaptureBackend> backend);
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    CaptureBackend& backend() { return *backend_; }

    // An event a receive thread signalled, to be written at the end of its burst, with
    // the number of events closed at the time.
    struct PendingEvent {
        uint32_t event;
        uint64_t closesBefore;
    };
    // Writes the pending events that are still open and empties the list.
    void FlushEvents(std::vector<PendingEvent>& pending);

    // --- For the capture library ----------------------------------------------------------
    // A fresh key for an overlapped record.
    uint32_t NewCompletionKey();
    // Waits until the request with `key` completed, then forgets the key.
    void WaitForCompletion(uint32_t key);
    // Forgets a key whose request replied at once (its completion may have been recorded).
    void ForgetCompletion(uint32_t key);
    // A reader took data out of the driver: a replay that waits for room looks again.
    void NotifyRoom();
    // The last failed adapter open: as a problem, and as its English text.
    Problem LastProblem() const;
    std::string LastError() const { return EnglishText(LastProblem()); }
    // Kernel drops of the open binding(s) of `adapter`; whether its replay is finished.
    uint64_t SourceDrops(const std::string& adapter) const;
    bool ReplayFinished(const std::string& adapter) const;
    // True when every open binding of `adapter` has handed over all frames and the
    // driver holds none of them any more.
    bool ReplayDrained(const std::string& adapter) const;
    // Why the finished replay of `adapter` stopped before the end of its file; empty when
    // it read the whole file (or has not finished).
    std::string ReplayError(const std::string& adapter) const;

    // --- Platform -------------------------------------------------------------------------
    void* AllocateMemory(std::size_t bytes) override;
    void FreeMemory(void* block) override;
    bool RegOpenKey(RegKey parent, const char* name, RegKey* key) override;
    bool RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) override;
    bool RegQueryValue(RegKey key, const char* name, char* data, uint32_t* size) override;
    void RegCloseKey(RegKey) override {}
    bool NdisPresent() override { return true; }
    driver::Status RegisterProtocol(const driver::ProtocolCharacteristics& characteristics,
                                    driver::NdisHandle* protocol) override;
    void DeregisterProtocol(driver::NdisHandle protocol) override;
    driver::Status OpenAdapter(driver::Status* openError, driver::NdisHandle* binding,
                               uint32_t* selectedMedium, const uint32_t* media,
                               uint32_t mediaCount, driver::NdisHandle protocol,
                               driver::NdisHandle context, const char* adapterName,
                               uint32_t nameLength) override;
    driver::Status CloseAdapter(driver::NdisHandle binding) override;
    driver::Status Request(driver::NdisHandle binding, driver::NdisRequest* request) override;
    driver::Status Reset(driver::NdisHandle) override { return driver::kSuccess; }
    driver::Status Send(driver::NdisHandle binding, driver::NdisPacket* packet) override;
    driver::Status TransferData(driver::NdisHandle binding, driver::NdisHandle receiveContext,
                                uint32_t offset, uint32_t bytes, driver::NdisPacket* packet,
                                uint32_t* transferred) override;
    uint32_t TransferableBytes(driver::NdisHandle receiveContext, uint32_t packetSize) override;
    void CompleteBind(driver::NdisHandle, driver::Status, driver::Status) override {}
    std::size_t BindingDriverName(driver::NdisHandle binding, char* name,
                                  std::size_t size) override;
    uint64_t RealTimeTicks() override;
    driver::DateAndTime LocalDateAndTime() override;
    uint32_t SetTimeOut(uint32_t milliseconds, driver::NdisHandle context) override;
    void CancelTimeOut(uint32_t timer) override;
    void SetEvent(uint32_t event) override;
    void ResetEvent(uint32_t event) override;
    void CloseEvent(uint32_t event) override;
    void CompleteRequest(uint32_t key) override;
    void* LockMemory(void* address, std::size_t) override { return address; }
    void UnlockMemory(void*, std::size_t) override {}
    void Yield() override;

private:
    struct Binding;
    class Sink;
    void ReceiveLoop(Binding* binding);
    void TimerLoop();
    void FinishCloses();

    std::unique_ptr<CaptureBackend> backend_;
    std::atomic<driver::ProtocolHandlers*> handlers_{nullptr};

    mutable std::mutex mutex_;  // bindings, closing list, registry snapshot, last error
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::vector<Binding*> closing_;
    std::vector<AdapterDescription> registryAdapters_;  // in the registry's order
    Problem lastError_;

    std::mutex timerMutex_;
    std::condition_variable timerWake_;
    struct Timer {
        int64_t dueNs;
        driver::NdisHandle context;
    };
    std::map<uint32_t, Timer> timers_;
    uint32_t nextTimer_ = 1;
    bool stopTimers_ = false;
    std::thread timerThread_;

    std::mutex roomMutex_;
    std::condition_variable roomWake_;
    uint64_t roomEpoch_ = 0;  // GUARDED_BY(roomMutex_): counts NotifyRoom calls

    std::mutex completionMutex_;
    std::condition_variable completionWake_;
    std::set<uint32_t> completed_;
    std::atomic<uint32_t> nextKey_{1};

    static constexpr int kEventSlots = 4096;
    std::atomic<bool> eventSignalled_[kEventSlots] = {};

    // Closing an event and writing one that a receive thread signalled earlier exclude
    // each other; eventClosedAt_ tells, by the count of closes, when a descriptor was last
    // closed, so a write signalled before that close is dropped.
    std::mutex eventsMutex_;
    std::unordered_map<uint32_t, uint64_t> eventClosedAt_;  // GUARDED_BY(eventsMutex_)
    std::atomic<uint64_t> eventCloses_{0};  // written under eventsMutex_ and the driver lock
};

}  // namespace ombrix::platform
