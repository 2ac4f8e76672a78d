#include "platform/LinuxPlatform.h"

#include <strings.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/DateTime.h"

namespace ombrix::platform {

using driver::kFailure;
using driver::kPending;
using driver::kSuccess;
using driver::NdisHandle;
using driver::Status;

namespace {

// Registry keys of the class path; adapters' subkeys and their NDIS keys by index.
enum : driver::Platform::RegKey {
    kSystem = 1,
    kControlSet,
    kServices,
    kClass,
    kNet,
    kAdapterKey = 0x1000,
    kNdisKey = 0x2000,
    kKeyIndexMask = 0x0FFF,
};

constexpr uint32_t kOidCurrentPacketFilter = 0x0001010E;
constexpr uint32_t kOidMaximumFrameSize = 0x00010106;
constexpr uint32_t kOidPermanentAddress = 0x01010101;
constexpr uint32_t kOidCurrentAddress = 0x01010102;
constexpr Status kNotSupported = 0xC00000BB;
constexpr Status kInvalidLength = 0xC0010014;
constexpr uint32_t kPromiscuous = 0x20;

struct ReceiveContext {
    const uint8_t* data;
    uint32_t caplen;
};

// Events signalled on a receive thread are written once the driver has let go of its
// lock, at the end of a burst of frames: one system call per burst, not per frame. Each
// remembers how many events had been closed when it was signalled (see FlushEvents).
thread_local std::vector<LinuxPlatform::PendingEvent>* tPendingEvents = nullptr;

// The time stamp of the frames of the receive thread's current burst (see Sink::Frame):
// set while the driver takes one of them, null elsewhere.
thread_local const uint64_t* tBurstTicks = nullptr;

uint64_t MonotonicTicks() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * driver::kTicksPerSecond +
           static_cast<uint64_t>(now.tv_nsec) * driver::kTicksPerSecond / 1000000000u;
}

void WriteEvent(uint32_t event) {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(static_cast<int>(event), &one, sizeof one);
}

// The most frames whose reader hears of them at once. A replay (or a flood) delivers them
// back to back, and the capture thread then wakes once per burst: 512 frames wake it a
// quarter as often as 128 did. A burst that finds the ring full hands over what it holds
// before it waits for room (WaitForRoom), so a burst larger than the ring is no harm.
constexpr int kFramesPerBurst = 512;

int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}


}  // namespace

struct LinuxPlatform::Binding {
    std::string name;
    NdisHandle context = nullptr;
    std::unique_ptr<CaptureSource> source;
    std::thread thread;
    std::atomic<bool> stop{false};
    uint32_t packetFilter = 0;
};

class LinuxPlatform::Sink final : public FrameSink {
public:
    Sink(LinuxPlatform& platform, Binding& binding) : platform_(platform), binding_(binding) {}

    void Frame(const uint8_t* data, uint32_t caplen, uint32_t wirelen) override {
        driver::ProtocolHandlers* handlers = platform_.handlers_.load();
        if (!handlers) return;
        const uint32_t header = std::min<uint32_t>(14, caplen);
        ReceiveContext receive{data, caplen};
        // One clock reading per burst: its frames were handed over back to back (a burst
        // ends with the source's batch, before any wait, and after kFramesPerBurst frames).
        if (frames_ == 0) burstTicks_ = MonotonicTicks();
        tBurstTicks = &burstTicks_;
        handlers->Receive(binding_.context, &receive, data, header, data + header,
                          caplen - header, wirelen >= header ? wirelen - header : 0);
        tBurstTicks = nullptr;
        if (++frames_ == kFramesPerBurst) Flush();
    }
    void Flush() {
        frames_ = 0;
        if (!pending_.empty()) platform_.FlushEvents(pending_);
    }
    std::vector<PendingEvent>& pending() { return pending_; }
    bool WaitForRoom(uint32_t bytes) override {
        driver::ProtocolHandlers* handlers = platform_.handlers_.load();
        if (!handlers) return true;
        // Room the driver promised is used up frame by frame without asking again; it
        // is asked afresh once per burst at least.
        const uint64_t record = (uint64_t{bytes} + 18 + 3) & ~uint64_t{3};
        if (frames_ == 0) room_ = 0;
        if (room_ <= record) room_ = handlers->RoomBytes(binding_.context);
        if (room_ == UINT32_MAX) {
            // A waiting read or no limit: true for this frame only.
            room_ = 0;
            return true;
        }
        if (room_ > record) {
            room_ -= record;
            return true;
        }
        room_ = 0;
        if (handlers->HasRoom(binding_.context, bytes)) return true;
        Flush();  // the reader must hear of what is there before this side waits for it
        while (!binding_.stop.load(std::memory_order_relaxed)) {
            uint64_t epoch = 0;
            {
                std::lock_guard lock(platform_.roomMutex_);
                epoch = platform_.roomEpoch_;
            }
            // Looked at again after taking the epoch, so a read in between is not missed.
            if (handlers->HasRoom(binding_.context, bytes)) return true;
            // Woken by the next read; the time-out covers readers that do not say so.
            std::unique_lock lock(platform_.roomMutex_);
            platform_.roomWake_.wait_for(lock, std::chrono::milliseconds(1),
                                         [&] { return platform_.roomEpoch_ != epoch; });
        }
        return false;
    }
    bool Stopping() const override { return binding_.stop.load(std::memory_order_relaxed); }
    void Idle() override { Flush(); }

private:
    LinuxPlatform& platform_;
    Binding& binding_;
    std::vector<PendingEvent> pending_;
    int frames_ = 0;
    uint64_t burstTicks_ = 0;  // the stamp of the burst's frames
    uint64_t room_ = 0;  // ring bytes the driver promised and frames have not used yet
};

LinuxPlatform::LinuxPlatform(std::unique_ptr<CaptureBackend> backend)
    : backend_(std::move(backend)), timerThread_([this] { TimerLoop(); }) {}

LinuxPlatform::~LinuxPlatform() {
    {
        std::lock_guard lock(timerMutex_);
        stopTimers_ = true;
    }
    timerWake_.notify_all();
    timerThread_.join();
    std::vector<std::unique_ptr<Binding>> bindings;
    {
        std::lock_guard lock(mutex_);
        bindings.swap(bindings_);
    }
    for (auto& binding : bindings) {
        binding->stop = true;
        if (binding->thread.joinable()) binding->thread.join();
    }
}

uint32_t LinuxPlatform::NewCompletionKey() { return nextKey_.fetch_add(1); }

void LinuxPlatform::WaitForCompletion(uint32_t key) {
    std::unique_lock lock(completionMutex_);
    completionWake_.wait(lock, [&] { return completed_.count(key) != 0; });
    completed_.erase(key);
}

void LinuxPlatform::ForgetCompletion(uint32_t key) {
    std::lock_guard lock(completionMutex_);
    completed_.erase(key);
}

void LinuxPlatform::CompleteRequest(uint32_t key) {
    {
        std::lock_guard lock(completionMutex_);
        completed_.insert(key);
    }
    completionWake_.notify_all();
}

void LinuxPlatform::NotifyRoom() {
    {
        std::lock_guard lock(roomMutex_);
        ++roomEpoch_;
    }
    roomWake_.notify_all();
}

Problem LinuxPlatform::LastProblem() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

uint64_t LinuxPlatform::SourceDrops(const std::string& adapter) const {
    std::lock_guard lock(mutex_);
    uint64_t drops = 0;
    for (const auto& binding : bindings_) {
        if (binding->name == adapter) drops += binding->source->Drops();
    }
    return drops;
}

bool LinuxPlatform::ReplayFinished(const std::string& adapter) const {
    std::lock_guard lock(mutex_);
    bool any = false;
    for (const auto& binding : bindings_) {
        if (binding->name != adapter) continue;
        any = true;
        if (!binding->source->Finished()) return false;
    }
    return any;
}

bool LinuxPlatform::ReplayDrained(const std::string& adapter) const {
    std::vector<NdisHandle> contexts;
    {
        std::lock_guard lock(mutex_);
        for (const auto& binding : bindings_) {
            if (binding->name != adapter) continue;
            if (!binding->source->Finished()) return false;
            contexts.push_back(binding->context);
        }
    }
    driver::ProtocolHandlers* handlers = handlers_.load();
    if (contexts.empty() || !handlers) return false;
    for (NdisHandle context : contexts) {
        if (!handlers->IsEmpty(context)) return false;
    }
    return true;
}

std::string LinuxPlatform::ReplayError(const std::string& adapter) const {
    std::lock_guard lock(mutex_);
    for (const auto& binding : bindings_) {
        if (binding->name != adapter) continue;
        std::string error = binding->source->ReplayError();
        if (!error.empty()) return error;
    }
    return {};
}

void* LinuxPlatform::AllocateMemory(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void LinuxPlatform::FreeMemory(void* block) { std::free(block); }

bool LinuxPlatform::RegOpenKey(RegKey parent, const char* name, RegKey* key) {
    static const char* const kPath[] = {"SYSTEM", "CURRENTCONTROLSET", "SERVICES", "CLASS", "NET"};
    const RegKey path[] = {kLocalMachine, kSystem, kControlSet, kServices, kClass};
    for (int i = 0; i < 5; ++i) {
        if (parent == path[i] && strcasecmp(name, kPath[i]) == 0) {
            *key = kSystem + static_cast<RegKey>(i);
            if (*key == kNet) {
                // The driver lists the adapters in the reverse of the registry's order, so
                // the registry holds them backwards and the list comes out as the system
                // names them.
                std::vector<AdapterDescription> adapters = backend_->Adapters();
                std::reverse(adapters.begin(), adapters.end());
                std::lock_guard lock(mutex_);
                registryAdapters_ = std::move(adapters);
            }
            return true;
        }
    }
    std::lock_guard lock(mutex_);
    if (parent == kNet) {
        for (std::size_t i = 0; i < registryAdapters_.size(); ++i) {
            if (registryAdapters_[i].name == name) {
                *key = kAdapterKey + static_cast<RegKey>(i);
                return true;
            }
        }
        return false;
    }
    if ((parent & ~RegKey{kKeyIndexMask}) == kAdapterKey && strcasecmp(name, "NDIS") == 0) {
        *key = kNdisKey + (parent & kKeyIndexMask);
        return true;
    }
    return false;
}

bool LinuxPlatform::RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) {
    std::lock_guard lock(mutex_);
    if (key != kNet || index >= registryAdapters_.size() || size == 0) return false;
    std::snprintf(name, size, "%s", registryAdapters_[index].name.c_str());
    return true;
}

bool LinuxPlatform::RegQueryValue(RegKey key, const char* name, char* data, uint32_t* size) {
    std::lock_guard lock(mutex_);
    if ((key & ~RegKey{kKeyIndexMask}) != kNdisKey || strcasecmp(name, "LOGDRIVERNAME") != 0) {
        return false;
    }
    const std::size_t index = key & kKeyIndexMask;
    if (index >= registryAdapters_.size()) return false;
    const std::string& value = registryAdapters_[index].name;
    if (value.size() + 1 > *size) return false;
    std::memcpy(data, value.c_str(), value.size() + 1);
    *size = static_cast<uint32_t>(value.size() + 1);
    return true;
}

Status LinuxPlatform::RegisterProtocol(const driver::ProtocolCharacteristics& characteristics,
                                       NdisHandle* protocol) {
    handlers_.store(characteristics.handlers);
    *protocol = this;
    return kSuccess;
}

void LinuxPlatform::DeregisterProtocol(NdisHandle) {}

Status LinuxPlatform::OpenAdapter(Status* openError, NdisHandle* binding, uint32_t* selectedMedium,
                                  const uint32_t*, uint32_t, NdisHandle, NdisHandle context,
                                  const char* adapterName, uint32_t nameLength) {
    *openError = kSuccess;
    *selectedMedium = 0;
    const std::string name(adapterName, nameLength);
    Problem error;
    std::unique_ptr<CaptureSource> source = backend_->Open(name, &error);
    std::lock_guard lock(mutex_);
    if (!source) {
        lastError_ = error.Field(0).empty() ? Problem::Sentence("cannot open adapter " + name) : error;
        return kFailure;
    }
    auto made = std::make_unique<Binding>();
    made->name = name;
    made->context = context;
    made->source = std::move(source);
    Binding* raw = made.get();
    // The thread's first indication waits for the driver lock, which the driver holds
    // until it has taken the open's result.
    made->thread = std::thread([this, raw] { ReceiveLoop(raw); });
    bindings_.push_back(std::move(made));
    *binding = raw;
    return kSuccess;
}

Status LinuxPlatform::CloseAdapter(NdisHandle binding) {
    auto* closing = static_cast<Binding*>(binding);
    closing->stop = true;
    std::lock_guard lock(mutex_);
    closing_.push_back(closing);
    return kPending;
}

void LinuxPlatform::FinishCloses() {
    std::vector<Binding*> closing;
    {
        std::lock_guard lock(mutex_);
        closing.swap(closing_);
    }
    for (Binding* binding : closing) {
        if (binding->thread.joinable()) binding->thread.join();
        NdisHandle context = binding->context;
        {
            std::lock_guard lock(mutex_);
            bindings_.erase(std::remove_if(bindings_.begin(), bindings_.end(),
                                           [binding](const auto& b) { return b.get() == binding; }),
                            bindings_.end());
        }
        if (driver::ProtocolHandlers* handlers = handlers_.load()) {
            handlers->CloseAdapterComplete(context, kSuccess);
        }
    }
}

void LinuxPlatform::Yield() {
    FinishCloses();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void LinuxPlatform::ReceiveLoop(Binding* binding) {
    Sink sink(*this, *binding);
    sink.pending().reserve(4);
    tPendingEvents = &sink.pending();
    while (!binding->stop.load(std::memory_order_relaxed)) {
        binding->source->Dispatch(100, sink);
        sink.Flush();
    }
    tPendingEvents = nullptr;
}

Status LinuxPlatform::Request(NdisHandle binding, driver::NdisRequest* request) {
    auto* bound = static_cast<Binding*>(binding);
    auto* info = static_cast<uint8_t*>(request->information);
    auto need = [request](uint32_t bytes) {
        request->bytesNeeded = bytes;
        return request->informationLength >= bytes;
    };
    switch (request->oid) {
    case kOidCurrentPacketFilter: {
        if (!need(4)) return kInvalidLength;
        if (request->type == driver::kNdisQueryInformation) {
            std::memcpy(info, &bound->packetFilter, 4);
            request->bytesWritten = 4;
            return kSuccess;
        }
        uint32_t filter = 0;
        std::memcpy(&filter, info, 4);
        if (!bound->source->SetPromiscuous((filter & kPromiscuous) != 0)) return kFailure;
        bound->packetFilter = filter;
        return kSuccess;
    }
    case kOidCurrentAddress:
    case kOidPermanentAddress: {
        if (request->type != driver::kNdisQueryInformation) return kNotSupported;
        if (!need(6)) return kInvalidLength;
        uint8_t mac[6] = {};
        bound->source->MacAddress(mac);
        std::memcpy(info, mac, 6);
        request->bytesWritten = 6;
        return kSuccess;
    }
    case kOidMaximumFrameSize: {
        if (request->type != driver::kNdisQueryInformation) return kNotSupported;
        if (!need(4)) return kInvalidLength;
        const uint32_t mtu = 1500;
        std::memcpy(info, &mtu, 4);
        request->bytesWritten = 4;
        return kSuccess;
    }
    default:
        return kNotSupported;
    }
}

Status LinuxPlatform::Send(NdisHandle binding, driver::NdisPacket* packet) {
    auto* bound = static_cast<Binding*>(binding);
    if (!packet->buffer) return kFailure;
    return bound->source->Send(packet->buffer->data, packet->buffer->length) ? kSuccess : kFailure;
}

Status LinuxPlatform::TransferData(NdisHandle, NdisHandle receiveContext, uint32_t offset,
                                   uint32_t bytes, driver::NdisPacket* packet,
                                   uint32_t* transferred) {
    const auto* frame = static_cast<const ReceiveContext*>(receiveContext);
    const uint32_t header = std::min<uint32_t>(14, frame->caplen);
    const uint32_t data = frame->caplen - header;
    uint32_t n = offset >= data ? 0 : std::min(bytes, data - offset);
    n = std::min(n, packet->buffer->length);
    if (n) std::memcpy(packet->buffer->data, frame->data + header + offset, n);
    *transferred = n;
    return kSuccess;
}

uint32_t LinuxPlatform::TransferableBytes(driver::NdisHandle receiveContext, uint32_t packetSize) {
    // What was captured after the header: a frame cut short by the snap length has no more.
    const auto* frame = static_cast<const ReceiveContext*>(receiveContext);
    const uint32_t header = std::min<uint32_t>(14, frame->caplen);
    return std::min(packetSize, frame->caplen - header);
}

std::size_t LinuxPlatform::BindingDriverName(NdisHandle binding, char* name, std::size_t size) {
    const std::string& adapter = static_cast<Binding*>(binding)->name;
    if (size) std::snprintf(name, size, "%s", adapter.c_str());
    return adapter.size();
}

uint64_t LinuxPlatform::RealTimeTicks() {
    return tBurstTicks ? *tBurstTicks : MonotonicTicks();
}

driver::DateAndTime LinuxPlatform::LocalDateAndTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    const double days =
        DateTime::FromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday).Days() -
        DateTime::FromParts(1980, 1, 1).Days();
    driver::DateAndTime result;
    result.days = static_cast<uint32_t>(std::max(days, 0.0));
    result.milliseconds = static_cast<uint32_t>(
        (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 + now.tv_nsec / 1000000);
    return result;
}

uint32_t LinuxPlatform::SetTimeOut(uint32_t milliseconds, NdisHandle context) {
    uint32_t handle = 0;
    {
        std::lock_guard lock(timerMutex_);
        handle = nextTimer_++;
        if (nextTimer_ == 0) nextTimer_ = 1;
        timers_[handle] = Timer{SteadyNs() + int64_t{milliseconds} * 1000000, context};
    }
    timerWake_.notify_all();
    return handle;
}

void LinuxPlatform::CancelTimeOut(uint32_t timer) {
    std::lock_guard lock(timerMutex_);
    timers_.erase(timer);
}

void LinuxPlatform::TimerLoop() {
    std::unique_lock lock(timerMutex_);
    while (!stopTimers_) {
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            return a.second.dueNs < b.second.dueNs;
        });
        if (next == timers_.end()) {
            timerWake_.wait(lock);
            continue;
        }
        const int64_t now = SteadyNs();
        if (next->second.dueNs > now) {
            timerWake_.wait_for(lock, std::chrono::nanoseconds(next->second.dueNs - now));
            continue;
        }
        const uint32_t handle = next->first;
        const NdisHandle context = next->second.context;
        timers_.erase(next);
        lock.unlock();
        // The driver checks the handle: a time-out cancelled meanwhile is ignored there.
        if (driver::ProtocolHandlers* handlers = handlers_.load()) handlers->TimeOut(context, handle);
        lock.lock();
    }
}

void LinuxPlatform::SetEvent(uint32_t event) {
    // One write per transition to signalled, not one system call per stored frame; on a
    // receive thread the write waits for the end of the burst (a signal that arrives
    // after the reader has already emptied the buffer only wakes it for nothing).
    if (event < kEventSlots) {
        // Most frames find it signalled already: a plain load, no write to a cache line
        // that the reader's reset also writes.
        if (eventSignalled_[event].load(std::memory_order_relaxed)) return;
        if (eventSignalled_[event].exchange(true)) return;
    }
    if (tPendingEvents) {
        const auto queued = std::find_if(tPendingEvents->begin(), tPendingEvents->end(),
                                         [&](const PendingEvent& p) { return p.event == event; });
        if (queued == tPendingEvents->end()) {
            tPendingEvents->push_back({event, eventCloses_.load(std::memory_order_relaxed)});
        }
        return;
    }
    WriteEvent(event);
}

void LinuxPlatform::ResetEvent(uint32_t event) {
    if (event < kEventSlots) eventSignalled_[event].store(false);
    uint64_t value = 0;
    [[maybe_unused]] ssize_t n = read(static_cast<int>(event), &value, sizeof value);
}

void LinuxPlatform::CloseEvent(uint32_t event) {
    if (event < kEventSlots) eventSignalled_[event].store(false);
    std::lock_guard lock(eventsMutex_);
    eventClosedAt_[event] = ++eventCloses_;
    close(static_cast<int>(event));
}

void LinuxPlatform::FlushEvents(std::vector<PendingEvent>& pending) {
    // A receive thread flushes outside the driver lock, so the driver may have closed an
    // event since it was signalled, and the descriptor may even belong to something else
    // by now: write only to events not closed since then.
    std::lock_guard lock(eventsMutex_);
    for (const PendingEvent& p : pending) {
        const auto closed = eventClosedAt_.find(p.event);
        if (closed == eventClosedAt_.end() || closed->second <= p.closesBefore) WriteEvent(p.event);
    }
    pending.clear();
}

}  // namespace ombrix::platform
