/*
 * Fake versions of the vmpfei capture calls, backed by the single FakeCaptureLibrary instance. A
 * test fills its adapter list and failure flags and queues receive buffers. The engine's calls
 * then read that state and add to its counters. Buffers move from Queue to PacketReceivePacket
 * through a deque guarded by the library's mutex. The condition variable `changed` wakes both
 * sides: waiting readers, and test threads in WaitUntilConsumed or WaitUntilBlocked.
 */
#include "FakeVmPFEi.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "common/Ipv4.h"
#include "vmpfei/VmPFEi.h"

namespace ombrix::testing {
namespace {

// The adapter handed to the engine. PacketCloseAdapter casts back to this type to delete it, so
// every ADAPTER it gets must come from PacketOpenAdapter.
struct FakeAdapter : vmpfei::ADAPTER {
    std::string name;
};

// Builds a list of NUL-terminated strings closed by one more NUL: names "a" and "bc" give
// "a\0bc\0\0", 6 bytes. If that exceeds *size, it stores the needed size, copies nothing and
// returns 0. Otherwise it copies the list, stores its size and returns 1.
int ListOf(const std::vector<FakeAdapterInfo>& adapters, std::string FakeAdapterInfo::*field,
           char* buffer, uint32_t* size) {
    std::string list;
    for (const auto& a : adapters) {
        list += a.*field;
        list += '\0';
    }
    list += '\0';
    if (list.size() > *size) {
        *size = static_cast<uint32_t>(list.size());
        return 0;
    }
    std::memcpy(buffer, list.data(), list.size());
    *size = static_cast<uint32_t>(list.size());
    return 1;
}

// Text that does not parse becomes 0. The value is written in header byte order through memcpy,
// since the target offset need not be aligned.
void PutAddress(uint8_t* at, const std::string& dotted) {
    const uint32_t value = ipv4::HeaderOrderFromHost(ipv4::ParseDotted(dotted).value_or(0));
    std::memcpy(at, &value, 4);
}

}  // namespace

// A function-local static, so every test and every fake call shares one instance, created on first
// use.
FakeCaptureLibrary& FakeCaptureLibrary::Get() {
    static FakeCaptureLibrary library;
    return library;
}

void FakeCaptureLibrary::Reset() {
    std::lock_guard lock(mutex);
    adapters.clear();
    failNames = failDescriptions = failOpen = failSetBuff = failAllocate = false;
    queue.clear();
    blocking = blockedNow = false;
    readsAfterLastBuffer = 0;
    opens = closes = openHandles = livePackets = reads = 0;
    hwFilter = 0;
    readTimeout = 0;
    kernelBuffer = 0;
    lastOpenedName.clear();
}

// Setting readsAfterLastBuffer back to 0 makes WaitUntilConsumed also wait for a read after this
// buffer is handed out. The notify wakes a reader sitting in its 5 ms wait.
void FakeCaptureLibrary::Queue(std::vector<uint8_t> buffer) {
    std::lock_guard lock(mutex);
    queue.push_back(std::move(buffer));
    readsAfterLastBuffer = 0;
    changed.notify_all();
}

// A read pops a buffer and sets readsAfterLastBuffer to 0. The count only turns positive when the
// next read starts, so true means the engine came back for more after the last buffer.
bool FakeCaptureLibrary::WaitUntilConsumed(int timeoutMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return queue.empty() && readsAfterLastBuffer > 0; });
}

void FakeCaptureLibrary::Block() {
    std::lock_guard lock(mutex);
    blocking = true;
}

// Readers hanging in PacketReceivePacket recheck `blocking` on this notify and go on.
void FakeCaptureLibrary::Unblock() {
    std::lock_guard lock(mutex);
    blocking = false;
    changed.notify_all();
}

bool FakeCaptureLibrary::WaitUntilBlocked(int timeoutMs) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return blockedNow; });
}

}  // namespace ombrix::testing

namespace vmpfei {

using ombrix::testing::FakeCaptureLibrary;

// On failure it returns 0 and leaves *size as it was.
int PacketGetAdapterNames(char* buffer, uint32_t* size) {
    auto& lib = FakeCaptureLibrary::Get();
    if (lib.failNames) return 0;
    return ombrix::testing::ListOf(lib.adapters, &ombrix::testing::FakeAdapterInfo::name, buffer,
                                   size);
}

int PacketGetDriverDescNames(char* buffer, uint32_t* size) {
    auto& lib = FakeCaptureLibrary::Get();
    if (lib.failDescriptions) return 0;
    return ombrix::testing::ListOf(lib.adapters, &ombrix::testing::FakeAdapterInfo::description,
                                   buffer, size);
}

// Fills the first record for the adapter whose name matches, and only when the caller has room for
// at least one. The address goes at offset 4, the netmask at 20 and the gateway at 52. An unknown
// name returns 0 and leaves *count as it was.
int PacketGetNetInfoEx(const char* adapterName, uint8_t* records, int* count) {
    auto& lib = FakeCaptureLibrary::Get();
    for (const auto& a : lib.adapters) {
        if (a.name == adapterName && *count >= 1) {
            ombrix::testing::PutAddress(records + 4, a.address);
            ombrix::testing::PutAddress(records + 20, a.netmask);
            ombrix::testing::PutAddress(records + 52, a.gateway);
            *count = 1;
            return 1;
        }
    }
    return 0;
}

ADAPTER* PacketOpenAdapter(const char* adapterName) {
    auto& lib = FakeCaptureLibrary::Get();
    if (lib.failOpen) return nullptr;
    auto* adapter = new ombrix::testing::FakeAdapter;
    adapter->name = adapterName;
    // The eventfd starts with count 1, and nothing here reads it.
    adapter->ReadEvent = eventfd(1, EFD_CLOEXEC);  // always readable
    lib.lastOpenedName = adapterName;
    ++lib.opens;
    ++lib.openHandles;
    return adapter;
}

// A null adapter returns before any counter changes, so closes and openHandles only track real
// handles.
void PacketCloseAdapter(ADAPTER* adapter) {
    auto& lib = FakeCaptureLibrary::Get();
    if (!adapter) return;
    close(adapter->ReadEvent);
    delete static_cast<ombrix::testing::FakeAdapter*>(adapter);
    ++lib.closes;
    --lib.openHandles;
}

// The requested size is recorded even when the call is made to fail.
int PacketSetBuff(ADAPTER*, int bytes) {
    auto& lib = FakeCaptureLibrary::Get();
    lib.kernelBuffer = bytes;
    return lib.failSetBuff ? 0 : 1;
}

int PacketSetHwFilter(ADAPTER*, uint32_t packetType) {
    FakeCaptureLibrary::Get().hwFilter = packetType;
    return 1;
}

int PacketSetReadTimeout(ADAPTER*, int milliseconds) {
    FakeCaptureLibrary::Get().readTimeout = milliseconds;
    return 1;
}

// livePackets counts packets allocated minus packets freed.
PACKET* PacketAllocatePacket() {
    auto& lib = FakeCaptureLibrary::Get();
    if (lib.failAllocate) return nullptr;
    ++lib.livePackets;
    return new PACKET;
}

void PacketInitPacket(PACKET* packet, void* buffer, uint32_t length) {
    packet->Buffer = buffer;
    packet->Length = length;
    packet->ulBytesReceived = 0;
}

void PacketFreePacket(PACKET* packet) {
    --FakeCaptureLibrary::Get().livePackets;
    delete packet;
}

// reads counts every call. readsAfterLastBuffer is raised under the mutex and announced, so
// WaitUntilConsumed can see that the engine has read again.
uint32_t PacketReceivePacket(ADAPTER*, PACKET* packet, bool) {
    auto& lib = FakeCaptureLibrary::Get();
    ++lib.reads;
    std::unique_lock lock(lib.mutex);
    ++lib.readsAfterLastBuffer;
    lib.changed.notify_all();
    // In Block mode the read announces blockedNow for WaitUntilBlocked and sleeps until Unblock
    // clears the flag.
    if (lib.blocking) {
        lib.blockedNow = true;
        lib.changed.notify_all();
        lib.changed.wait(lock, [&] { return !lib.blocking; });
        lib.blockedNow = false;
    }
    if (lib.queue.empty()) {
        // The wait can end by notify, time-out or a spurious wake-up, so the queue is checked
        // again. If it is still empty, the read succeeds with 0 bytes.
        lib.changed.wait_for(lock, std::chrono::milliseconds(5));
        if (lib.queue.empty()) {
            packet->ulBytesReceived = 0;
            return 1;
        }
    }
    std::vector<uint8_t> buffer = std::move(lib.queue.front());
    lib.queue.pop_front();
    lib.readsAfterLastBuffer = 0;
    // A buffer longer than the packet is cut: 3000 queued bytes into a 2048-byte packet give 2048
    // received, and the rest is dropped.
    const std::size_t n = std::min<std::size_t>(buffer.size(), packet->Length);
    if (n != 0) std::memcpy(packet->Buffer, buffer.data(), n);
    packet->ulBytesReceived = static_cast<uint32_t>(n);
    return 1;
}

}  // namespace vmpfei
