// NDIS side: adapter list from the registry, open and close, OID requests, reset, send,
// bind and unbind indications.

#include <algorithm>
#include <cstring>
#include <new>

#include "common/CaptureRecord.h"
#include "driver/Instance.h"
#include "driver/VmPFEng.h"

namespace ombrix::driver {
namespace {

// The registry buffers are twice kNameField, so names up to 63 characters are read whole and then
// checked against the entry's 32-byte fields.
constexpr uint32_t kRegName = 64;

// A registry key opened for the walk, closed when the walk leaves it.
class KeyHolder {
public:
    explicit KeyHolder(Platform& platform) : platform_(platform) {}
    // Closes only after a successful Open, so a holder whose open failed releases nothing.
    ~KeyHolder() {
        if (open_) platform_.RegCloseKey(key_);
    }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    bool Open(Platform::RegKey parent, const char* name) {
        open_ = platform_.RegOpenKey(parent, name, &key_);
        return open_;
    }
    Platform::RegKey key() const { return key_; }

private:
    Platform& platform_;
    Platform::RegKey key_ = 0;
    bool open_ = false;
};

// Opens SYSTEM, CURRENTCONTROLSET, SERVICES, CLASS and NET under the local machine key, each level
// under the one before. On a failure the holders already opened close themselves when the caller's
// array goes away.
bool OpenPath(Platform& platform, KeyHolder (&keys)[5]) {
    static const char* const kPath[5] = {"SYSTEM", "CURRENTCONTROLSET", "SERVICES", "CLASS", "NET"};
    Platform::RegKey parent = Platform::kLocalMachine;
    for (int i = 0; i < 5; ++i) {
        if (!keys[i].Open(parent, kPath[i])) return false;
        parent = keys[i].key();
    }
    (void)platform;
    return true;
}

}  // namespace

// Each entry is destroyed and freed, so no pointer to an entry may be kept across this call. That
// is why OpenAdapterRequestLocked copies the binding name out first.
void VmPFEng::FreeAdaptersLocked() {
    for (BoundAdapter* adapter : adapters_) {
        adapter->~BoundAdapter();
        platform_.FreeMemory(adapter);
    }
    adapters_.clear();
}

// Each subkey of NET that has an NDIS subkey holding a LOGDRIVERNAME value becomes one entry: the
// subkey name is the binding name and the value is the driver name. Subkeys lacking either are
// skipped. Success only needs NET to have at least one subkey, even when no entry results. An
// allocation failure returns at once and keeps the entries built so far.
Status VmPFEng::BuildAdapterListLocked() {
    FreeAdaptersLocked();
    KeyHolder path[5] = {KeyHolder(platform_), KeyHolder(platform_), KeyHolder(platform_),
                         KeyHolder(platform_), KeyHolder(platform_)};
    if (!OpenPath(platform_, path)) return kFailure;
    const Platform::RegKey net = path[4].key();
    bool seen = false;
    for (uint32_t index = 0;; ++index) {
        char name[kRegName] = {};
        // Enumeration ends at the first index the platform cannot return.
        if (!platform_.RegEnumKey(net, index, name, kRegName)) break;
        seen = true;
        // Ensures the name is terminated even if the platform filled the whole buffer.
        name[kRegName - 1] = '\0';
        KeyHolder subkey(platform_);
        KeyHolder ndis(platform_);
        if (!subkey.Open(net, name) || !ndis.Open(subkey.key(), "NDIS")) continue;
        char value[kRegName] = {};
        uint32_t size = kRegName;
        if (!platform_.RegQueryValue(ndis.key(), "LOGDRIVERNAME", value, &size)) continue;
        value[kRegName - 1] = '\0';
        const std::size_t nameLength = strnlen(name, kRegName);
        const std::size_t valueLength = strnlen(value, kRegName);
        // The entry's fields hold 31 characters and the zero: a longer name would be cut
        // and then open the wrong adapter or none, so such an adapter is not listed.
        if (nameLength >= kNameField || valueLength >= kNameField) continue;
        void* memory = platform_.AllocateMemory(sizeof(BoundAdapter));
        if (!memory) return kFailure;
        auto* entry = new (memory) BoundAdapter{};
        std::memcpy(entry->bindingName, name, nameLength);
        std::memcpy(entry->driverName, value, valueLength);
        entry->bindingLength = static_cast<uint16_t>(nameLength);
        entry->bindingMaximum = kRegName;
        // Inserting at the front lists adapters in reverse registry order, so when driver names
        // repeat, FindAdapterLocked meets the last one enumerated.
        adapters_.insert(adapters_.begin(), entry);
    }
    return seen ? kSuccess : kFailure;
}

// An empty list is rebuilt before the search. The build's result is ignored, so a failed build
// simply finds nothing. A match needs equal length and equal bytes, so a prefix never matches.
BoundAdapter* VmPFEng::FindAdapterLocked(const char* driverName, std::size_t length) {
    if (adapters_.empty()) BuildAdapterListLocked();
    for (BoundAdapter* adapter : adapters_) {
        if (strnlen(adapter->driverName, kNameField) == length &&
            std::memcmp(adapter->driverName, driverName, length) == 0) {
            return adapter;
        }
    }
    return nullptr;
}

// The instance is passed as the open's context so that OpenAdapterComplete can find it. When the
// platform pends, this waits with the lock released in turns until a final status is set. Only
// kSuccess counts as opened.
bool VmPFEng::OpenAdapterLocked(Lock& lock, OpenInstance* instance, const char* name,
                                uint32_t nameLength) {
    // The status is set to pending before the call, so a completion that arrives during the call
    // passes OpenAdapterComplete's pending check.
    instance->status = kPending;
    Status openError = kSuccess;
    uint32_t medium = 0;
    const Status status = platform_.OpenAdapter(&openError, &instance->binding, &medium,
                                                kMediumList, 5, protocolHandle_, instance, name,
                                                nameLength);
    if (status == kPending) {
        WaitWhilePendingLocked(lock, instance);
    } else {
        OpenCompleteLocked(instance, status, openError);
    }
    return instance->status == kSuccess;
}

// Each pointer is cleared after its free, so a close completion followed by FreeInstanceLocked
// frees each pool only once.
void VmPFEng::FreePoolsLocked(OpenInstance* instance) {
    if (instance->packetPool) {
        instance->packetPool->~PacketPool();
        platform_.FreeMemory(instance->packetPool);
        instance->packetPool = nullptr;
    }
    if (instance->bufferPool) {
        instance->bufferPool->~BufferPool();
        platform_.FreeMemory(instance->bufferPool);
        instance->bufferPool = nullptr;
    }
}

// On success the instance goes to the front of instances_, and when it carries a bind context the
// bind's completion is reported. On failure the pools are freed at once and the instance itself is
// left for the opener to free.
void VmPFEng::OpenCompleteLocked(OpenInstance* instance, Status status, Status openError) {
    if (status == kSuccess) {
        instances_.insert(instances_.begin(), instance);
        instance->status = kSuccess;
        if (instance->bindContext) platform_.CompleteBind(instance->bindContext, status, openError);
        return;
    }
    FreePoolsLocked(instance);
    // A failure reported as "pending" would keep the opener waiting for ever.
    instance->status = status == kPending ? kFailure : status;
}

// A context that is no longer live, or whose open is no longer pending, is ignored, so a late or
// repeated completion does nothing.
void VmPFEng::OpenAdapterComplete(NdisHandle context, Status status, Status openError) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance) || instance->status != kPending) return;
    OpenCompleteLocked(instance, status, openError);
}

// Follows the same pattern as OpenAdapterLocked: pending means waiting for CloseAdapterComplete,
// and the final status is returned.
Status VmPFEng::CloseAdapterLocked(Lock& lock, OpenInstance* instance) {
    instance->status = kPending;
    const Status status = platform_.CloseAdapter(instance->binding);
    if (status == kPending) {
        WaitWhilePendingLocked(lock, instance);
    } else {
        CloseCompleteLocked(instance, status);
    }
    return instance->status;
}

void VmPFEng::CloseCompleteLocked(OpenInstance* instance, Status status) {
    // The pools are freed only on a successful close; an instance whose close failed keeps them.
    if (status == kSuccess) FreePoolsLocked(instance);
    instance->status = status == kPending ? kFailure : status;
}

void VmPFEng::CloseAdapterComplete(NdisHandle context, Status status) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance) || instance->status != kPending) return;
    CloseCompleteLocked(instance, status);
}

// Locks the data, the optional count word and the overlapped record. If any needed area fails to
// lock, the ones that did are unlocked and the areas are cleared, so on false the caller holds
// nothing.
bool VmPFEng::LockCallerAreas(void* data, uint32_t length, const IoctlRequest& request,
                              CallerAreas* areas) {
    areas->buffer = static_cast<uint8_t*>(platform_.LockMemory(data, length));
    areas->count = request.count
                       ? static_cast<uint32_t*>(platform_.LockMemory(request.count, 4))
                       : nullptr;
    areas->overlapped =
        static_cast<Overlapped*>(platform_.LockMemory(request.overlapped, sizeof(Overlapped)));
    if (areas->buffer && (!request.count || areas->count) && areas->overlapped) return true;
    ReleaseLockedAreas(areas->buffer, length, areas->count, areas->overlapped);
    *areas = CallerAreas{};
    return false;
}

// Points the buffer descriptor at the locked caller bytes and records on the packet everything its
// completion must unlock.
void VmPFEng::AttachCallerAreas(NdisPacket* packet, NdisBuffer* descriptor,
                                const CallerAreas& areas, uint32_t length) {
    descriptor->data = areas.buffer;
    descriptor->length = length;
    packet->buffer = descriptor;
    packet->callerBuffer = areas.buffer;
    packet->callerLength = length;
    packet->countLocation = areas.count;
    packet->overlapped = areas.overlapped;
}

// Null entries are skipped, so partly filled areas can be passed.
void VmPFEng::ReleaseLockedAreas(uint8_t* buffer, uint32_t length, uint32_t* count,
                                 Overlapped* overlapped) {
    if (buffer) platform_.UnlockMemory(buffer, length);
    if (count) platform_.UnlockMemory(count, sizeof(uint32_t));
    if (overlapped) platform_.UnlockMemory(overlapped, sizeof(Overlapped));
}

// An OID request holds one of the instance's request blocks for its whole life and is refused when
// all four are in use. The caller's record is used in place: its first 32-bit word is the OID, the
// second is the Data length, and Data follows the header.
Status VmPFEng::OidRequestLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    RequestBlock* block = instance->freeRequests.TakeFirst();
    auto refuse = [&] {
        if (block) instance->freeRequests.Append(block);
        if (request.count) *request.count = 0;
        return kFailure;
    };
    if (!block) return refuse();
    auto* record = static_cast<uint8_t*>(request.input);
    // In the check below, the output length must equal the input length. Data length plus header
    // is summed in 64 bits, so a Data length of 0xFFFFFFFF cannot wrap past the bound.
    const uint32_t length = request.inputLength;
    // The record's header and its Data must lie inside the caller's bytes, and the reply
    // can only complete through an overlapped record.
    if (!record || length < kOidRecordHeader || request.outputLength != length ||
        uint64_t{CaptureRecord::LoadLe32(record + 4)} + kOidRecordHeader > length ||
        !request.overlapped) {
        return refuse();
    }
    CallerAreas areas;
    if (!LockCallerAreas(record, length, request, &areas)) return refuse();
    block->callerBuffer = areas.buffer;
    block->callerLength = length;
    block->countLocation = areas.count;
    block->overlapped = areas.overlapped;
    block->request = NdisRequest{};
    block->request.type = request.code == CTL_SET_OID     ? kNdisSetInformation
                          : request.code == CTL_QUERY_OID ? kNdisQueryInformation
                                                          : kNdisGeneric;
    block->request.oid = CaptureRecord::LoadLe32(areas.buffer);
    block->request.information = areas.buffer + kOidRecordHeader;
    block->request.informationLength = CaptureRecord::LoadLe32(areas.buffer + 4);
    // Raised before the call because a pending request is lowered by RequestComplete; a close
    // waits for this to reach zero.
    ++instance->outstanding;
    const Status status = platform_.Request(instance->binding, &block->request);
    // kCompletesLater means the caller is answered through its overlapped record when
    // RequestComplete runs.
    if (status == kPending) return kCompletesLater;
    // Completed at once: the reply is written and the caller's areas are released before
    // returning.
    RequestCompleteLocked(instance, block, status);
    return kSuccess;
}

// On success the count is the Data length now in the record plus the header. On failure the status
// overwrites the Data length word and the count is 0. The key is read before the overlapped record
// is unlocked, and the caller is notified only after the block is free again.
void VmPFEng::RequestCompleteLocked(OpenInstance* instance, RequestBlock* block, Status status) {
    uint8_t* record = block->callerBuffer;
    uint32_t count = 0;
    if (status == kSuccess) {
        count = CaptureRecord::LoadLe32(record + 4) + kOidRecordHeader;
    } else {
        CaptureRecord::StoreLe32(record + 4, status);
    }
    if (block->countLocation) *block->countLocation = count;
    block->overlapped->bytes = count;
    const uint32_t key = block->overlapped->key;
    ReleaseLockedAreas(block->callerBuffer, block->callerLength, block->countLocation,
                       block->overlapped);
    block->callerBuffer = nullptr;
    block->countLocation = nullptr;
    block->overlapped = nullptr;
    instance->freeRequests.Append(block);
    --instance->outstanding;
    platform_.CompleteRequest(key);
}

// The block is found by the address of its embedded request. A non-null callerBuffer marks a block
// in use, so a completion for a block already returned is ignored.
void VmPFEng::RequestComplete(NdisHandle context, NdisRequest* request, Status status) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance)) return;
    for (RequestBlock& block : instance->requests) {
        if (&block.request == request && block.callerBuffer) {
            RequestCompleteLocked(instance, &block, status);
            return;
        }
    }
}

// With no free block the reset is skipped but still reported as success. The block sits on
// resetRequests only to count the reset; when the platform does not pend, the block goes straight
// back.
Status VmPFEng::ResetLocked(Lock&, OpenInstance* instance, IoctlRequest&) {
    RequestBlock* block = instance->freeRequests.TakeFirst();
    if (!block) return kSuccess;
    instance->resetRequests.Append(block);
    ++instance->outstanding;
    if (platform_.Reset(instance->binding) != kPending) {
        instance->freeRequests.Append(instance->resetRequests.TakeFirst());
        --instance->outstanding;
    }
    return kSuccess;
}

// The first queued block is returned; a completion with none queued is ignored.
void VmPFEng::ResetComplete(NdisHandle context, Status) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance) || instance->resetRequests.Empty()) return;
    instance->freeRequests.Append(instance->resetRequests.TakeFirst());
    --instance->outstanding;
}

// Failures return kSuccess with a zero count rather than an error. A send that starts always
// returns kCompletesLater, even when it finished at once, because SendCompleteLocked answers the
// caller through CompleteRequest.
Status VmPFEng::WriteLocked(Lock&, OpenInstance* instance, IoctlRequest& request) {
    auto fail = [&request] {
        if (request.count) *request.count = 0;
        return kSuccess;
    };
    if (!request.input || request.inputLength == 0 || !request.overlapped) return fail();
    const uint32_t length = request.inputLength;
    CallerAreas areas;
    if (!LockCallerAreas(request.input, length, request, &areas)) return fail();
    // Both descriptors come from fixed pools of 32. When either is empty, the one taken and the
    // locked areas are given back.
    NdisPacket* packet = instance->packetPool->Take();
    NdisBuffer* descriptor = instance->bufferPool->Take();
    if (!packet || !descriptor) {
        if (packet) instance->packetPool->Give(packet);
        if (descriptor) instance->bufferPool->Give(descriptor);
        ReleaseLockedAreas(areas.buffer, length, areas.count, areas.overlapped);
        return fail();
    }
    AttachCallerAreas(packet, descriptor, areas, length);
    packet->kind = kPacketWrite;
    // Lowered in SendCompleteLocked; a close waits until all sends have completed.
    ++instance->outstanding;
    if (platform_.Send(instance->binding, packet) != kPending) SendCompleteLocked(instance, packet);
    return kCompletesLater;
}

// Both descriptors are cleared before they return to their pools, so no caller pointer survives.
// The key is read before the overlapped record is unlocked.
void VmPFEng::SendCompleteLocked(OpenInstance* instance, NdisPacket* packet) {
    if (packet->buffer) {
        *packet->buffer = NdisBuffer{};
        instance->bufferPool->Give(packet->buffer);
    }
    const uint32_t key = packet->overlapped->key;
    ReleaseLockedAreas(packet->callerBuffer, packet->callerLength, packet->countLocation,
                       packet->overlapped);
    *packet = NdisPacket{};
    instance->packetPool->Give(packet);
    --instance->outstanding;
    platform_.CompleteRequest(key);
}

// Only a packet that lies inside this instance's packet pool and is marked as a write is
// completed; any other pointer is ignored.
void VmPFEng::SendComplete(NdisHandle context, NdisPacket* packet, Status) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance) || !instance->packetPool || !packet) return;
    PacketPool& pool = *instance->packetPool;
    if (packet < pool.items || packet >= pool.items + kPoolSize || packet->kind != kPacketWrite) {
        return;
    }
    SendCompleteLocked(instance, packet);
}

// A bind opens the adapter just long enough to learn its driver name, records the binding and
// driver names as a new list entry, and closes it again. Memory for the entry is taken first, and
// a failure of either allocation is reported as kResources.
void VmPFEng::BindAdapter(Status* status, NdisHandle bindContext, const char* adapterName) {
    Lock lock(mutex_);
    if (!loaded_ || !adapterName) {
        *status = kFailure;
        return;
    }
    // adapterName must be zero-terminated; its length is not limited here.
    const std::size_t nameLength = std::strlen(adapterName);
    void* memory = platform_.AllocateMemory(sizeof(BoundAdapter));
    OpenInstance* instance = memory ? CreateInstanceLocked() : nullptr;
    if (!instance) {
        if (memory) platform_.FreeMemory(memory);
        *status = kResources;
        return;
    }
    auto* entry = new (memory) BoundAdapter{};
    instance->bindContext = bindContext;
    // The instance belongs to this bind from start to end: once its open completes it is
    // listed, and a teardown or an unbind meanwhile must leave it to us rather than free
    // it under our wait. Frames are not stored for it either.
    instance->closing = true;
    const bool opened = OpenAdapterLocked(lock, instance, adapterName,
                                          static_cast<uint32_t>(std::min<std::size_t>(nameLength, UINT32_MAX)));
    *status = instance->status;
    if (!opened) {
        FreeInstanceLocked(instance);
        entry->~BoundAdapter();
        platform_.FreeMemory(memory);
        return;
    }
    char driverName[kRegName] = {};
    const std::size_t driverLength = platform_.BindingDriverName(instance->binding, driverName, kRegName);
    // loaded_ is checked again because the lock was released during the open, and a teardown may
    // have run meanwhile.
    if (nameLength < kNameField && driverLength < kNameField && loaded_) {
        std::memcpy(entry->bindingName, adapterName, nameLength);
        std::memcpy(entry->driverName, driverName, driverLength);
        entry->bindingLength = static_cast<uint16_t>(nameLength);
        // Here the maximum is the length plus one, whereas the registry walk stores kRegName.
        entry->bindingMaximum = static_cast<uint16_t>(nameLength + 1);
        adapters_.push_back(entry);
    } else {
        // Names that do not fit the entry's fields are not listed (see the registry walk).
        entry->~BoundAdapter();
        platform_.FreeMemory(memory);
    }
    *status = CloseAdapterLocked(lock, instance);
    // A failed close leaves the instance listed and no longer marked closing, so a teardown or
    // unbind can take it later.
    if (*status == kSuccess) FreeInstanceLocked(instance);
    else instance->closing = false;
}

// Marks the instance closing so requests stop finding it, completes waiting reads, waits for
// outstanding work and then closes the adapter. The unbind context replaces the bind context
// before the close.
void VmPFEng::UnbindAdapter(Status* status, NdisHandle context, NdisHandle unbindContext) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    // A context that is not live was already freed, for example by a close.
    if (!IsLiveLocked(instance)) {
        *status = kFailure;
        return;
    }
    if (instance->closing) {
        // A close is already under way and takes the instance down.
        *status = kSuccess;
        return;
    }
    instance->closing = true;
    instance->bindContext = unbindContext;
    instance->bufferSize = 0;
    CompleteWaitingReadsLocked(instance);
    WaitForOutstandingLocked(lock, instance);
    *status = CloseAdapterLocked(lock, instance);
    if (*status == kSuccess) {
        FreeInstanceLocked(instance);
    } else {
        // A failed close makes the instance findable by requests again.
        instance->closing = false;
    }
}

}  // namespace ombrix::driver
