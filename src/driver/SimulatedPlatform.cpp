/*
 * Stands in for the platform driver API so the driver can be run in tests: it keeps an in-memory
 * registry tree, a list of adapter bindings, one-shot timers on a simulated clock and a queue of
 * deferred completions, with most state guarded by mutex_. Calls from the driver return the status
 * held in the matching Outcome field, and when that outcome pends, the completion is queued
 * through Defer and only runs when RunDeferred or Yield is called. The test pushes work into the
 * driver through Bind, Unbind, IndicateFrame and FireTimer, which call the handlers stored by
 * RegisterProtocol, so registration must succeed first. Vectors such as sent, requests and the
 * event lists record what the driver did, for later checks.
 */
#include "driver/SimulatedPlatform.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace ombrix::driver {

// One registry node. Each child is heap-allocated, so a Key* given out as a handle stays valid
// when siblings are added later.
struct SimulatedPlatform::Key {
    std::string name;
    std::vector<std::unique_ptr<Key>> subkeys;
    std::map<std::string, std::string> values;

    // Linear search that ignores case and returns the first match, or null when no child has that
    // name.
    Key* Find(const char* subkey) const {
        for (const auto& key : subkeys) {
            if (strcasecmp(key->name.c_str(), subkey) == 0) return key.get();
        }
        return nullptr;
    }
    // Get-or-create, so asking for "NET" after "Net" returns the existing node and keeps its first
    // spelling.
    Key* Make(const std::string& subkey) {
        if (Key* key = Find(subkey.c_str())) return key;
        subkeys.push_back(std::make_unique<Key>());
        subkeys.back()->name = subkey;
        return subkeys.back().get();
    }
};

// One is made per OpenAdapter call, and its address is the binding handle given to the driver;
// open becomes true only after a successful open completes.
struct SimulatedPlatform::Binding {
    std::string name;
    NdisHandle context = nullptr;
    bool open = false;
};

namespace {

// What the simulator passes as receive context: the whole frame.
struct ReceiveContext {
    // Pointer to the whole frame, size included, so TransferData can copy from just past the
    // header later.
    const uint8_t* data;
    uint32_t size;
    uint32_t headerSize;
};

constexpr uint64_t kMsPerDay = 86400000;

}  // namespace

// nowMs_ counts milliseconds from day zero of the same epoch SetLocalDateAndTime takes days from.
SimulatedPlatform::SimulatedPlatform() : root_(std::make_unique<Key>()) {
    // 2024-01-01 00:00 local.
    nowMs_ = uint64_t{16071} * kMsPerDay;
}

SimulatedPlatform::~SimulatedPlatform() = default;

void SimulatedPlatform::AddClassSubkey(const std::string& subkey, const char* driverName) {
    std::lock_guard lock(mutex_);
    // The path is built even when subkey is empty, which gives a Net key with no adapters under
    // it.
    Key* net = root_->Make("SYSTEM")->Make("CurrentControlSet")->Make("Services")->Make("Class")->Make("Net");
    if (subkey.empty()) return;
    Key* adapter = net->Make(subkey);
    // With a driver name, the adapter also gets an Ndis subkey holding LOGDRIVERNAME; without one,
    // the adapter key stays empty.
    if (driverName) adapter->Make("Ndis")->values["LOGDRIVERNAME"] = driverName;
}

void SimulatedPlatform::RemoveRegistry() {
    std::lock_guard lock(mutex_);
    // After this only an empty root is left, so every RegOpenKey fails.
    root_ = std::make_unique<Key>();
}

void SimulatedPlatform::FailAllocation(uint64_t nth) {
    std::lock_guard lock(mutex_);
    // failAt_ is an absolute count: with 10 allocations made, nth = 3 fails call number 13, the
    // third from now; 0 turns failure off.
    failAt_ = nth == 0 ? 0 : allocations_ + nth;
}

ProtocolHandlers* SimulatedPlatform::handlers() const {
    std::lock_guard lock(mutex_);
    return handlers_;
}

Status SimulatedPlatform::IndicateFrame(const std::string& adapter,
                                        const std::vector<uint8_t>& frame, uint32_t lookahead,
                                        uint32_t headerSize) {
    // Stays kNotAccepted when no open binding matches; with several bindings, only the last
    // handler's status is returned.
    Status result = kNotAccepted;
    for (NdisHandle context : OpenContexts(adapter)) {
        result = Indicate(context, Frame{frame.data(), static_cast<uint32_t>(frame.size())},
                          headerSize, lookahead);
    }
    return result;
}

Status SimulatedPlatform::Indicate(NdisHandle context, const Frame& frame, uint32_t headerSize,
                                   uint32_t lookahead) {
    // The header is clamped to the frame: a 60-byte frame with headerSize 14 and lookahead 100
    // gives header 14, rest 46, and lookahead 46; headerSize 80 gives header 60 and rest 0.
    const uint32_t header = std::min(headerSize, frame.size);
    const uint32_t rest = frame.size - header;
    ReceiveContext receive{frame.data, frame.size, header};
    // receive lives on this stack frame, so the receive context is only valid while Receive runs.
    return handlers_->Receive(context, &receive, frame.data, header, frame.data + header,
                              std::min(lookahead, rest), rest);
}

int SimulatedPlatform::RunDeferred() {
    std::vector<std::function<void()>> work;
    {
        std::lock_guard lock(mutex_);
        // The queue is swapped out under the lock and run outside it, so completions can call back
        // into the platform; anything they Defer waits for the next call.
        work.swap(deferred_);
    }
    for (auto& completion : work) completion();
    return static_cast<int>(work.size());
}

void SimulatedPlatform::Defer(std::function<void()> completion) {
    // Takes no lock of its own; every caller already holds mutex_.
    deferred_.push_back(std::move(completion));
}

void SimulatedPlatform::AdvanceMilliseconds(uint64_t ms) {
    std::lock_guard lock(mutex_);
    nowMs_ += ms;
    // Timers are not fired here; FireDueTimers must follow. Ticks scale with integer division, so
    // for example 250 ms adds 250 * kTicksPerSecond / 1000.
    ticks += ms * kTicksPerSecond / 1000;
}

void SimulatedPlatform::SetLocalDateAndTime(uint32_t daysSince1980, uint32_t millisecondsOfDay) {
    std::lock_guard lock(mutex_);
    // Only the clock moves; ticks stay unchanged.
    nowMs_ = uint64_t{daysSince1980} * kMsPerDay + millisecondsOfDay;
}

bool SimulatedPlatform::FireTimer(uint32_t timer) {
    NdisHandle context = nullptr;
    ProtocolHandlers* handlers = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = timers_.find(timer);
        if (it == timers_.end()) return false;
        context = it->second.context;
        handlers = handlers_;
        // Erased before the callback, which makes timers one-shot and lets TimeOut arm a new one;
        // the callback runs without the lock held.
        timers_.erase(it);
    }
    handlers->TimeOut(context, timer);
    return true;
}

int SimulatedPlatform::FireDueTimers() {
    std::vector<uint32_t> due;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, timer] : timers_) {
            // The handles are collected first, so timers armed by callbacks wait for the next
            // pass, and one cancelled by an earlier callback makes FireTimer return false.
            if (timer.due <= nowMs_) due.push_back(handle);
        }
    }
    int fired = 0;
    for (uint32_t handle : due) fired += FireTimer(handle) ? 1 : 0;
    return fired;
}

std::vector<uint32_t> SimulatedPlatform::ActiveTimers() const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> active;
    for (const auto& entry : timers_) active.push_back(entry.first);
    return active;
}

Status SimulatedPlatform::Bind(const std::string& adapterName, NdisHandle bindContext) {
    // Stays kPending if the handler doesn't set it; a later result reaches CompleteBind.
    Status status = kPending;
    handlers()->BindAdapter(&status, bindContext, adapterName.c_str());
    return status;
}

Status SimulatedPlatform::Unbind(NdisHandle context) {
    Status status = kPending;
    handlers()->UnbindAdapter(&status, context, reinterpret_cast<NdisHandle>(0x5AFE));
    return status;
}

std::vector<NdisHandle> SimulatedPlatform::OpenContexts(const std::string& adapter) const {
    std::lock_guard lock(mutex_);
    std::vector<NdisHandle> contexts;
    for (const auto& binding : bindings_) {
        // Only open bindings whose name matches exactly, case included, receive frames.
        if (binding->open && binding->name == adapter) contexts.push_back(binding->context);
    }
    return contexts;
}

void* SimulatedPlatform::AllocateMemory(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Counted before the checks, so forced and oversized failures still use up a slot toward
    // FailAllocation.
    ++allocations_;
    if (failAt_ != 0 && allocations_ == failAt_) return nullptr;
    if (bytes > (std::size_t{64} << 20)) return nullptr;
    // A zero-byte request still gets one real byte; liveAllocations counts only successful blocks
    // and lets tests find leaks.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block) ++liveAllocations;
    return block;
}

void SimulatedPlatform::FreeMemory(void* block) {
    std::lock_guard lock(mutex_);
    if (block) --liveAllocations;
    std::free(block);
}

SimulatedPlatform::Key* SimulatedPlatform::KeyOf(RegKey key) const {
    // Every handle other than kLocalMachine must be a Key* given out by RegOpenKey.
    return key == kLocalMachine ? root_.get() : reinterpret_cast<Key*>(key);
}

bool SimulatedPlatform::RegOpenKey(RegKey parent, const char* name, RegKey* key) {
    std::lock_guard lock(mutex_);
    Key* found = KeyOf(parent)->Find(name);
    if (!found) return false;
    *key = reinterpret_cast<RegKey>(found);
    return true;
}

bool SimulatedPlatform::RegEnumKey(RegKey key, uint32_t index, char* name, uint32_t size) {
    std::lock_guard lock(mutex_);
    Key* parent = KeyOf(key);
    if (index >= parent->subkeys.size() || size == 0) return false;
    // Index follows insertion order; a name too long for the buffer is cut to size - 1 characters.
    std::snprintf(name, size, "%s", parent->subkeys[index]->name.c_str());
    return true;
}

bool SimulatedPlatform::RegQueryValue(RegKey key, const char* name, char* data, uint32_t* size) {
    std::lock_guard lock(mutex_);
    const auto& values = KeyOf(key)->values;
    auto it = values.find(name);
    if (it == values.end()) return false;
    // The size includes the terminator, so "ndis" needs 5; when too small, the call fails and
    // *size is left unchanged.
    if (it->second.size() + 1 > *size) return false;
    std::memcpy(data, it->second.c_str(), it->second.size() + 1);
    *size = static_cast<uint32_t>(it->second.size() + 1);
    return true;
}

Status SimulatedPlatform::RegisterProtocol(const ProtocolCharacteristics& characteristics,
                                           NdisHandle* protocol) {
    std::lock_guard lock(mutex_);
    // registerStatus lets a test force failure, and handlers_ is then left as it was.
    if (registerStatus != kSuccess) return registerStatus;
    handlers_ = characteristics.handlers;
    ++registered;
    *protocol = this;
    return kSuccess;
}

void SimulatedPlatform::DeregisterProtocol(NdisHandle) {
    std::lock_guard lock(mutex_);
    ++deregistered;
}

Status SimulatedPlatform::OpenAdapter(Status* openError, NdisHandle* binding,
                                      uint32_t* selectedMedium, const uint32_t*, uint32_t,
                                      NdisHandle, NdisHandle context, const char* adapterName,
                                      uint32_t nameLength) {
    std::lock_guard lock(mutex_);
    *openError = kSuccess;
    *selectedMedium = 0;
    // The binding is recorded even when the open then fails, so tests can still inspect it.
    lastOpenedName.assign(adapterName, nameLength);
    bindings_.push_back(std::make_unique<Binding>());
    Binding* made = bindings_.back().get();
    made->name = lastOpenedName;
    made->context = context;
    *binding = made;
    // Copied so that changing open later does not change a completion already queued.
    const Outcome outcome = open;
    if (!outcome.pend) {
        made->open = outcome.status == kSuccess;
        return outcome.status;
    }
    Defer([this, made, context, outcome] {
        {
            // The lambda runs from RunDeferred without the lock, so it takes the lock itself.
            std::lock_guard inner(mutex_);
            made->open = outcome.status == kSuccess;
        }
        handlers_->OpenAdapterComplete(context, outcome.status, kSuccess);
    });
    return kPending;
}

Status SimulatedPlatform::CloseAdapter(NdisHandle binding) {
    std::lock_guard lock(mutex_);
    // The binding is never removed; a successful close only clears its open flag.
    auto* made = static_cast<Binding*>(binding);
    const Outcome outcome = close;
    if (!outcome.pend) {
        if (outcome.status == kSuccess) made->open = false;
        return outcome.status;
    }
    NdisHandle context = made->context;
    Defer([this, made, context, outcome] {
        {
            std::lock_guard inner(mutex_);
            if (outcome.status == kSuccess) made->open = false;
        }
        handlers_->CloseAdapterComplete(context, outcome.status);
    });
    return kPending;
}

Status SimulatedPlatform::Request(NdisHandle binding, NdisRequest* ndisRequest) {
    std::lock_guard lock(mutex_);
    if (ndisRequest->type == kNdisQueryInformation) {
        auto it = oidValues.find(ndisRequest->oid);
        if (it != oidValues.end()) {
            // A stored 6-byte value with a 4-byte buffer copies 4 and reports 4; set requests and
            // unknown OIDs leave the buffer alone.
            const uint32_t n = std::min<uint32_t>(ndisRequest->informationLength,
                                                  static_cast<uint32_t>(it->second.size()));
            if (n) std::memcpy(ndisRequest->information, it->second.data(), n);
            ndisRequest->bytesWritten = n;
        }
    }
    // Copied after the query is filled, so the record shows what the driver got.
    requests.push_back(*ndisRequest);
    const Outcome outcome = request;
    if (!outcome.pend) return outcome.status;
    NdisHandle context = static_cast<Binding*>(binding)->context;
    // Only the pointer is kept, so the caller's request must outlive the next RunDeferred.
    Defer([this, context, ndisRequest, outcome] {
        handlers_->RequestComplete(context, ndisRequest, outcome.status);
    });
    return kPending;
}

Status SimulatedPlatform::Reset(NdisHandle binding) {
    std::lock_guard lock(mutex_);
    const Outcome outcome = reset;
    if (!outcome.pend) return outcome.status;
    NdisHandle context = static_cast<Binding*>(binding)->context;
    Defer([this, context, outcome] { handlers_->ResetComplete(context, outcome.status); });
    return kPending;
}

Status SimulatedPlatform::Send(NdisHandle binding, NdisPacket* packet) {
    std::lock_guard lock(mutex_);
    // Only the buffer that packet->buffer points to is copied.
    sent.emplace_back(packet->buffer->data, packet->buffer->data + packet->buffer->length);
    const Outcome outcome = send;
    if (!outcome.pend) return outcome.status;
    NdisHandle context = static_cast<Binding*>(binding)->context;
    Defer([this, context, packet, outcome] {
        handlers_->SendComplete(context, packet, outcome.status);
    });
    return kPending;
}

Status SimulatedPlatform::TransferData(NdisHandle binding, NdisHandle receiveContext,
                                       uint32_t offset, uint32_t bytes, NdisPacket* packet,
                                       uint32_t* transferred) {
    const auto* frame = static_cast<const ReceiveContext*>(receiveContext);
    const uint32_t data = frame->size - frame->headerSize;
    // The offset counts from past the header: with size 60 and header 14 there are 46 data bytes,
    // so offset 40 with bytes 20 gives 6, and offset 46 or more gives 0.
    uint32_t n = offset >= data ? 0 : std::min(bytes, data - offset);
    n = std::min(n, packet->buffer->length);
    if (n) std::memcpy(packet->buffer->data, frame->data + frame->headerSize + offset, n);
    // The copy happens right away even when pending; only the report of it is deferred.
    if (!transfer.pend) {
        *transferred = n;
        return transfer.status;
    }
    std::lock_guard lock(mutex_);
    NdisHandle context = static_cast<Binding*>(binding)->context;
    const Status status = transfer.status;
    Defer([this, context, packet, status, n] {
        handlers_->TransferDataComplete(context, packet, status, n);
    });
    return kPending;
}

void SimulatedPlatform::CompleteBind(NdisHandle bindContext, Status status, Status) {
    std::lock_guard lock(mutex_);
    // Completions are only recorded for tests; the third status is ignored.
    bindCompletions.push_back({bindContext, status});
}

std::size_t SimulatedPlatform::BindingDriverName(NdisHandle binding, char* name,
                                                 std::size_t size) {
    std::lock_guard lock(mutex_);
    const std::string& adapter = static_cast<Binding*>(binding)->name;
    auto it = bindingDriverNames.find(adapter);
    // With no mapping, the adapter name itself is used.
    const std::string driverName = it == bindingDriverNames.end() ? adapter : it->second;
    if (size) std::snprintf(name, size, "%s", driverName.c_str());
    // Returns the full length even when the copy was cut short, so a caller can spot a buffer that
    // is too small.
    return driverName.size();
}

DateAndTime SimulatedPlatform::LocalDateAndTime() {
    std::lock_guard lock(mutex_);
    return DateAndTime{static_cast<uint32_t>(nowMs_ / kMsPerDay),
                       static_cast<uint32_t>(nowMs_ % kMsPerDay)};
}

uint32_t SimulatedPlatform::SetTimeOut(uint32_t milliseconds, NdisHandle context) {
    std::lock_guard lock(mutex_);
    const uint32_t handle = nextTimer_++;
    // Due times are absolute, and handles keep counting up.
    timers_[handle] = Timer{nowMs_ + milliseconds, context};
    return handle;
}

void SimulatedPlatform::CancelTimeOut(uint32_t timer) {
    std::lock_guard lock(mutex_);
    timers_.erase(timer);
}

void SimulatedPlatform::SetEvent(uint32_t event) {
    std::lock_guard lock(mutex_);
    // Events are only recorded; nothing ever waits on them.
    signalledEvents.push_back(event);
}

void SimulatedPlatform::ResetEvent(uint32_t event) {
    std::lock_guard lock(mutex_);
    resetEvents.push_back(event);
}

void SimulatedPlatform::CloseEvent(uint32_t event) {
    std::lock_guard lock(mutex_);
    closedEvents.push_back(event);
}

std::size_t SimulatedPlatform::CompletedCount() const {
    std::lock_guard lock(mutex_);
    return completedKeys.size();
}

void SimulatedPlatform::CompleteRequest(uint32_t key) {
    std::lock_guard lock(mutex_);
    completedKeys.push_back(key);
}

void* SimulatedPlatform::LockMemory(void* address, std::size_t) {
    std::lock_guard lock(mutex_);
    // failLocks simulates failure; lockedAreas should return to zero once every area is unlocked.
    if (failLocks || !address) return nullptr;
    ++lockedAreas;
    return address;
}

void SimulatedPlatform::UnlockMemory(void* locked, std::size_t) {
    std::lock_guard lock(mutex_);
    if (locked) --lockedAreas;
}

void SimulatedPlatform::Yield() {
    ++yields;
    // onYield gives the test a chance to act while the driver waits, for example to queue a
    // completion.
    if (onYield) onYield();
    int ran = runDeferredOnYield ? RunDeferred() : 0;
    // The thread is yielded only when no deferred work ran, so waits that completions end move
    // straight on.
    if (ran == 0) std::this_thread::yield();
    // A wait that nothing can end would spin for ever; stop loudly instead.
    if (yields > 50'000'000) {
        std::fprintf(stderr, "SimulatedPlatform: the driver waits for a completion that never comes\n");
        std::abort();
    }
}

}  // namespace ombrix::driver
