#pragma once
// A simulated system under the capture driver, for tests and benchmarks: a registry held
// in memory, adapters the test opens frames on, NDIS operations that complete at once or
// later (when the driver yields or the test says so), time the test moves, time-outs the
// test fires, sends and completions the test can inspect, and memory or page locks that
// can be made to fail.
//
// Threads: the driver calls the operations with its lock held; the test's own calls
// (IndicateFrame, FireTimer, RunDeferred, Bind, Unbind) call the driver's handlers and must
// not be made from inside an operation. The simulator's state is guarded by its own mutex,
// which is never held while a driver handler runs.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/Platform.h"

namespace ombrix::driver {

class SimulatedPlatform final : public Platform {
public:
    SimulatedPlatform();
    ~SimulatedPlatform() override;

    // How an NDIS operation ends: at once with `status`, or pending and later with it.
    struct Outcome {
        bool pend = false;
        Status status = kSuccess;
    };

    // --- Set-up -------------------------------------------------------------------------
    // Adds HKLM\SYSTEM\CURRENTCONTROLSET\SERVICES\CLASS\NET\<subkey>, with NDIS\LOGDRIVERNAME
// = `driverName` unless `driverName` is null. An empty `subkey` makes only the class key.
    void AddClassSubkey(const std::string& subkey, const char* driverName);
    void RemoveRegistry();  // the class key no longer exists
    bool ndisPresent = true;
    Status registerStatus = kSuccess;
    Outcome open, close, request, reset, send, transfer;
    // Answers of query requests, by OID; a query copies at most the request's length.
    std::map<uint32_t, std::vector<uint8_t>> oidValues;
    // Driver names NDIS records for bindings, by adapter (binding) name.
    std::map<std::string, std::string> bindingDriverNames;
    // Memory: blocks above 64 MiB are refused like an exhausted pool; the allocation with this ordinal (counted from 1 after setting it) fails;
    // 0 fails none. Page locks fail while `failLocks` is set.
    void FailAllocation(uint64_t nth);
    bool failLocks = false;
    bool runDeferredOnYield = true;
    std::function<void()> onYield;

    // --- Driving the driver -------------------------------------------------------------
    // The driver's handlers, known once it registered.
    ProtocolHandlers* handlers() const;
    // Indicates one frame to every open binding of `adapter` (by binding name): the first
    // `headerSize` bytes as header, `lookahead` bytes after it as lookahead (all when
    // larger), the rest reachable through TransferData. Returns the last handler result.
    Status IndicateFrame(const std::string& adapter, const std::vector<uint8_t>& frame,
                         uint32_t lookahead = UINT32_MAX, uint32_t headerSize = 14);
    // The same for one binding context (no lookup): the fast path for benchmarks.
    struct Frame {
        const uint8_t* data;
        uint32_t size;
    };
    Status Indicate(NdisHandle context, const Frame& frame, uint32_t headerSize, uint32_t lookahead);
    // Runs the completions of operations that pended; returns how many ran.
    int RunDeferred();
    // Time: the real-time count moves with the local clock.
    void AdvanceMilliseconds(uint64_t ms);
    void SetLocalDateAndTime(uint32_t daysSince1980, uint32_t millisecondsOfDay);
    std::atomic<uint64_t> ticks{1000000};
    // Fires one time-out, or every time-out that is due; returns how many fired.
    bool FireTimer(uint32_t timer);
    int FireDueTimers();
    std::vector<uint32_t> ActiveTimers() const;
    // Bind and unbind indications, as NDIS makes them.
    Status Bind(const std::string& adapterName, NdisHandle bindContext);
    Status Unbind(NdisHandle context);

    // --- What the driver did ------------------------------------------------------------
    std::vector<NdisHandle> OpenContexts(const std::string& adapter) const;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint32_t> completedKeys;     // read only while no other thread runs
    std::size_t CompletedCount() const;     // safe from any thread
    std::vector<uint32_t> signalledEvents;   // SetEvent calls
    std::vector<uint32_t> resetEvents;       // ResetEvent calls
    std::vector<uint32_t> closedEvents;      // CloseEvent calls
    std::vector<NdisRequest> requests;       // copies of every NdisRequest made
    struct BindCompletion {
        NdisHandle context;
        Status status;
    };
    std::vector<BindCompletion> bindCompletions;
    int registered = 0;
    int deregistered = 0;
    std::atomic<int> yields{0};
    int64_t liveAllocations = 0;
    int64_t lockedAreas = 0;
    std::string lastOpenedName;

    // --- Platform -----------------------------------------------------------------------
    void* AllocateMemory(std::size_t bytes) override;
    void FreeMemory(void* block) override;
    bool RegOpenKey(RegKey parent, const char* name, RegKey* key) override;
    bool RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) override;
    bool RegQueryValue(RegKey key, const char* name, char* data, uint32_t* size) override;
    void RegCloseKey(RegKey) override {}
    bool NdisPresent() override { return ndisPresent; }
    Status RegisterProtocol(const ProtocolCharacteristics& characteristics,
                            NdisHandle* protocol) override;
    void DeregisterProtocol(NdisHandle protocol) override;
    Status OpenAdapter(Status* openError, NdisHandle* binding, uint32_t* selectedMedium,
                       const uint32_t* media, uint32_t mediaCount, NdisHandle protocol,
                       NdisHandle context, const char* adapterName, uint32_t nameLength) override;
    Status CloseAdapter(NdisHandle binding) override;
    Status Request(NdisHandle binding, NdisRequest* request) override;
    Status Reset(NdisHandle binding) override;
    Status Send(NdisHandle binding, NdisPacket* packet) override;
    Status TransferData(NdisHandle binding, NdisHandle receiveContext, uint32_t offset,
                        uint32_t bytes, NdisPacket* packet, uint32_t* transferred) override;
    void CompleteBind(NdisHandle bindContext, Status status, Status openError) override;
    std::size_t BindingDriverName(NdisHandle binding, char* name, std::size_t size) override;
    uint64_t RealTimeTicks() override { return ticks.load(std::memory_order_relaxed); }
    DateAndTime LocalDateAndTime() override;
    uint32_t SetTimeOut(uint32_t milliseconds, NdisHandle context) override;
    void CancelTimeOut(uint32_t timer) override;
    void SetEvent(uint32_t event) override;
    void ResetEvent(uint32_t event) override;
    void CloseEvent(uint32_t event) override;
    void CompleteRequest(uint32_t key) override;
    void* LockMemory(void* address, std::size_t length) override;
    void UnlockMemory(void* locked, std::size_t length) override;
    void Yield() override;

private:
    struct Key;
    struct Binding;
    struct Timer {
        uint64_t due;
        NdisHandle context;
    };
    Key* KeyOf(RegKey key) const;
    void Defer(std::function<void()> completion);

    mutable std::mutex mutex_;
    std::unique_ptr<Key> root_;
    ProtocolHandlers* handlers_ = nullptr;
    std::vector<std::unique_ptr<Binding>> bindings_;
    std::vector<std::function<void()>> deferred_;
    std::map<uint32_t, Timer> timers_;
    uint32_t nextTimer_ = 1;
    uint64_t allocations_ = 0;
    uint64_t failAt_ = 0;
    uint64_t nowMs_ = 0;  // milliseconds since 1980-01-01 local
};

}  // namespace ombrix::driver
