#pragma once
// VmPFEng, the capture driver: its control procedure, the request dispatch over open
// instances, the receive path into each instance's ring buffer and the NDIS side (adapter
// list, open/close, OID requests, reset, send, bind and unbind).
//
// Threads: Control may be called from any number of threads; the ProtocolHandlers are
// called by the platform on its own threads. One driver lock (mutex_) guards every field
// of the driver and of its instances; it is released only while a request waits for an
// open or close completion (Platform::Yield). The driver never calls back into the
// platform's caller from inside a handler.
//
// Lifetime: `platform` must outlive the driver. Destroying the driver frees whatever the
// teardown has not freed; the platform must have stopped indicating by then.

#include <cstdint>
#include <mutex>
#include <vector>

#include "driver/Platform.h"
#include "driver/Protocol.h"

namespace ombrix::driver {

struct OpenInstance;
struct BoundAdapter;
struct RequestBlock;

class VmPFEng final : public ProtocolHandlers {
public:
    explicit VmPFEng(Platform& platform);
    ~VmPFEng();
    VmPFEng(const VmPFEng&) = delete;
    VmPFEng& operator=(const VmPFEng&) = delete;

    // The control procedure: kSysDynamicDeviceInit loads (once per load),
    // kW32DeviceIoControl dispatches `request`, every other message succeeds.
    Status Control(uint32_t message, IoctlRequest* request = nullptr);
    Status DeviceIoControl(IoctlRequest& request) { return Control(kW32DeviceIoControl, &request); }

    // For tests and diagnostics.
    bool Loaded() const;
    int32_t OpenRequestCount() const;
    std::size_t InstanceCount() const;
    std::size_t AdapterCount() const;

    // ProtocolHandlers.
    void OpenAdapterComplete(NdisHandle context, Status status, Status openError) override;
    void CloseAdapterComplete(NdisHandle context, Status status) override;
    void SendComplete(NdisHandle context, NdisPacket* packet, Status status) override;
    void TransferDataComplete(NdisHandle context, NdisPacket* packet, Status status,
                              uint32_t bytesTransferred) override;
    void ResetComplete(NdisHandle context, Status status) override;
    void RequestComplete(NdisHandle context, NdisRequest* request, Status status) override;
    Status Receive(NdisHandle context, NdisHandle receiveContext, const uint8_t* header,
                   uint32_t headerSize, const uint8_t* lookahead, uint32_t lookaheadSize,
                   uint32_t packetSize) override;
    void ReceiveComplete(NdisHandle) override {}
    void StatusIndication(NdisHandle, Status) override {}
    void StatusComplete(NdisHandle) override {}
    void BindAdapter(Status* status, NdisHandle bindContext, const char* adapterName) override;
    void UnbindAdapter(Status* status, NdisHandle context, NdisHandle unbindContext) override;
    void UnloadProtocol() override {}
    void TimeOut(NdisHandle context, uint32_t timer) override;
    bool HasRoom(NdisHandle context, uint32_t frameBytes) override;
    bool IsEmpty(NdisHandle context) override;
    uint32_t RoomBytes(NdisHandle context) override;

private:
    using Lock = std::unique_lock<std::mutex>;

    // Load and teardown.
    Status LoadLocked();
    void TeardownLocked(Lock& lock);
    void FreeAdaptersLocked();

    // Request dispatch: a table from request code to handler. Every handler runs with the
    // lock held and returns with it held (REQUIRES: lock held). Only the open, the close
    // and the read release it meanwhile, to wait for a completion or to copy out of a
    // ring; the others never touch `lock`.
    using DeviceRequestHandler = Status (VmPFEng::*)(Lock& lock, IoctlRequest& request);
    using InstanceRequestHandler = Status (VmPFEng::*)(Lock& lock, OpenInstance* instance,
                                                       IoctlRequest& request);
    Status DispatchLocked(Lock& lock, IoctlRequest& request);
    // The handler of a request that names no open instance; null for every other code.
    static DeviceRequestHandler DeviceRequestFor(uint32_t code);
    // The handler of a request to an open instance; codes it does not know do nothing.
    static InstanceRequestHandler InstanceRequestFor(uint32_t code);
    OpenInstance* FindInstanceLocked(uint32_t handle, uint32_t process) const;
    Status CloseInstanceLocked(Lock& lock, OpenInstance* instance, uint32_t* count);

    // Requests that name no open instance.
    Status OpenHandleLocked(Lock& lock, IoctlRequest& request);
    Status ListAdaptersLocked(Lock& lock, IoctlRequest& request);
    Status OpenAdapterRequestLocked(Lock& lock, IoctlRequest& request);

    // Requests to an open instance.
    Status CloseHandleRequestLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status SetModeLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status SetAuxLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status SetEventLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status SetReadTimeoutLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status ShiftTimeLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status SetFilterLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status SetBufferLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status GetStatsLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status NopLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);

    // Instances.
    OpenInstance* CreateInstanceLocked();
    void FreeInstanceLocked(OpenInstance* instance);
    bool IsLiveLocked(const OpenInstance* instance) const;
    void UnlinkInstanceLocked(OpenInstance* instance);
    void WaitWhilePendingLocked(Lock& lock, OpenInstance* instance);
    void WaitForOutstandingLocked(Lock& lock, OpenInstance* instance);

    // Receive path and reads.
    Status ReadLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    // Queues a read of an empty ring to complete with the next frame or the time-out.
    // REQUIRES: lock held.
    Status WaitForFrameLocked(OpenInstance* instance, IoctlRequest& request, uint8_t* out,
                              uint32_t size);
    // Copies what the ring holds into `out` (of `size` bytes) and returns the byte count.
    // REQUIRES: lock held on entry; held again on return, released while one span is
    // copied (after which `instance` may be gone).
    uint32_t ReadRingLocked(Lock& lock, OpenInstance* instance, uint8_t* out, uint32_t size);
    // The ring from head to tail, or from head to the wrap point, in one copy.
    // REQUIRES: lock held on entry; held again on return.
    uint32_t ReadUpToTailLocked(Lock& lock, OpenInstance* instance, uint8_t* out);
    uint32_t ReadUpToWrapLocked(Lock& lock, OpenInstance* instance, uint8_t* out);
    // As many whole records as `size` holds, across the wrap. REQUIRES: lock held.
    uint32_t CopyWholeRecordsLocked(OpenInstance* instance, uint8_t* out, uint32_t size);
    // Copies `count` ring bytes from `from` to `out` with the driver lock released, so the
    // receive path keeps storing frames meanwhile. Returns false when the ring was reset
    // or freed during the copy (the caller then leaves head and tail alone).
    // REQUIRES: lock held on entry; held again on return.
    bool CopyOutUnlocked(Lock& lock, OpenInstance* instance, const uint8_t* ring, uint32_t from, uint32_t count,
                         uint8_t* out);
    // Called before a ring is freed or its positions are reset: waits for a copy that
    // runs without the driver lock, and makes its end see the change. REQUIRES: lock held.
    void InvalidateRingLocked(OpenInstance* instance);
    Status StoreFrameLocked(OpenInstance* instance, NdisHandle receiveContext,
                            const uint8_t* header, uint32_t headerSize, uint32_t packetSize,
                            uint32_t snap);
    void DeliverToReadLocked(OpenInstance* instance, NdisHandle receiveContext,
                             const uint8_t* header, uint32_t headerSize, uint32_t packetSize,
                             uint32_t snap);
    void CompleteReadLocked(OpenInstance* instance, NdisPacket* read, uint32_t count);
    void CompleteWaitingReadsLocked(OpenInstance* instance);
    void WriteRecordHeaderLocked(const OpenInstance* instance, uint8_t* at, uint32_t caplen,
                                 uint32_t datalen) const;
    int64_t ComputeTimeOffsetLocked() const;

    // NDIS side.
    Status BuildAdapterListLocked();
    BoundAdapter* FindAdapterLocked(const char* driverName, std::size_t length);
    bool OpenAdapterLocked(Lock& lock, OpenInstance* instance, const char* name,
                           uint32_t nameLength);
    Status CloseAdapterLocked(Lock& lock, OpenInstance* instance);
    void OpenCompleteLocked(OpenInstance* instance, Status status, Status openError);
    void CloseCompleteLocked(OpenInstance* instance, Status status);
    // Destroys and frees the instance's packet and buffer descriptor pools.
    void FreePoolsLocked(OpenInstance* instance);
    Status OidRequestLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    void RequestCompleteLocked(OpenInstance* instance, RequestBlock* block, Status status);
    Status ResetLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    Status WriteLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request);
    void SendCompleteLocked(OpenInstance* instance, NdisPacket* packet);
    // The caller's memory that a request completing later writes into: its data, its
    // count (when it gave one) and its overlapped record, each locked in place.
    struct CallerAreas {
        uint8_t* buffer = nullptr;
        uint32_t* count = nullptr;
        Overlapped* overlapped = nullptr;
    };
    // Locks the three areas of `request` with `data` of `length` bytes. False, with none
    // of them left locked, when any cannot be locked.
    bool LockCallerAreas(void* data, uint32_t length, const IoctlRequest& request,
                         CallerAreas* areas);
    // Points `packet` and its `descriptor` at the caller's locked areas (data of `length`).
    static void AttachCallerAreas(NdisPacket* packet, NdisBuffer* descriptor,
                                  const CallerAreas& areas, uint32_t length);
    void ReleaseLockedAreas(uint8_t* buffer, uint32_t length, uint32_t* count,
                            Overlapped* overlapped);

    Platform& platform_;
    mutable std::mutex mutex_;
    // Held by a read while it copies out of a ring without mutex_, and by whoever frees a
    // ring or resets its positions (with mutex_ held: the order is mutex_, then ringMutex_).
    // The writer needs no part of it: it never stores into the span a read is copying,
    // whose start (head) stays put until the copy has ended.
    std::mutex ringMutex_;
    uint64_t ringGeneration_ = 0;  // GUARDED_BY(mutex_): counts frees and resets of rings
    uint64_t copyTickets_ = 0;     // GUARDED_BY(mutex_): numbers every copy without mutex_
    bool loaded_ = false;
    NdisHandle protocolHandle_ = nullptr;
    int32_t openRequests_ = 0;
    std::vector<OpenInstance*> instances_;  // the list of open instances, newest first
    std::vector<OpenInstance*> live_;       // every instance that exists, listed or not
    std::vector<BoundAdapter*> adapters_;
    std::vector<uint8_t> scratch_;          // header + lookahead joined for the filter
};

}  // namespace ombrix::driver
