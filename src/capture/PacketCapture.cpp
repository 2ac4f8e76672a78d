#include "capture/PacketCapture.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <new>

#include "common/Ipv4.h"
#include "common/MessageBox.h"
#include "common/Strings.h"

namespace ombrix {
namespace {

constexpr uint32_t kNamesRequest = 4096;
constexpr uint32_t kListBufferSize = 8192;  // 8-bit lists
constexpr std::size_t kMaxNameLength = 1023;
constexpr int kErrorCaption = 26;  // "오류"
constexpr uint32_t kLoopback = ipv4::HeaderOrderFromHost(0x7F000001u);

// Splits a list of NUL-terminated strings ended by an empty string into at most `max`
// strings. Stops at the end of the data even when the list is not properly ended.
int SplitList(const char* data, std::size_t size, std::array<AdapterEntry, 10>& entries,
              std::string AdapterEntry::*field) {
    int count = 0;
    std::size_t pos = 0;
    while (pos < size && data[pos] != '\0' && count < AdapterTable::kMaxAdapters) {
        const void* nul = std::memchr(data + pos, '\0', size - pos);
        const std::size_t length =
            nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - (data + pos))
                : size - pos;
        entries[count].*field = std::string(data + pos, std::min(length, kMaxNameLength));
        ++count;
        pos += length + 1;
    }
    return count;
}

uint32_t LoadAddress(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

CPacketCapture::CPacketCapture(MessageBoxAsker& messages)
    : messages_(messages), stopWake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CPacketCapture::~CPacketCapture() {
    // The derived analyzer already ended the thread in its own destructor, since OnPacket
    // must not run on a half-destroyed object; this covers other derived classes.
    running_.store(0);
    JoinThread();
    CloseAllAdapters();
    if (stopWake_ >= 0) close(stopWake_);
}

bool CPacketCapture::EnumerateAdapters() {
    adapters_.count = 0;
    // On Linux the lists are UTF-8 text, the 8-bit case of the library's contract.
    std::array<char, kListBufferSize> names{};
    uint32_t size = kNamesRequest;
    if (!vmpfei::PacketGetAdapterNames(names.data(), &size)) return false;
    const int count = SplitList(names.data(), std::min<std::size_t>(size, names.size()),
                                adapters_.entries, &AdapterEntry::name);

    std::array<char, kListBufferSize> descriptions{};
    size = kListBufferSize;
    if (!vmpfei::PacketGetDriverDescNames(descriptions.data(), &size)) return false;
    for (AdapterEntry& entry : adapters_.entries) entry.description.clear();
    SplitList(descriptions.data(), std::min<std::size_t>(size, descriptions.size()),
              adapters_.entries, &AdapterEntry::description);

    adapters_.count = count;
    for (int i = 0; i < count; ++i) {
        AdapterEntry& entry = adapters_.entries[i];
        std::array<uint8_t, vmpfei::kNetInfoRecordSize> info{};
        int records = 1;
        vmpfei::PacketGetNetInfoEx(entry.name.c_str(), info.data(), &records);
        entry.address = LoadAddress(&info[4]);
        entry.addressText = ipv4::FormatHeaderOrder(entry.address);
        entry.netmask = LoadAddress(&info[20]);
        entry.netmaskText = ipv4::FormatHeaderOrder(entry.netmask);
        entry.gatewayText = ipv4::FormatHeaderOrder(LoadAddress(&info[52]));
    }
    return true;
}

bool CPacketCapture::IsUsableAdapter(int index) const {
    if (index < 0 || index >= AdapterTable::kMaxAdapters) return false;
    const uint32_t address = adapters_.entries[index].address;
    return address != 0 && address != kLoopback;
}

void CPacketCapture::Report(int messageId) {
    messages_.Notify(LoadString(messageId), LoadString(kErrorCaption));
}

bool CPacketCapture::OpenAdapter(int index, uint32_t userBufferBytes, int kernelBufferBytes,
                                 bool promiscuous) {
    // A thread of an earlier run may still be reading its adapter; nothing here may
    // change an entry before it has ended.
    JoinThread();
    if (index < 0) {
        for (int i = 0; i < adapters_.count && index < 0; ++i) {
            if (IsUsableAdapter(i)) index = i;
        }
        if (index < 0) {
            Report(kMsgNoAdapter);
            return false;
        }
    }
    if (index >= adapters_.count) {
        Report(kMsgNoAdapter);
        return false;
    }
    adapters_.inUse = index;
    AdapterEntry& entry = adapters_.entries[index];

    // A handle left from an earlier run whose thread has ended is replaced, not leaked.
    if (entry.handle) CloseAdapter(index);
    entry.handle = vmpfei::PacketOpenAdapter(entry.name.c_str());
    if (!entry.handle) {
        Report(kMsgCannotOpen);
        return false;
    }
    if (!vmpfei::PacketSetBuff(entry.handle, kernelBufferBytes)) {
        Report(kMsgNoMemory);
        return false;
    }
    vmpfei::PacketSetHwFilter(entry.handle, promiscuous ? vmpfei::NDIS_PACKET_TYPE_PROMISCUOUS
                                                        : vmpfei::NDIS_PACKET_TYPE_DIRECTED);
    vmpfei::PacketSetReadTimeout(entry.handle, kReadTimeoutMs);

    // The packet object and buffer of an earlier run are replaced.
    if (entry.packet) {
        vmpfei::PacketFreePacket(entry.packet);
        entry.packet = nullptr;
    }
    entry.buffer.reset();
    entry.bufferSize = 0;
    entry.packet = vmpfei::PacketAllocatePacket();
    if (!entry.packet) {
        Report(kMsgNoMemory);
        return false;
    }
    entry.buffer.reset(new (std::nothrow) uint8_t[userBufferBytes]);
    if (!entry.buffer) {
        Report(kMsgNoMemory);
        return false;
    }
    entry.bufferSize = userBufferBytes;
    vmpfei::PacketInitPacket(entry.packet, entry.buffer.get(), userBufferBytes);

    {
        std::lock_guard lock(threadMutex_);
        threadDone_ = false;
        exitCode_ = -1;
        closeWhenDone_ = -1;
    }
    uint64_t stale = 0;
    if (stopWake_ >= 0 && read(stopWake_, &stale, sizeof stale) < 0) stale = 0;  // drained
    running_.store(1);
    thread_ = std::thread(&CPacketCapture::ThreadMain, this);
    return true;
}

void CPacketCapture::CloseAdapter(int index) {
    if (index < 0 || index >= AdapterTable::kMaxAdapters) return;
    AdapterEntry& entry = adapters_.entries[index];
    if (entry.handle) {
        vmpfei::PacketCloseAdapter(entry.handle);
        entry.handle = nullptr;
    }
}

void CPacketCapture::CloseAllAdapters() {
    for (AdapterEntry& entry : adapters_.entries) {
        if (entry.handle) vmpfei::PacketCloseAdapter(entry.handle);
        entry.handle = nullptr;
        entry.buffer.reset();
        entry.bufferSize = 0;
        if (entry.packet) vmpfei::PacketFreePacket(entry.packet);
        entry.packet = nullptr;
    }
}

const AdapterEntry* CPacketCapture::EntryInUse() const {
    const int i = adapters_.inUse;
    return i >= 0 && i < AdapterTable::kMaxAdapters ? &adapters_.entries[i] : nullptr;
}

std::string CPacketCapture::AdapterAddressText() const {
    const AdapterEntry* e = EntryInUse();
    return e ? e->addressText : std::string();
}
std::string CPacketCapture::AdapterNetmaskText() const {
    const AdapterEntry* e = EntryInUse();
    return e ? e->netmaskText : std::string();
}
std::string CPacketCapture::AdapterGatewayText() const {
    const AdapterEntry* e = EntryInUse();
    return e ? e->gatewayText : std::string();
}
std::string CPacketCapture::AdapterDescription() const {
    const AdapterEntry* e = EntryInUse();
    return e ? e->description : std::string();
}

int32_t CPacketCapture::ThreadExitCode() const {
    std::lock_guard lock(threadMutex_);
    return exitCode_;
}

void CPacketCapture::ProcessBuffer(const uint8_t* data, std::size_t size) {
    if (size == 0) return;
    OnBuffer();
    CaptureRecordWalker walk(data, size);
    CaptureRecord record;
    while (const uint8_t* frame = walk.Next(&record)) {
        // The next record starts at most 3 bytes of padding after this frame: fetching
        // its header while this frame is decoded hides a cache miss per record of a cold
        // buffer. A prefetch beyond the buffer's end reads nothing.
        __builtin_prefetch(frame + record.caplen);
        __builtin_prefetch(frame + record.caplen + 64);
        OnPacket(record, frame);
    }
    OnBufferDone();
}

uint32_t CPacketCapture::Run() {
    // The entry in use does not change while this thread runs (StartCapture joins any
    // earlier thread before it opens an adapter).
    AdapterEntry& entry = adapters_.entries[adapters_.inUse];
    while (running_.load(std::memory_order_acquire) != 0) {
        // Waking on data or after the time-out is all the same: the read below decides.
        // A stop also wakes the wait, and then the read is skipped.
        pollfd events[2] = {{entry.handle->ReadEvent, POLLIN, 0}, {stopWake_, POLLIN, 0}};
        poll(events, stopWake_ >= 0 ? 2 : 1, kReadTimeoutMs);
        if (running_.load(std::memory_order_acquire) == 0) break;
        // Set before the read takes anything from the driver, cleared once it is walked.
        bufferInHand_.store(true);
        if ((vmpfei::PacketReceivePacket(entry.handle, entry.packet, true) & 0xFF) != 0) {
            const uint32_t received = std::min(entry.packet->ulBytesReceived, entry.bufferSize);
            ProcessBuffer(static_cast<const uint8_t*>(entry.packet->Buffer), received);
        }
        bufferInHand_.store(false);
    }
    return 0;
}

void CPacketCapture::ThreadMain() {
    const uint32_t code = Run();
    std::lock_guard lock(threadMutex_);
    exitCode_ = static_cast<int32_t>(code);
    threadDone_ = true;
    if (closeWhenDone_ >= 0) {
        // StopThread gave up waiting; the adapter is closed here, once nothing reads it.
        CloseAdapter(closeWhenDone_);
        closeWhenDone_ = -1;
        exitCode_ = -1;
    }
    threadEnded_.notify_all();
}

void CPacketCapture::WakeThread() {
    const uint64_t one = 1;
    if (stopWake_ >= 0 && write(stopWake_, &one, sizeof one) < 0) {
        // The counter is far from full; a failed write only means the thread notices the
        // cleared flag at the end of its wait instead of at once.
    }
}

bool CPacketCapture::StopThread(int waitMs) {
    if (!thread_.joinable()) return true;
    running_.store(0, std::memory_order_release);
    WakeThread();
    std::unique_lock lock(threadMutex_);
    if (threadEnded_.wait_for(lock, std::chrono::milliseconds(waitMs),
                              [this] { return threadDone_; })) {
        lock.unlock();
        thread_.join();
        return true;
    }
    closeWhenDone_ = adapters_.inUse;
    return false;
}

void CPacketCapture::JoinThread() {
    if (!thread_.joinable()) return;
    running_.store(0, std::memory_order_release);
    WakeThread();
    thread_.join();
}

}  // namespace ombrix
