#pragma once
// The driver's own records: open instances, their descriptor pools and request blocks, and
// the adapter list entries. Internal to the driver; every field is guarded by the driver
// lock (VmPFEng::mutex_).

#include <cstdint>

#include "driver/Platform.h"

struct bpf_insn;

namespace ombrix::driver {

// A first-in first-out list threaded through T::link.
template <class T>
struct Fifo {
    T* first = nullptr;
    T* lastItem = nullptr;

    bool Empty() const { return first == nullptr; }
    void Append(T* item) {
        item->link = nullptr;
        if (lastItem) lastItem->link = item; else first = item;
        lastItem = item;
    }
    T* TakeFirst() {
        T* item = first;
        if (item) {
            first = item->link;
            if (!first) lastItem = nullptr;
            item->link = nullptr;
        }
        return item;
    }
    bool Remove(T* item) {
        T* prev = nullptr;
        for (T* it = first; it; prev = it, it = it->link) {
            if (it != item) continue;
            (prev ? prev->link : first) = it->link;
            if (lastItem == it) lastItem = prev;
            it->link = nullptr;
            return true;
        }
        return false;
    }
};

// A fixed pool of descriptors, free ones threaded through T::nextFree.
template <class T, int N>
struct DescriptorPool {
    T items[N];
    T* free = nullptr;

    void Init() {
        for (int i = N - 1; i >= 0; --i) {
            items[i] = T{};
            items[i].nextFree = free;
            free = &items[i];
        }
    }
    T* Take() {
        T* item = free;
        if (item) {
            free = item->nextFree;
            item->nextFree = nullptr;
        }
        return item;
    }
    void Give(T* item) {
        item->nextFree = free;
        free = item;
    }
};

constexpr int kPoolSize = 32;
using PacketPool = DescriptorPool<NdisPacket, kPoolSize>;
using BufferPool = DescriptorPool<NdisBuffer, kPoolSize>;

// Which operation holds a packet descriptor (NdisPacket::kind).
enum PacketKind : uint8_t {
    kPacketRead = 1,         // a waiting read
    kPacketReadFrame = 2,    // a read whose frame is being transferred
    kPacketStore = 3,        // a frame being stored
    kPacketAbandoned = 4,    // a store whose transfer pended: dropped, freed on completion
    kPacketWrite = 5,        // a frame being sent
};

struct RequestBlock {
    RequestBlock* link = nullptr;
    uint8_t* callerBuffer = nullptr;
    uint32_t callerLength = 0;
    uint32_t* countLocation = nullptr;
    Overlapped* overlapped = nullptr;
    NdisRequest request;
};

constexpr int kRequestBlocks = 4;
constexpr uint32_t kNoRead = 0;

struct OpenInstance {
    Status status = 0;
    NdisHandle binding = nullptr;
    NdisHandle bindContext = nullptr;
    BufferPool* bufferPool = nullptr;
    Fifo<NdisPacket> pendingReads;
    Fifo<RequestBlock> freeRequests;
    Fifo<RequestBlock> resetRequests;
    RequestBlock requests[kRequestBlocks];
    uint32_t ownerHandle = 0;
    uint32_t ownerProcess = 0;
    PacketPool* packetPool = nullptr;
    uint8_t* buffer = nullptr;
    uint32_t dropped = 0;
    uint32_t received = 0;
    bpf_insn* filter = nullptr;
    uint32_t filterLength = 0;
    int64_t timeOffset = 0;
    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t bufferSize = 0;
    uint32_t last = 0;
    bool copying = false;  // a read copies out of the ring without the driver lock
    uint64_t copyTicket = 0;  // which copy `copying` stands for (VmPFEng::copyTickets_)
    int32_t readTimeout = 0;
    uint32_t readTimer = 0;
    int32_t mode = kModeCapture;
    uint64_t statBytes = 0;
    uint64_t statPackets = 0;
    int32_t auxValue = 0;
    uint32_t event = 0;

    // Bookkeeping beyond the fields above.
    bool userOpen = false;      // made by CTL_OPEN_ADAPTER (has an owner key)
    bool closing = false;       // a close or unbind is under way: requests no longer find it
    uint32_t outstanding = 0;   // sends, transfers, OID requests and resets not yet completed
};

constexpr uint32_t kNameField = 32;

struct BoundAdapter {
    char bindingName[kNameField] = {};
    char driverName[kNameField] = {};
    uint16_t bindingLength = 0;
    uint16_t bindingMaximum = 0;
};

}  // namespace ombrix::driver
