// The capture library over the in-process capture driver: every call is a request of the
// driver's protocol, made on a device handle of the adapter object.

#include "vmpfei/VmPFEi.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "driver/VmPFEng.h"
#include "platform/LinuxPlatform.h"

namespace vmpfei {
namespace {

using ombrix::driver::IoctlRequest;
using ombrix::driver::kCompletesLater;
using ombrix::driver::kSuccess;
using ombrix::driver::Overlapped;
using ombrix::driver::Status;
namespace drv = ombrix::driver;
namespace plat = ombrix::platform;
using ombrix::EnglishText;
using ombrix::Problem;

// The request identifier that opens the 12-byte set-OID record built by PacketSetHwFilter.
constexpr uint32_t kOidCurrentPacketFilter = 0x0001010E;
// Size of the buffer the adapter-name list is read into. At most this many bytes of the list are
// parsed.
constexpr uint32_t kListRoom = 4096;

// The library's hidden adapter state. Callers only ever see its ADAPTER base, and Object() casts
// back.
struct AdapterObject : ADAPTER {
    // The device handle for every request of this adapter. It comes from nextHandle and is never
    // 0, which DriverNames uses for the driver-wide list request.
    uint32_t handle = 0;
    // The requested adapter name, used as the key for the platform's replay and drop queries.
    std::string name;
};

// The loaded driver and its platform, made on first use. `mutex` guards making and
// replacing them; the calls themselves are serialised by the driver.
struct Runtime {
    std::mutex mutex;
    std::unique_ptr<plat::LinuxPlatform> platform;
    std::unique_ptr<drv::VmPFEng> driver;  // destroyed before its platform
    std::string replayPath;
    bool paced = false;
    // Successful opens minus closes. While it is nonzero, Reconfigure refuses to replace the
    // driver.
    int openAdapters = 0;
    // Starts at 1, and each open takes the next value.
    std::atomic<uint32_t> nextHandle{1};
    // Set only by PacketOpenAdapter, which also clears it at the start of each call.
    Problem lastError;

    // Frees the driver before the platform it refers to, the same order Reconfigure uses.
    ~Runtime() {
        driver.reset();
        platform.reset();
    }
};

// A function-local static, built on first use with thread-safe initialisation.
Runtime& TheRuntime() {
    static Runtime runtime;
    return runtime;
}

// REQUIRES: runtime.mutex held. Makes the driver when needed and sends the load message,
// which does nothing once it is loaded.
bool LoadLocked(Runtime& runtime) {
    // The backend is chosen by replayPath: an empty path means live capture, and any other value
    // means a replay of that file, paced or not.
    if (!runtime.driver) {
        auto backend = runtime.replayPath.empty()
                           ? plat::MakeLiveBackend()
                           : plat::MakeReplayBackend(runtime.replayPath, runtime.paced);
        runtime.platform = std::make_unique<plat::LinuxPlatform>(std::move(backend));
        runtime.driver = std::make_unique<drv::VmPFEng>(*runtime.platform);
    }
    // Returns false when the driver does not answer the load message with kSuccess.
    return runtime.driver->Control(drv::kSysDynamicDeviceInit) == kSuccess;
}

// One request on `handle`; a request that completes later is waited for.
Status Call(Runtime& runtime, uint32_t handle, uint32_t code, void* input, uint32_t inputLength,
            void* output, uint32_t outputLength, uint32_t* count = nullptr) {
    uint32_t written = 0;
    Overlapped overlapped;
    // Each request gets a new completion key. The key is either waited on or forgotten below, so
    // it is released on both paths.
    overlapped.key = runtime.platform->NewCompletionKey();
    IoctlRequest request;
    request.code = code;
    request.deviceHandle = handle;
    static const uint32_t process = static_cast<uint32_t>(getpid());
    request.processTag = process;
    request.input = input;
    request.inputLength = inputLength;
    request.output = output;
    request.outputLength = outputLength;
    // The driver reports the bytes it wrote into this local variable, and callers see it only
    // through `count`.
    request.count = &written;
    request.overlapped = &overlapped;
    Status status = runtime.driver->DeviceIoControl(request);
    // A deferred request blocks here until it completes. It then counts as a success, with its
    // byte count taken from the overlapped record.
    if (status == kCompletesLater) {
        runtime.platform->WaitForCompletion(overlapped.key);
        written = overlapped.bytes;
        status = kSuccess;
    } else {
        runtime.platform->ForgetCompletion(overlapped.key);
    }
    if (count) *count = written;
    return status;
}

// Sends `value` by address as the request's input. For example, a uint32_t is sent as 4 bytes, and
// no output is expected.
template <class T>
Status CallValue(Runtime& runtime, uint32_t handle, uint32_t code, T value) {
    return Call(runtime, handle, code, &value, sizeof value, nullptr, 0);
}

// Only valid for pointers returned by PacketOpenAdapter.
AdapterObject* Object(ADAPTER* adapter) { return static_cast<AdapterObject*>(adapter); }

// The driver's adapter names, in its order; empty when it cannot be loaded.
std::vector<std::string> DriverNames(Runtime& runtime) {
    // The lock is held across the load and the list request, so Reconfigure cannot swap the driver
    // in between.
    std::lock_guard lock(runtime.mutex);
    std::vector<std::string> names;
    if (!LoadLocked(runtime)) return names;
    std::vector<char> list(kListRoom, 0);  // the driver writes no terminating zero
    uint32_t count = 0;
    if (Call(runtime, 0, drv::CTL_LIST_ADAPTERS, nullptr, 0, list.data(), kListRoom, &count) !=
        kSuccess) {
        return names;
    }
    std::string current;
    // The list is space-separated, and a name is added only when a space ends it. For example,
    // "eth0 lo " with count 8 gives {"eth0", "lo"}.
    for (uint32_t i = 0; i < count && i < kListRoom; ++i) {
        if (list[i] == ' ') {
            names.push_back(current);
            current.clear();
        } else {
            current += list[i];
        }
    }
    return names;
}

// Writes `items` as NUL-terminated strings ended by an empty one.
int WriteList(const std::vector<std::string>& items, char* buffer, uint32_t* size) {
    // One byte for the final empty string, plus each name and its NUL. For example, {"eth0", "lo"}
    // needs 1+5+3 = 9.
    uint32_t needed = 1;
    for (const std::string& item : items) needed += static_cast<uint32_t>(item.size() + 1);
    // With no buffer or too little room, *size gets the bytes needed and 0 is returned, so the
    // caller can size the buffer and call again.
    if (!buffer || *size < needed) {
        *size = needed;
        return 0;
    }
    char* out = buffer;
    for (const std::string& item : items) {
        std::memcpy(out, item.c_str(), item.size() + 1);
        out += item.size() + 1;
    }
    *out = '\0';
    *size = needed;
    return 1;
}

// Drops the driver and platform so that the next LoadLocked builds them with the new backend. It
// refuses while any adapter is open, because open handles belong to the current driver.
bool Reconfigure(const std::string& path, bool paced) {
    Runtime& runtime = TheRuntime();
    std::lock_guard lock(runtime.mutex);
    if (runtime.openAdapters != 0) return false;
    runtime.driver.reset();
    runtime.platform.reset();
    runtime.replayPath = path;
    runtime.paced = paced;
    return true;
}

}  // namespace

int PacketGetAdapterNames(char* buffer, uint32_t* size) {
    if (!size) return 0;
    const std::vector<std::string> names = DriverNames(TheRuntime());
    // An empty or unreadable list counts as failure and leaves *size as it was.
    if (names.empty()) return 0;
    return WriteList(names, buffer, size);
}

int PacketGetDriverDescNames(char* buffer, uint32_t* size) {
    if (!size) return 0;
    Runtime& runtime = TheRuntime();
    const std::vector<std::string> names = DriverNames(runtime);
    if (names.empty()) return 0;
    std::vector<plat::AdapterDescription> known;
    {
        std::lock_guard lock(runtime.mutex);
        // Reads the platform under the lock because Reconfigure may replace it.
        known = runtime.platform->backend().Adapters();
    }
    std::vector<std::string> descriptions;
    for (const std::string& name : names) {
        std::string description = name;
        // Names are matched exactly, and the last match wins. A name with no match keeps the name
        // itself as its description.
        for (const auto& adapter : known) {
            if (adapter.name == name) description = adapter.description;
        }
        descriptions.push_back(description);
    }
    return WriteList(descriptions, buffer, size);
}

int PacketGetNetInfoEx(const char* adapterName, uint8_t* records, int* count) {
    // Only one record is ever filled. *count must be at least 1 on entry and is set to 1 on
    // success.
    if (!adapterName || !records || !count || *count < 1) return 0;
    Runtime& runtime = TheRuntime();
    uint8_t address[4], mask[4], gateway[4];
    {
        std::lock_guard lock(runtime.mutex);
        if (!LoadLocked(runtime)) return 0;
        if (!runtime.platform->backend().NetInfo(adapterName, address, mask, gateway)) return 0;
    }
    // Zeroes all 64 bytes, so ports, padding and the third block's address stay zero.
    std::memset(records, 0, kNetInfoRecordSize);
    for (int i = 0; i < 3; ++i) records[i * 16] = 2;  // AF_INET, little-endian
    // The gateway block at 48 gets the same family value.
    records[48] = 2;
    std::memcpy(records + 4, address, 4);
    std::memcpy(records + 20, mask, 4);
    std::memcpy(records + 52, gateway, 4);
    *count = 1;
    return 1;
}

ADAPTER* PacketOpenAdapter(const char* adapterName) {
    if (!adapterName) return nullptr;
    Runtime& runtime = TheRuntime();
    std::lock_guard lock(runtime.mutex);
    // Cleared so that PacketGetLastError reports only this open's failure.
    runtime.lastError = {};
    if (!LoadLocked(runtime)) {
        runtime.lastError = Problem::Sentence("the capture driver cannot be loaded: no adapter to capture on");
        return nullptr;
    }
    auto adapter = std::make_unique<AdapterObject>();
    adapter->handle = runtime.nextHandle.fetch_add(1);
    adapter->name = adapterName;
    // The handle is registered first. Whether the open succeeds is judged by the open-adapter
    // request that follows.
    Call(runtime, adapter->handle, drv::CTL_OPEN_HANDLE, nullptr, 0, nullptr, 0);
    // The name is sent with its NUL included, so "eth0" travels as 5 bytes.
    std::vector<char> name(adapter->name.begin(), adapter->name.end());
    name.push_back('\0');
    if (Call(runtime, adapter->handle, drv::CTL_OPEN_ADAPTER, name.data(),
             static_cast<uint32_t>(name.size()), nullptr, 0) != kSuccess) {
        runtime.lastError = runtime.platform->LastProblem();
        // When the platform has no explanation, the failure is worded from the adapter name.
        if (runtime.lastError.Field(0).empty()) runtime.lastError = Problem::Sentence("no adapter named " + adapter->name);
        std::fprintf(stderr, "ombrixview: %s\n", EnglishText(runtime.lastError).c_str());
        // On this path the unique_ptr frees the object, and openAdapters is not incremented.
        return nullptr;
    }
    // The driver owns (and closes) a duplicate of the event; this side polls the original.
    adapter->ReadEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // If eventfd or the duplicate fails, no event is given to the driver, and the adapter is still
    // returned.
    const int driverEvent = adapter->ReadEvent >= 0 ? fcntl(adapter->ReadEvent, F_DUPFD_CLOEXEC, 0) : -1;
    if (driverEvent >= 0) {
        CallValue(runtime, adapter->handle, drv::CTL_SET_EVENT, static_cast<uint32_t>(driverEvent));
    }
    ++runtime.openAdapters;
    // The caller now owns the object and must return it through PacketCloseAdapter.
    return adapter.release();
}

void PacketCloseAdapter(ADAPTER* adapter) {
    if (!adapter) return;
    Runtime& runtime = TheRuntime();
    // Takes back ownership, so the object is deleted when the function returns, after its eventfd
    // is closed.
    std::unique_ptr<AdapterObject> object(Object(adapter));
    {
        std::lock_guard lock(runtime.mutex);
        Call(runtime, object->handle, drv::CTL_CLOSE_HANDLE, nullptr, 0, nullptr, 0);
        --runtime.openAdapters;
    }
    // Closes only this side's eventfd. The duplicate belongs to the driver.
    if (object->ReadEvent >= 0) close(object->ReadEvent);
}

int PacketSetBuff(ADAPTER* adapter, int bytes) {
    // Negative sizes are rejected before the value is converted to unsigned.
    if (!adapter || bytes < 0) return 0;
    return CallValue(TheRuntime(), Object(adapter)->handle, drv::CTL_SET_BUFFER,
                     static_cast<uint32_t>(bytes)) == kSuccess;
}

int PacketSetHwFilter(ADAPTER* adapter, uint32_t packetType) {
    if (!adapter) return 0;
    // The record is 12 bytes: the OID, the value length 4, then the packet-type value. The driver
    // writes into the same buffer.
    uint8_t record[12] = {};
    std::memcpy(record, &kOidCurrentPacketFilter, 4);
    const uint32_t length = 4;
    std::memcpy(record + 4, &length, 4);
    std::memcpy(record + 8, &packetType, 4);
    uint32_t count = 0;
    const Status status = Call(TheRuntime(), Object(adapter)->handle, drv::CTL_SET_OID, record,
                               sizeof record, record, sizeof record, &count);
    // Success also requires that the driver wrote back all 12 bytes.
    return status == kSuccess && count == sizeof record;
}

int PacketSetReadTimeout(ADAPTER* adapter, int milliseconds) {
    if (!adapter) return 0;
    // Sent as a signed 32-bit value, so a negative time-out reaches the driver unchanged.
    return CallValue(TheRuntime(), Object(adapter)->handle, drv::CTL_SET_READ_TIMEOUT,
                     static_cast<int32_t>(milliseconds)) == kSuccess;
}

// Returns nullptr instead of throwing when allocation fails.
PACKET* PacketAllocatePacket() { return new (std::nothrow) PACKET; }

// The buffer stays the caller's. PacketFreePacket deletes only the descriptor.
void PacketInitPacket(PACKET* packet, void* buffer, uint32_t length) {
    if (!packet) return;
    packet->Buffer = buffer;
    packet->Length = length;
    packet->ulBytesReceived = 0;
}

void PacketFreePacket(PACKET* packet) { delete packet; }

uint32_t PacketReceivePacket(ADAPTER* adapter, PACKET* packet, bool) {
    if (!adapter || !packet || !packet->Buffer) return 0;
    Runtime& runtime = TheRuntime();
    uint32_t count = 0;
    const Status status = Call(runtime, Object(adapter)->handle, drv::CTL_READ, nullptr, 0,
                               packet->Buffer, packet->Length, &count);
    // A failed read reports zero bytes.
    packet->ulBytesReceived = status == kSuccess ? count : 0;
    // The platform is told that room was freed only when some bytes were actually taken.
    if (packet->ulBytesReceived != 0) runtime.platform->NotifyRoom();
    return status == kSuccess ? 1 : 0;
}

int PacketSetReplayFile(const char* path, bool paced) {
    // An empty path is rejected because an empty replayPath means live capture.
    if (!path || !*path) return 0;
    // Checked without opening it: a pipe is opened once only, by the replay itself.
    if (access(path, R_OK) != 0) return 0;
    // Fails while any adapter is open.
    return Reconfigure(path, paced) ? 1 : 0;
}

int PacketUseLiveCapture() { return Reconfigure(std::string(), false) ? 1 : 0; }

bool PacketReplayDone(ADAPTER* adapter) {
    if (!adapter) return false;
    Runtime& runtime = TheRuntime();
    // Looks up the replay by the adapter's name.
    return runtime.platform->ReplayDrained(Object(adapter)->name);
}

const char* PacketGetReplayError(ADAPTER* adapter) {
    // The per-thread copy keeps the returned pointer valid until this thread calls again. A null
    // adapter gives "".
    thread_local std::string copy;
    copy.clear();
    if (adapter) copy = TheRuntime().platform->ReplayError(Object(adapter)->name);
    return copy.c_str();
}

int PacketGetStats(ADAPTER* adapter, CaptureStats* stats) {
    if (!adapter || !stats) return 0;
    Runtime& runtime = TheRuntime();
    // The driver returns two 32-bit counts: received at offset 0 and dropped at offset 4.
    uint8_t counts[8] = {};
    if (Call(runtime, Object(adapter)->handle, drv::CTL_GET_STATS, nullptr, 0, counts, 8) != kSuccess) {
        return 0;
    }
    std::memcpy(&stats->received, counts, 4);
    std::memcpy(&stats->dropped, counts + 4, 4);
    // Drops before the driver are counted by the platform, not the driver.
    stats->kernelDropped = runtime.platform->SourceDrops(Object(adapter)->name);
    return 1;
}

const char* PacketGetLastError() {
    Runtime& runtime = TheRuntime();
    std::lock_guard lock(runtime.mutex);
    // A per-thread copy, filled under the lock, so another thread's open cannot change the text
    // while it is being worded.
    thread_local std::string copy;
    copy = EnglishText(runtime.lastError);
    return copy.c_str();
}

Problem PacketGetLastProblem() {
    Runtime& runtime = TheRuntime();
    std::lock_guard lock(runtime.mutex);
    // Returns a copy taken under the lock.
    return runtime.lastError;
}

}  // namespace vmpfei
