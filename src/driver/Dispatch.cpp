// Control procedure, request dispatch, open instances, load and teardown.

#include <pcap/pcap.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "common/CaptureRecord.h"
#include "driver/BpfCheck.h"
#include "driver/Instance.h"
#include "driver/VmPFEng.h"

namespace ombrix::driver {
namespace {

// A null count pointer is skipped, so handlers may call this whether or not the caller asked for a
// count.
void SetCount(const IoctlRequest& request, uint32_t count) {
    if (request.count) *request.count = count;
}

// The reply to a request the driver turns down: nothing written.
Status Refuse(const IoctlRequest& request) {
    SetCount(request, 0);
    return kFailure;
}

// Reads a little-endian value of `Size` bytes from the request's input; false when the
// input is shorter.
template <class T>
bool ReadInput(const IoctlRequest& request, T* value) {
    // The width comes from T: the time shift reads an int16_t, so 2 bytes are needed and 1 is
    // refused. Input bytes beyond sizeof(T) are ignored.
    if (!request.input || request.inputLength < sizeof(T)) return false;
    std::memcpy(value, request.input, sizeof(T));
    return true;
}

template <class Handler>
struct RequestEntry {
    uint32_t code;
    Handler handler;
};

// A linear search: the tables are short and the codes too sparse to index.
template <class Handler, std::size_t N>
Handler HandlerFor(const RequestEntry<Handler> (&table)[N], uint32_t code, Handler otherwise) {
    // The first matching entry wins, so a code listed twice uses its earlier handler. An unknown
    // code yields `otherwise`.
    for (const RequestEntry<Handler>& entry : table) {
        if (entry.code == code) return entry.handler;
    }
    return otherwise;
}

}  // namespace

VmPFEng::VmPFEng(Platform& platform) : platform_(platform) {}

// Teardown runs first while still loaded, closing every listed instance through the platform. Then
// anything left in live_ is freed after its waiting reads are completed, and the adapter list goes
// last.
VmPFEng::~VmPFEng() {
    Lock lock(mutex_);
    if (loaded_) TeardownLocked(lock);
    // FreeInstanceLocked erases the instance from live_, so each pass takes a new back and the
    // loop ends when live_ is empty.
    while (!live_.empty()) {
        OpenInstance* instance = live_.back();
        CompleteWaitingReadsLocked(instance);
        FreeInstanceLocked(instance);
    }
    FreeAdaptersLocked();
}

// Each getter reads under the same driver lock that every writer holds.
bool VmPFEng::Loaded() const {
    std::lock_guard lock(mutex_);
    return loaded_;
}

int32_t VmPFEng::OpenRequestCount() const {
    std::lock_guard lock(mutex_);
    return openRequests_;
}

std::size_t VmPFEng::InstanceCount() const {
    std::lock_guard lock(mutex_);
    return instances_.size();
}

std::size_t VmPFEng::AdapterCount() const {
    std::lock_guard lock(mutex_);
    return adapters_.size();
}

// Every control message enters here and runs under the driver lock, which handlers may release
// while they wait. Messages other than the two handled report success and do nothing.
Status VmPFEng::Control(uint32_t message, IoctlRequest* request) {
    Lock lock(mutex_);
    switch (message) {
    case kSysDynamicDeviceInit:
        // A second init while loaded succeeds without registering the protocol again.
        return loaded_ ? kSuccess : LoadLocked();
    case kW32DeviceIoControl:
        // Without a request record there is no count to clear, so the call just fails.
        if (!request) return kFailure;
        // After the teardown the driver serves nothing until the next load.
        if (!loaded_) {
            SetCount(*request, 0);
            return kFailure;
        }
        return DispatchLocked(lock, *request);
    default:
        return kSuccess;
    }
}

// Load order: NDIS must be present, the protocol is registered with this object as its handlers,
// and the adapter list is built from the registry. loaded_ is set only when all three succeed.
Status VmPFEng::LoadLocked() {
    if (!platform_.NdisPresent()) return kFailure;
    ProtocolCharacteristics characteristics;
    characteristics.handlers = this;
    NdisHandle handle = nullptr;
    const Status status = platform_.RegisterProtocol(characteristics, &handle);
    // A failed registration leaves protocolHandle_ untouched and passes the platform's status back
    // as it is.
    if (status != kSuccess) return status;
    protocolHandle_ = handle;
    if (BuildAdapterListLocked() != kSuccess) {
        // A load that fails leaves nothing registered behind it.
        FreeAdaptersLocked();
        platform_.DeregisterProtocol(protocolHandle_);
        protocolHandle_ = nullptr;
        return kFailure;
    }
    // A fresh load starts with no listed instances and an open count of zero.
    // CloseHandleRequestLocked uses that count to decide when to tear down.
    instances_.clear();
    openRequests_ = 0;
    loaded_ = true;
    return kSuccess;
}

// The lock is released inside closes and yields, so instances_ can change between passes. For that
// reason each pass searches the list afresh rather than iterating it.
void VmPFEng::TeardownLocked(Lock& lock) {
    // Every instance is closed, however many there are: a fixed table would leave the
    // ones beyond it open with their buffers and bindings.
    while (!instances_.empty()) {
        // Instances marked closing belong to a close, open, bind or unbind that is waiting
        // elsewhere; only the others are taken here.
        auto it = std::find_if(instances_.begin(), instances_.end(),
                               [](const OpenInstance* i) { return !i->closing; });
        if (it == instances_.end()) {
            // Another thread is closing what is left; let it finish.
            lock.unlock();
            platform_.Yield();
            lock.lock();
            continue;
        }
        OpenInstance* instance = *it;
        // A failed close sets closing back to false, so the same instance would be picked on every
        // pass. Freeing it directly ends that. The live check is needed because another thread may
        // have freed it while the lock was released.
        if (CloseInstanceLocked(lock, instance, nullptr) != kSuccess && IsLiveLocked(instance)) {
            FreeInstanceLocked(instance);
        }
    }
    // Adapters are freed and the protocol deregistered only after every instance is gone, since
    // the closes still use the bindings.
    FreeAdaptersLocked();
    platform_.DeregisterProtocol(protocolHandle_);
    protocolHandle_ = nullptr;
    openRequests_ = 0;
    loaded_ = false;
}

// Device-wide requests need no instance. Every other code goes to the instance owned by this
// device handle and process tag, and fails when there is none.
Status VmPFEng::DispatchLocked(Lock& lock, IoctlRequest& request) {
    if (const DeviceRequestHandler handler = DeviceRequestFor(request.code)) {
        return (this->*handler)(lock, request);
    }
    OpenInstance* instance = FindInstanceLocked(request.deviceHandle, request.processTag);
    if (!instance) return kFailure;
    // The lookup is never null: unknown codes fall back to NopLocked, so an unrecognised request
    // on a found instance succeeds with a zero count.
    return (this->*InstanceRequestFor(request.code))(lock, instance, request);
}

VmPFEng::DeviceRequestHandler VmPFEng::DeviceRequestFor(uint32_t code) {
    static constexpr RequestEntry<DeviceRequestHandler> kRequests[] = {
        {CTL_OPEN_HANDLE, &VmPFEng::OpenHandleLocked},
        {CTL_LIST_ADAPTERS, &VmPFEng::ListAdaptersLocked},
        {CTL_OPEN_ADAPTER, &VmPFEng::OpenAdapterRequestLocked},
    };
    return HandlerFor(kRequests, code, DeviceRequestHandler{nullptr});
}

VmPFEng::InstanceRequestHandler VmPFEng::InstanceRequestFor(uint32_t code) {
    // Searched in order: the read, by far the most frequent request, comes first.
    static constexpr RequestEntry<InstanceRequestHandler> kRequests[] = {
        {CTL_READ, &VmPFEng::ReadLocked},
        {CTL_WRITE, &VmPFEng::WriteLocked},
        {CTL_CLOSE_HANDLE, &VmPFEng::CloseHandleRequestLocked},
        {CTL_SET_OID, &VmPFEng::OidRequestLocked},
        {CTL_QUERY_OID, &VmPFEng::OidRequestLocked},
        {CTL_GENERIC_OID, &VmPFEng::OidRequestLocked},
        {CTL_RESET, &VmPFEng::ResetLocked},
        {CTL_SET_MODE, &VmPFEng::SetModeLocked},
        {CTL_SET_AUX, &VmPFEng::SetAuxLocked},
        {CTL_SET_EVENT, &VmPFEng::SetEventLocked},
        {CTL_SET_READ_TIMEOUT, &VmPFEng::SetReadTimeoutLocked},
        {CTL_SHIFT_TIME, &VmPFEng::ShiftTimeLocked},
        {CTL_SET_FILTER, &VmPFEng::SetFilterLocked},
        {CTL_GET_STATS, &VmPFEng::GetStatsLocked},
        {CTL_SET_BUFFER, &VmPFEng::SetBufferLocked},
        {CTL_NOP, &VmPFEng::NopLocked},
    };
    return HandlerFor(kRequests, code, InstanceRequestHandler{&VmPFEng::NopLocked});
}

// Opening the device handle allocates nothing; instances come only from CTL_OPEN_ADAPTER.
Status VmPFEng::OpenHandleLocked(Lock&, IoctlRequest& request) {
    SetCount(request, 0);
    return kSuccess;
}

Status VmPFEng::NopLocked(Lock&, OpenInstance*, IoctlRequest& request) {
    SetCount(request, 0);
    return kSuccess;
}

// Statistics mode zeroes the byte and packet totals and gives a read timeout of 1000 when none is
// set. Any mode other than the two known ones fails with the count left untouched.
Status VmPFEng::SetModeLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    int32_t mode = 0;
    if (!ReadInput(request, &mode)) return Refuse(request);
    if (mode == kModeStatistics) {
        instance->mode = kModeStatistics;
        instance->statBytes = 0;
        instance->statPackets = 0;
        if (instance->readTimeout == 0) instance->readTimeout = 1000;
        return kSuccess;
    }
    if (mode == kModeCapture) {
        instance->mode = kModeCapture;
        return kSuccess;
    }
    return kFailure;
}

// The value is stored without a range check and echoed back as the count, so an input of -1 comes
// back as 0xFFFFFFFF.
Status VmPFEng::SetAuxLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    int32_t value = 0;
    if (!ReadInput(request, &value)) return Refuse(request);
    instance->auxValue = value;
    SetCount(request, static_cast<uint32_t>(value));
    return kSuccess;
}

// Passing 0 closes the current event and leaves the instance with none. Passing the handle already
// held keeps it open.
Status VmPFEng::SetEventLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    uint32_t event = 0;
    if (!ReadInput(request, &event)) return Refuse(request);
    // The driver owns the handle it is given; one it replaces is released.
    if (instance->event != 0 && instance->event != event) platform_.CloseEvent(instance->event);
    instance->event = event;
    SetCount(request, 0);
    return kSuccess;
}

// There is no range check: zero or a negative timeout is stored as given and echoed back.
Status VmPFEng::SetReadTimeoutLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    int32_t timeout = 0;
    if (!ReadInput(request, &timeout)) return Refuse(request);
    instance->readTimeout = timeout;
    SetCount(request, static_cast<uint32_t>(timeout));
    return kSuccess;
}

// The shift is minutes × 60 × kTicksPerSecond, taken in 64 bits. It is added in unsigned
// arithmetic, so the offset wraps instead of overflowing a signed value. For example, -1 minute
// subtracts 60 × kTicksPerSecond, and the count comes back as 0xFFFFFFFF.
Status VmPFEng::ShiftTimeLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    int16_t minutes = 0;
    if (!ReadInput(request, &minutes)) return Refuse(request);
    const uint64_t shift =
        static_cast<uint64_t>(int64_t{minutes} * 60 * static_cast<int64_t>(kTicksPerSecond));
    instance->timeOffset =
        static_cast<int64_t>(static_cast<uint64_t>(instance->timeOffset) + shift);
    SetCount(request, static_cast<uint32_t>(int32_t{minutes}));
    return kSuccess;
}

// The key is the pair of device handle and process tag, so the same handle value from two
// processes finds different instances. The first match in instances_ order wins.
OpenInstance* VmPFEng::FindInstanceLocked(uint32_t handle, uint32_t process) const {
    for (OpenInstance* instance : instances_) {
        // Instances of bind indications have no owner, and one that is closing is gone
        // for requests already.
        if (!instance->userOpen || instance->closing) continue;
        if (instance->ownerHandle == handle && instance->ownerProcess == process) return instance;
    }
    return nullptr;
}

// openRequests_ counts every open attempt, failed ones included, and each close-handle request
// takes one away. The name ends at its first zero within inputLength; an unterminated name uses
// all inputLength bytes.
Status VmPFEng::OpenAdapterRequestLocked(Lock& lock, IoctlRequest& request) {
    ++openRequests_;
    const char* text = static_cast<const char*>(request.input);
    const std::size_t length = text ? strnlen(text, request.inputLength) : 0;
    BoundAdapter* entry = FindAdapterLocked(text ? text : "", length);
    if (!entry) return kFailure;
    // The entry may go away while the open waits with the lock released.
    char bindingName[kNameField];
    std::memcpy(bindingName, entry->bindingName, kNameField);
    const uint16_t bindingLength = entry->bindingLength;

    // A failure here returns with openRequests_ already raised. The instance only becomes listed
    // once its open completes successfully.
    OpenInstance* instance = CreateInstanceLocked();
    if (!instance) return kFailure;
    instance->userOpen = true;
    instance->ownerHandle = request.deviceHandle;
    instance->ownerProcess = request.processTag;
    // Listed as soon as the open completes, but still ours until the wait below has seen
    // that: requests, a teardown or an unbind meanwhile must not close and free it.
    instance->closing = true;
    // A failed open never listed the instance, so this free is its only release.
    if (!OpenAdapterLocked(lock, instance, bindingName, bindingLength)) {
        FreeInstanceLocked(instance);
        return kFailure;
    }
    // Clearing closing only after success makes the instance visible to FindInstanceLocked and to
    // teardown.
    instance->closing = false;
    return kSuccess;
}

// The result of the close is ignored and success is always reported. The close that brings the
// count to zero or below while loaded tears the whole driver down.
Status VmPFEng::CloseHandleRequestLocked(Lock& lock, OpenInstance* instance,
                                         IoctlRequest& request) {
    CloseInstanceLocked(lock, instance, request.count);
    --openRequests_;
    if (openRequests_ > 0 || !loaded_) return kSuccess;
    TeardownLocked(lock);
    return kSuccess;
}

// Order matters. Marking closing hides the instance from new requests. Then the timer, waiting
// reads and event go. Then the wait for sends, transfers, OID requests and resets runs. Only after
// that is the adapter closed. When that close fails, the instance stays and becomes findable
// again, with its timer and event already gone.
Status VmPFEng::CloseInstanceLocked(Lock& lock, OpenInstance* instance, uint32_t* count) {
    instance->closing = true;
    instance->bufferSize = 0;
    if (instance->readTimer != 0) {
        platform_.CancelTimeOut(instance->readTimer);
        instance->readTimer = 0;
    }
    // A read that waits would otherwise never complete: its caller would hang.
    CompleteWaitingReadsLocked(instance);
    if (instance->event != 0) {
        platform_.CloseEvent(instance->event);
        instance->event = 0;
    }
    WaitForOutstandingLocked(lock, instance);
    if (CloseAdapterLocked(lock, instance) != kSuccess) {
        instance->closing = false;
        return kFailure;
    }
    // The status is read before the free destroys the instance.
    const Status status = instance->status;
    FreeInstanceLocked(instance);
    if (count) *count = 0;
    return status;
}

// Writes the names one after another, each followed by a blank. For example, names "eth" and
// "wlan" with 12 bytes of room give "eth wlan " and a count of 9. The first name that does not fit
// ends the list. With no output buffer, room is zero and nothing is written.
Status VmPFEng::ListAdaptersLocked(Lock&, IoctlRequest& request) {
    auto* out = static_cast<char*>(request.output);
    const uint32_t room = out ? request.outputLength : 0;
    uint32_t written = 0;
    for (const BoundAdapter* adapter : adapters_) {
        const uint32_t length = static_cast<uint32_t>(strnlen(adapter->driverName, kNameField));
        // Each name needs its blank and one zero byte must stay at the end.
        if (room - written < 2 || length >= room - written - 1) break;
        std::memcpy(out + written, adapter->driverName, length);
        out[written + length] = ' ';
        written += length + 1;
    }
    SetCount(request, written);
    return kSuccess;
}

// The old filter is dropped before the new one is checked, so a refused program leaves the
// instance with no filter at all. Trailing bytes that do not make a whole instruction are ignored.
Status VmPFEng::SetFilterLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    if (instance->filter) platform_.FreeMemory(instance->filter);
    instance->filter = nullptr;
    instance->filterLength = 0;

    const uint32_t instructions = request.input ? request.inputLength / sizeof(bpf_insn) : 0;
    if (instructions == 0) return Refuse(request);
    // instructions is at most inputLength / sizeof(bpf_insn), so this product cannot exceed
    // inputLength.
    const uint32_t bytes = instructions * sizeof(bpf_insn);
    // The copy is checked, not the caller's bytes, which may change after the check.
    auto* program = static_cast<bpf_insn*>(platform_.AllocateMemory(bytes));
    if (!program) return Refuse(request);
    std::memcpy(program, request.input, bytes);
    if (!IsAcceptableFilter(program, instructions)) {
        platform_.FreeMemory(program);
        SetCount(request, 0);
        return kFailure;
    }
    instance->filter = program;
    instance->filterLength = bytes;
    // An accepted filter empties the ring and restarts the received and dropped totals.
    InvalidateRingLocked(instance);
    instance->head = instance->tail = instance->last = 0;
    instance->received = 0;
    instance->dropped = 0;
    // The count reported is the program's size in bytes, not its instruction count.
    SetCount(request, bytes);
    return kSuccess;
}

// Any resize discards the buffered data. Size 0 leaves the instance with no buffer, and a failed
// allocation also leaves it with none and a size of 0.
Status VmPFEng::SetBufferLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    uint32_t size = 0;
    if (!ReadInput(request, &size)) return Refuse(request);
    InvalidateRingLocked(instance);
    if (instance->buffer) platform_.FreeMemory(instance->buffer);
    instance->buffer = nullptr;
    instance->bufferSize = 0;
    instance->head = instance->tail = instance->last = 0;
    if (size != 0) {
        instance->buffer = static_cast<uint8_t*>(platform_.AllocateMemory(size));
        if (!instance->buffer) return Refuse(request);
    }
    instance->bufferSize = size;
    SetCount(request, size);
    return kSuccess;
}

// Replies with exactly 8 bytes, received then dropped, each written by StoreLe32; an output
// smaller than 8 bytes is refused.
Status VmPFEng::GetStatsLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    if (!request.output || request.outputLength < 8) return Refuse(request);
    auto* out = static_cast<uint8_t*>(request.output);
    CaptureRecord::StoreLe32(out, instance->received);
    CaptureRecord::StoreLe32(out + 4, instance->dropped);
    SetCount(request, 8);
    return kSuccess;
}

// The instance and its two pools are three separate allocations. If either pool fails, everything
// taken so far is released and nothing enters live_. A created instance is in live_ only;
// OpenCompleteLocked adds it to instances_.
OpenInstance* VmPFEng::CreateInstanceLocked() {
    void* memory = platform_.AllocateMemory(sizeof(OpenInstance));
    if (!memory) return nullptr;
    auto* instance = new (memory) OpenInstance{};
    void* packets = platform_.AllocateMemory(sizeof(PacketPool));
    void* buffers = packets ? platform_.AllocateMemory(sizeof(BufferPool)) : nullptr;
    if (!packets || !buffers) {
        if (packets) platform_.FreeMemory(packets);
        instance->~OpenInstance();
        platform_.FreeMemory(memory);
        return nullptr;
    }
    instance->packetPool = new (packets) PacketPool;
    instance->packetPool->Init();
    instance->bufferPool = new (buffers) BufferPool;
    instance->bufferPool->Init();
    // All four request blocks start free, which bounds the OID requests and resets an instance can
    // have in flight at once.
    for (RequestBlock& block : instance->requests) instance->freeRequests.Append(&block);
    // The status stays pending until an open reports its result.
    instance->status = kPending;
    instance->timeOffset = ComputeTimeOffsetLocked();
    live_.push_back(instance);
    return instance;
}

// Releases everything the instance owns, removes it from both lists and destroys it. Completion
// callbacks check IsLiveLocked first so they never touch a freed pointer.
void VmPFEng::FreeInstanceLocked(OpenInstance* instance) {
    if (instance->readTimer != 0) platform_.CancelTimeOut(instance->readTimer);
    if (instance->event != 0) platform_.CloseEvent(instance->event);
    FreePoolsLocked(instance);
    InvalidateRingLocked(instance);
    if (instance->buffer) platform_.FreeMemory(instance->buffer);
    if (instance->filter) platform_.FreeMemory(instance->filter);
    UnlinkInstanceLocked(instance);
    live_.erase(std::remove(live_.begin(), live_.end(), instance), live_.end());
    instance->~OpenInstance();
    platform_.FreeMemory(instance);
}

// This linear search over live_ is how callbacks that carry an instance pointer as context tell
// whether it still exists.
bool VmPFEng::IsLiveLocked(const OpenInstance* instance) const {
    for (const OpenInstance* live : live_) {
        if (live == instance) return true;
    }
    return false;
}

void VmPFEng::UnlinkInstanceLocked(OpenInstance* instance) {
    instances_.erase(std::remove(instances_.begin(), instances_.end(), instance),
                     instances_.end());
}

// Polls instead of sleeping on an event. The lock is dropped around each yield so that the
// completion callback, which takes the same lock, can set the final status.
void VmPFEng::WaitWhilePendingLocked(Lock& lock, OpenInstance* instance) {
    while (instance->status == kPending) {
        lock.unlock();
        platform_.Yield();
        lock.lock();
    }
}

// The send, request and reset completions lower outstanding; this same yield loop lets them take
// the lock and run.
void VmPFEng::WaitForOutstandingLocked(Lock& lock, OpenInstance* instance) {
    while (instance->outstanding != 0) {
        lock.unlock();
        platform_.Yield();
        lock.lock();
    }
}

}  // namespace ombrix::driver
