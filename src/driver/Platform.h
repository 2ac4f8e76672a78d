#pragma once
// The services the capture driver needs from the system underneath it, as one table of
// operations (Platform), and the driver's handlers that the system calls (ProtocolHandlers).
//
// Threads and the driver lock: the driver calls every Platform operation with its driver
// lock held, except Yield, which it calls with the lock released. An operation therefore
// never calls back into the driver from inside the call: an operation that cannot finish
// at once returns kPending and the platform calls the matching completion handler later,
// from another thread or from inside Yield. Receive indications, completions, bind and
// unbind indications and time-outs may arrive on any thread at any time; each handler
// takes the driver lock itself.
//
// A binding's indications and completions stop before CloseAdapter completes: after the
// close-completion (or a CloseAdapter that returned at once) the platform no longer uses
// the binding context.

#include <cstddef>
#include <cstdint>

#include "driver/Protocol.h"

namespace ombrix::driver {

using NdisHandle = void*;

// A buffer descriptor: `length` bytes at `data`.
struct NdisBuffer {
    NdisBuffer* nextFree = nullptr;
    uint8_t* data = nullptr;
    uint32_t length = 0;
};

// A packet descriptor with at most one chained buffer. `Send` sends the chained buffer's
// bytes; `TransferData` writes into it. The rest is the driver's protocol area.
struct NdisPacket {
    NdisBuffer* buffer = nullptr;
    // Protocol area.
    NdisPacket* link = nullptr;
    uint8_t* callerBuffer = nullptr;
    uint32_t callerLength = 0;
    uint32_t* countLocation = nullptr;
    Overlapped* overlapped = nullptr;
    uint32_t snap = 0;          // read: snap length of a frame being transferred
    uint32_t headerCopied = 0;  // read: header bytes already in the caller's buffer
    uint32_t dataLength = 0;    // read: packet size P of that frame
    uint8_t kind = 0;           // which operation holds the descriptor (driver's own)
    NdisPacket* nextFree = nullptr;
};

// An NDIS request: 16 reserved bytes, then type, OID, information buffer and lengths.
struct NdisRequest {
    uint8_t reserved[16] = {};
    uint32_t type = 0;
    uint32_t oid = 0;
    void* information = nullptr;
    uint32_t informationLength = 0;
    uint32_t bytesWritten = 0;
    uint32_t bytesNeeded = 0;
};

// Local date and time: days since 1980-01-01 and milliseconds since midnight.
struct DateAndTime {
    uint32_t days = 0;
    uint32_t milliseconds = 0;
};

// The driver's handlers. `context` is the binding context the driver gave OpenAdapter.
class ProtocolHandlers {
public:
    virtual void OpenAdapterComplete(NdisHandle context, Status status, Status openError) = 0;
    virtual void CloseAdapterComplete(NdisHandle context, Status status) = 0;
    virtual void SendComplete(NdisHandle context, NdisPacket* packet, Status status) = 0;
    virtual void TransferDataComplete(NdisHandle context, NdisPacket* packet, Status status,
                                      uint32_t bytesTransferred) = 0;
    virtual void ResetComplete(NdisHandle context, Status status) = 0;
    virtual void RequestComplete(NdisHandle context, NdisRequest* request, Status status) = 0;
    // One frame: `headerSize` MAC header bytes, `lookaheadSize` bytes of the data after it
    // (the two pieces need not be contiguous), `packetSize` data bytes on the wire. The
    // rest of the data, when the lookahead is short, comes through TransferData with
    // `receiveContext`, which stays valid until this call returns. Returns kSuccess when
    // taken, kNotAccepted otherwise.
    virtual Status Receive(NdisHandle context, NdisHandle receiveContext, const uint8_t* header,
                           uint32_t headerSize, const uint8_t* lookahead,
                           uint32_t lookaheadSize, uint32_t packetSize) = 0;
    virtual void ReceiveComplete(NdisHandle context) = 0;
    virtual void StatusIndication(NdisHandle context, Status status) = 0;
    virtual void StatusComplete(NdisHandle context) = 0;
    // `adapterName` is zero-terminated. The handler writes its result into *status.
    virtual void BindAdapter(Status* status, NdisHandle bindContext, const char* adapterName) = 0;
    virtual void UnbindAdapter(Status* status, NdisHandle context, NdisHandle unbindContext) = 0;
    virtual void UnloadProtocol() = 0;
    // A time-out set with Platform::SetTimeOut ran out.
    virtual void TimeOut(NdisHandle context, uint32_t timer) = 0;

    // Not NDIS: for a back end that must not lose frames (a file replay). HasRoom is true
    // when a frame of `frameBytes` bytes would not be dropped for want of room now, or
    // when waiting cannot help (statistics mode, a waiting read, an instance that is
    // gone, an empty buffer whose reads never wait). A frame that an empty buffer would
    // drop at its end waits for a read that waits (which takes the frame whole); without
    // a buffer it waits for one or for a read. IsEmpty is true when the instance holds
    // no stored frame (or is gone).
    virtual bool HasRoom(NdisHandle context, uint32_t frameBytes) = 0;
    virtual bool IsEmpty(NdisHandle context) = 0;
    // Bytes of ring that frames can take from now on without a wrap and without a drop,
    // counting each frame as its 4-aligned record (frame + 18): frames whose records add
    // up to less than this are stored. UINT32_MAX where HasRoom never waits; 0 without
    // a buffer. Only the receive path uses room, so the figure stays true until used up.
    virtual uint32_t RoomBytes(NdisHandle context) = 0;

protected:
    ~ProtocolHandlers() = default;
};

// What the driver gives NdisRegisterProtocol.
struct ProtocolCharacteristics {
    uint8_t majorVersion = 3;
    uint8_t minorVersion = 10;
    const char* name = "VmPFEng";
    ProtocolHandlers* handlers = nullptr;
};

class Platform {
public:
    virtual ~Platform() = default;

    using RegKey = uintptr_t;
    static constexpr RegKey kLocalMachine = 0x80000002;

    // Memory (NdisAllocateMemory / NdisFreeMemory). Null when none is left.
    virtual void* AllocateMemory(std::size_t bytes) = 0;
    virtual void FreeMemory(void* block) = 0;

    // Registry: open a subkey, enumerate subkey names (false past the end), read a string
    // value into `data` (*size in: room, out: bytes with the zero), close a key.
    virtual bool RegOpenKey(RegKey parent, const char* name, RegKey* key) = 0;
    virtual bool RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) = 0;
    virtual bool RegQueryValue(RegKey key, const char* name, char* data, uint32_t* size) = 0;
    virtual void RegCloseKey(RegKey key) = 0;

    // NDIS.
    virtual bool NdisPresent() = 0;
    virtual Status RegisterProtocol(const ProtocolCharacteristics& characteristics,
                                    NdisHandle* protocol) = 0;
    virtual void DeregisterProtocol(NdisHandle protocol) = 0;
    virtual Status OpenAdapter(Status* openError, NdisHandle* binding, uint32_t* selectedMedium,
                               const uint32_t* media, uint32_t mediaCount, NdisHandle protocol,
                               NdisHandle context, const char* adapterName,
                               uint32_t nameLength) = 0;
    virtual Status CloseAdapter(NdisHandle binding) = 0;
    virtual Status Request(NdisHandle binding, NdisRequest* request) = 0;
    virtual Status Reset(NdisHandle binding) = 0;
    virtual Status Send(NdisHandle binding, NdisPacket* packet) = 0;
    // Copies `bytes` data bytes from `offset` of the frame being indicated into the
    // packet's chained buffer. Only valid during Receive.
    virtual Status TransferData(NdisHandle binding, NdisHandle receiveContext, uint32_t offset,
                                uint32_t bytes, NdisPacket* packet, uint32_t* transferred) = 0;
    // How many of the `packetSize` data bytes of the frame being indicated TransferData can
    // give: all of them for a frame off a network; fewer for a frame that was captured cut
    // short (a replayed record whose wire length is above its captured length), whose
    // record never holds more, so the driver reserves no room for the rest.
    virtual uint32_t TransferableBytes(NdisHandle /*receiveContext*/, uint32_t packetSize) {
        return packetSize;
    }
    virtual void CompleteBind(NdisHandle bindContext, Status status, Status openError) = 0;
    // The driver name the system records for a binding; writes at most `size` bytes with
    // the zero and returns the name's full length.
    virtual std::size_t BindingDriverName(NdisHandle binding, char* name, std::size_t size) = 0;

    // Time: the real-time count (kTicksPerSecond a second) and the local date and time.
    virtual uint64_t RealTimeTicks() = 0;
    virtual DateAndTime LocalDateAndTime() = 0;
    // A one-shot time-out that calls handlers->TimeOut(context, handle); nonzero handle,
    // 0 when none can be set. A cancelled time-out may still run if it was already due:
    // the driver checks the handle.
    virtual uint32_t SetTimeOut(uint32_t milliseconds, NdisHandle context) = 0;
    virtual void CancelTimeOut(uint32_t timer) = 0;

    // The caller's event (ring-0 handle given by CTL_SET_EVENT).
    virtual void SetEvent(uint32_t event) = 0;
    virtual void ResetEvent(uint32_t event) = 0;
    virtual void CloseEvent(uint32_t event) = 0;

    // Completes a request that replied kCompletesLater; `key` is the overlapped record's key.
    virtual void CompleteRequest(uint32_t key) = 0;
    // Locks `length` bytes of a caller's memory for a request that completes later and
    // returns the address to use until UnlockMemory; null when it cannot be locked.
    virtual void* LockMemory(void* address, std::size_t length) = 0;
    virtual void UnlockMemory(void* locked, std::size_t length) = 0;

    // Gives up the processor while the driver waits for an open or close completion.
    virtual void Yield() = 0;
};

}  // namespace ombrix::driver
