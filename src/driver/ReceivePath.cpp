// Receive path: filter, statistics mode, direct delivery to a waiting read, the ring
// buffer, CTL_READ and the read time-out.

#include <pcap/pcap.h>

#include <algorithm>
#include <cstring>

#include "common/CaptureRecord.h"
#include "driver/Instance.h"
#include "driver/VmPFEng.h"

namespace ombrix::driver {
namespace {

constexpr uint32_t kHeader = CaptureRecord::kHeaderSize;
constexpr uint32_t kAcceptWhole = 0xFFFFFFFF;

uint32_t Aligned(uint64_t bytes) { return static_cast<uint32_t>((bytes + 3) & ~uint64_t{3}); }

uint32_t Saturate(uint64_t value) {
    return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

// Writes a read's byte count where the caller asked for it and passes `status` on.
Status ReplyToRead(const IoctlRequest& request, uint32_t count, Status status) {
    if (request.count) *request.count = count;
    return status;
}

void StoreLe64(uint8_t* at, uint64_t value) {
    CaptureRecord::StoreLe32(at, static_cast<uint32_t>(value));
    CaptureRecord::StoreLe32(at + 4, static_cast<uint32_t>(value >> 32));
}

}  // namespace

int64_t VmPFEng::ComputeTimeOffsetLocked() const {
    const DateAndTime now = platform_.LocalDateAndTime();
    const uint64_t seconds =
        uint64_t{now.days} * 86400 + now.milliseconds / 1000 + 315532800;
    const uint64_t ticks =
        seconds * kTicksPerSecond + uint64_t{now.milliseconds % 1000} * kTicksPerSecond / 1000;
    return static_cast<int64_t>(ticks - platform_.RealTimeTicks());
}

void VmPFEng::WriteRecordHeaderLocked(const OpenInstance* instance, uint8_t* at, uint32_t caplen,
                                      uint32_t datalen) const {
    const uint64_t t = platform_.RealTimeTicks() + static_cast<uint64_t>(instance->timeOffset);
    CaptureRecord record;
    record.seconds = static_cast<uint32_t>(t / kTicksPerSecond);
    record.microseconds = static_cast<uint32_t>((t % kTicksPerSecond) * 1000000 / kTicksPerSecond);
    record.caplen = caplen;
    record.datalen = datalen;
    record.Write(at);
}

Status VmPFEng::Receive(NdisHandle context, NdisHandle receiveContext, const uint8_t* header,
                        uint32_t headerSize, const uint8_t* lookahead, uint32_t lookaheadSize,
                        uint32_t packetSize) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance) || instance->closing) return kNotAccepted;
    if (!header) headerSize = 0;
    if (!lookahead) lookaheadSize = 0;
    ++instance->received;

    const uint32_t wirelen = Saturate(uint64_t{headerSize} + packetSize);
    uint32_t result = kAcceptWhole;
    if (instance->filter) {
        const uint32_t buflen = Saturate(uint64_t{headerSize} + lookaheadSize);
        const uint8_t* data = header;
        if (lookaheadSize != 0 && lookahead != header + headerSize) {
            // The filter reads one contiguous frame; the scratch only grows.
            if (scratch_.size() < buflen) scratch_.resize(buflen);
            if (headerSize) std::memcpy(scratch_.data(), header, headerSize);
            std::memcpy(scratch_.data() + headerSize, lookahead, buflen - headerSize);
            data = scratch_.data();
        }
        result = bpf_filter(instance->filter, data, wirelen, buflen);
    }
    if (result == 0) return kNotAccepted;
    // A program's snap length above the frame's (e.g. "ret #262144") would only make the
    // room test refuse frames that fit; the record is the same either way. Likewise the
    // bytes of a frame captured cut short that are not there: a record of a few bytes
    // whose wire length is above the buffer's size would otherwise wait for a read of its
    // own.
    const uint32_t there =
        Saturate(uint64_t{headerSize} + platform_.TransferableBytes(receiveContext, packetSize));
    const uint32_t snap = std::min({result, wirelen, there});

    if (instance->mode == kModeStatistics) {
        ++instance->statPackets;
        instance->statBytes += std::max<uint32_t>(wirelen, 60) + 12;
        return kNotAccepted;
    }
    if (!instance->pendingReads.Empty()) {
        DeliverToReadLocked(instance, receiveContext, header, headerSize, packetSize, snap);
        return kSuccess;
    }
    if (instance->bufferSize == 0) return kNotAccepted;
    return StoreFrameLocked(instance, receiveContext, header, headerSize, packetSize, snap);
}

Status VmPFEng::StoreFrameLocked(OpenInstance* instance, NdisHandle receiveContext,
                                 const uint8_t* header, uint32_t headerSize, uint32_t packetSize,
                                 uint32_t snap) {
    const uint64_t need = uint64_t{snap} + kHeader;
    // The writer advances by the aligned size: a record that ended exactly at head would
    // make the full buffer look empty, so the room tests use that size.
    const uint64_t taken = Aligned(need);
    const uint32_t head = instance->head;
    // Records are 4-aligned, so only the 4-aligned part of the buffer is used: an odd size
    // would let the aligned tail run past the end.
    const uint32_t capacity = instance->bufferSize & ~3u;
    uint32_t tail = instance->tail;
    if (tail + need >= capacity) {
        // Wrap only while the writer is ahead of the reader: after a wrap (tail below head)
        // going back to 0 would overwrite records that were not read yet.
        if (tail >= head && head > taken) {
            instance->last = tail;
            tail = 0;
        } else {
            ++instance->dropped;
            return kNotAccepted;
        }
    }
    if (tail < head && tail + taken >= head) {
        instance->tail = tail;
        ++instance->dropped;
        return kNotAccepted;
    }
    NdisBuffer* buffer = instance->bufferPool->Take();
    NdisPacket* packet = instance->packetPool->Take();
    if (!buffer || !packet) {
        if (buffer) instance->bufferPool->Give(buffer);
        if (packet) instance->packetPool->Give(packet);
        instance->tail = tail;
        ++instance->dropped;
        return kNotAccepted;
    }
    uint8_t* record = instance->buffer + tail;
    const uint32_t headerCopied = std::min(headerSize, snap);
    if (headerCopied) std::memcpy(record + kHeader, header, headerCopied);
    const uint32_t want = std::min(packetSize, snap - headerCopied);
    uint32_t transferred = 0;
    if (want != 0) {
        buffer->data = record + kHeader + headerCopied;
        buffer->length = want;
        packet->buffer = buffer;
        packet->kind = kPacketStore;
        const Status status = platform_.TransferData(instance->binding, receiveContext, 0, want,
                                                     packet, &transferred);
        if (status == kPending) {
            // The record cannot be committed before its bytes are there; the frame is
            // dropped and the descriptors come back with the completion.
            packet->kind = kPacketAbandoned;
            ++instance->outstanding;
            instance->tail = tail;
            ++instance->dropped;
            return kNotAccepted;
        }
        if (status != kSuccess) transferred = 0;
        transferred = std::min(transferred, want);
    }
    *packet = NdisPacket{};
    instance->packetPool->Give(packet);
    *buffer = NdisBuffer{};
    instance->bufferPool->Give(buffer);

    const uint32_t caplen = std::min(snap, headerCopied + transferred);
    WriteRecordHeaderLocked(instance, record, caplen, packetSize + headerCopied);
    tail += Aligned(uint64_t{caplen} + kHeader);
    instance->tail = tail;
    if (tail > head) instance->last = tail;
    if (instance->event != 0) platform_.SetEvent(instance->event);
    return kSuccess;
}

void VmPFEng::DeliverToReadLocked(OpenInstance* instance, NdisHandle receiveContext,
                                  const uint8_t* header, uint32_t headerSize,
                                  uint32_t packetSize, uint32_t snap) {
    NdisPacket* read = instance->pendingReads.TakeFirst();
    if (instance->readTimer != 0) {
        platform_.CancelTimeOut(instance->readTimer);
        instance->readTimer = 0;
    }
    const uint32_t room = read->callerLength;  // at least kHeader: checked by ReadLocked
    uint8_t* out = read->callerBuffer;
    const uint32_t headerCopied = std::min(headerSize, room - kHeader);
    if (headerCopied) std::memcpy(out + kHeader, header, headerCopied);
    const uint32_t want = std::min(packetSize, room - kHeader - headerCopied);
    read->snap = snap;
    read->headerCopied = headerCopied;
    read->dataLength = packetSize;
    read->kind = kPacketReadFrame;
    uint32_t transferred = 0;
    Status status = kSuccess;
    if (want != 0) {
        read->buffer->data = out + kHeader + headerCopied;
        read->buffer->length = want;
        status = platform_.TransferData(instance->binding, receiveContext, 0, want, read,
                                        &transferred);
        if (status == kPending) {
            // The read completes once, from TransferDataComplete, with its header.
            ++instance->outstanding;
            return;
        }
    }
    if (status != kSuccess) {
        CompleteReadLocked(instance, read, 0);
        return;
    }
    transferred = std::min(transferred, want);
    const uint32_t caplen = std::min(snap, headerCopied + transferred);
    WriteRecordHeaderLocked(instance, out, caplen, packetSize + headerCopied);
    CompleteReadLocked(instance, read, caplen + kHeader);
}

void VmPFEng::TransferDataComplete(NdisHandle context, NdisPacket* packet, Status status,
                                   uint32_t bytesTransferred) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance) || !instance->packetPool || !packet) return;
    PacketPool& pool = *instance->packetPool;
    if (packet < pool.items || packet >= pool.items + kPoolSize) return;
    switch (packet->kind) {
    case kPacketReadFrame: {
        --instance->outstanding;
        if (status != kSuccess) {
            CompleteReadLocked(instance, packet, 0);
            return;
        }
        const uint32_t transferred = std::min(bytesTransferred, packet->buffer->length);
        const uint32_t caplen = std::min(packet->snap, packet->headerCopied + transferred);
        WriteRecordHeaderLocked(instance, packet->callerBuffer, caplen,
                                packet->dataLength + packet->headerCopied);
        CompleteReadLocked(instance, packet, caplen + kHeader);
        return;
    }
    case kPacketAbandoned:
        --instance->outstanding;
        if (packet->buffer) {
            *packet->buffer = NdisBuffer{};
            instance->bufferPool->Give(packet->buffer);
        }
        *packet = NdisPacket{};
        pool.Give(packet);
        return;
    case kPacketRead:
        // A waiting read completed without a frame (the unbind path): nothing to report.
        if (instance->pendingReads.Remove(packet)) CompleteReadLocked(instance, packet, 0);
        return;
    default:
        return;
    }
}

void VmPFEng::CompleteReadLocked(OpenInstance* instance, NdisPacket* read, uint32_t count) {
    if (read->countLocation) *read->countLocation = count;
    read->overlapped->bytes = count;
    const uint32_t key = read->overlapped->key;
    ReleaseLockedAreas(read->callerBuffer, read->callerLength, read->countLocation,
                       read->overlapped);
    if (read->buffer) {
        *read->buffer = NdisBuffer{};
        instance->bufferPool->Give(read->buffer);
    }
    *read = NdisPacket{};
    instance->packetPool->Give(read);
    // Last: the caller may release its buffers as soon as it learns of the completion.
    platform_.CompleteRequest(key);
}

void VmPFEng::CompleteWaitingReadsLocked(OpenInstance* instance) {
    if (instance->readTimer != 0) {
        platform_.CancelTimeOut(instance->readTimer);
        instance->readTimer = 0;
    }
    while (NdisPacket* read = instance->pendingReads.TakeFirst()) CompleteReadLocked(instance, read, 0);
}

Status VmPFEng::ReadLocked(Lock& lock, OpenInstance* instance, IoctlRequest& request) {
    const uint32_t size = request.output ? request.outputLength : 0;
    // Below 18 bytes no record header fits; a statistics record needs 34.
    const uint32_t minimum = instance->mode == kModeStatistics ? kStatisticsRecordSize : kHeader;
    if (size < 14 || size < minimum) return ReplyToRead(request, 0, kFailure);
    auto* out = static_cast<uint8_t*>(request.output);
    // Another read of this instance is copying without the lock: its span is not yet
    // given back, so a second reader would hand out the same frames again.
    if (instance->copying) return ReplyToRead(request, 0, kFailure);
    if (instance->head == instance->tail) return WaitForFrameLocked(instance, request, out, size);
    return ReplyToRead(request, ReadRingLocked(lock, instance, out, size), kSuccess);
}

Status VmPFEng::WaitForFrameLocked(OpenInstance* instance, IoctlRequest& request, uint8_t* out,
                                   uint32_t size) {
    if (instance->readTimeout == -1) return ReplyToRead(request, 0, kSuccess);
    // One read waits per instance (it owns the instance's one timer), and a read that
    // waits needs an overlapped record to complete through.
    if (!instance->pendingReads.Empty() || !request.overlapped) {
        return ReplyToRead(request, 0, kFailure);
    }
    CallerAreas areas;
    if (!LockCallerAreas(out, size, request, &areas)) return ReplyToRead(request, 0, kFailure);
    NdisPacket* read = instance->packetPool->Take();
    NdisBuffer* descriptor = instance->bufferPool->Take();
    if (!read || !descriptor) {
        if (read) instance->packetPool->Give(read);
        if (descriptor) instance->bufferPool->Give(descriptor);
        ReleaseLockedAreas(areas.buffer, size, areas.count, areas.overlapped);
        return ReplyToRead(request, 0, kResources);
    }
    AttachCallerAreas(read, descriptor, areas, size);
    read->kind = kPacketRead;
    instance->pendingReads.Append(read);
    instance->readTimer =
        platform_.SetTimeOut(static_cast<uint32_t>(instance->readTimeout), instance);
    return kCompletesLater;
}

uint32_t VmPFEng::ReadRingLocked(Lock& lock, OpenInstance* instance, uint8_t* out,
                                 uint32_t size) {
    const uint32_t head = instance->head;
    const uint32_t tail = instance->tail;
    // The two common cases copy one span without the driver lock. The writer keeps to the
    // room that the unchanged head leaves it, so it never stores into the span; head and
    // last move once the copy is done, as they would have before it.
    if (tail > head && tail - head < size) return ReadUpToTailLocked(lock, instance, out);
    if (tail < head && instance->last - head < size) return ReadUpToWrapLocked(lock, instance, out);
    return CopyWholeRecordsLocked(instance, out, size);
}

uint32_t VmPFEng::ReadUpToTailLocked(Lock& lock, OpenInstance* instance, uint8_t* out) {
    const uint32_t tail = instance->tail;
    const uint32_t count = tail - instance->head;
    if (!CopyOutUnlocked(lock, instance, instance->buffer, instance->head, count, out)) {
        return count;
    }
    instance->head = tail;
    // Frames stored during the copy keep the event set for the next read.
    if (instance->head == instance->tail && instance->event != 0) {
        platform_.ResetEvent(instance->event);
    }
    return count;
}

uint32_t VmPFEng::ReadUpToWrapLocked(Lock& lock, OpenInstance* instance, uint8_t* out) {
    const uint32_t count = instance->last - instance->head;
    if (CopyOutUnlocked(lock, instance, instance->buffer, instance->head, count, out)) {
        // Wrapped, the writer stayed below head and never moved last: the valid data
        // now ends where the writer is.
        instance->last = instance->tail;
        instance->head = 0;
    }
    return count;
}

uint32_t VmPFEng::CopyWholeRecordsLocked(OpenInstance* instance, uint8_t* out, uint32_t size) {
    const uint8_t* ring = instance->buffer;
    uint32_t& head = instance->head;
    const uint32_t tail = instance->tail;
    // The fit test counts a record without its alignment bytes; against a room rounded
    // down to 4 those bytes always fit as well.
    const uint32_t room = size & ~3u;
    uint32_t start = head;
    uint32_t written = 0;
    uint64_t copied = 0;
    while (head != tail) {
        if (head == instance->last) {
            std::memcpy(out + written, ring + start, head - start);
            written += head - start;
            head = start = 0;
            // From here the writer is ahead again, so the valid data ends at tail.
            instance->last = tail;
            continue;
        }
        const uint64_t length = uint64_t{kHeader} + CaptureRecord::LoadLe32(ring + head + 8);
        if (copied + length > room) break;
        copied += Aligned(length);
        head += Aligned(length);
    }
    if (head != start) std::memcpy(out + written, ring + start, head - start);
    return static_cast<uint32_t>(copied);
}

bool VmPFEng::CopyOutUnlocked(Lock& lock, OpenInstance* instance, const uint8_t* ring,
                              uint32_t from, uint32_t count, uint8_t* out) {
    if (count == 0) return true;
    const uint64_t generation = ringGeneration_;
    const uint64_t ticket = ++copyTickets_;
    instance->copying = true;
    instance->copyTicket = ticket;
    std::unique_lock ringLock(ringMutex_);
    lock.unlock();
    std::memcpy(out, ring + from, count);
    ringLock.unlock();
    lock.lock();
    // A changed generation means that some ring was freed or reset meanwhile. It was this
    // one when the instance is gone (then it must not be touched) or its copy was called
    // off; the ticket tells this copy from one started since, or from a new instance at
    // the same address. Another instance's ring leaves this copy standing.
    if (generation != ringGeneration_ &&
        !(IsLiveLocked(instance) && instance->copying && instance->copyTicket == ticket)) {
        return false;
    }
    instance->copying = false;
    return true;
}

void VmPFEng::InvalidateRingLocked(OpenInstance* instance) {
    // Taking the ring lock waits out a copy in progress; the new generation tells it, once
    // it has the driver lock again, that its head and tail are stale.
    std::lock_guard ringLock(ringMutex_);
    ++ringGeneration_;
    instance->copying = false;
}

bool VmPFEng::HasRoom(NdisHandle context, uint32_t frameBytes) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance) || instance->closing || instance->mode == kModeStatistics ||
        !instance->pendingReads.Empty()) {
        return true;
    }
    // No buffer yet (an instance that is still being set up): wait for one or for a read.
    if (instance->bufferSize == 0) return false;
    const uint32_t head = instance->head;
    const uint32_t tail = instance->tail;
    const uint64_t need = uint64_t{frameBytes} + kHeader;
    const uint64_t taken = Aligned(need);
    const uint32_t capacity = instance->bufferSize & ~3u;
    if (head == tail) {
        // Reading cannot make more room. But an empty buffer still drops a frame that
        // reaches its end while the reader is not above it: such a frame waits for a
        // read that waits, which takes it whole (unless reads never wait).
        const bool dropped = tail + need >= capacity && head <= taken;
        return !dropped || instance->readTimeout == -1;
    }
    if (tail + need >= capacity) return tail >= head && head > taken;
    return !(tail < head && tail + taken >= head);
}

uint32_t VmPFEng::RoomBytes(NdisHandle context) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    if (!IsLiveLocked(instance) || instance->closing || instance->mode == kModeStatistics ||
        !instance->pendingReads.Empty()) {
        return UINT32_MAX;
    }
    if (instance->bufferSize == 0) return 0;
    const uint32_t head = instance->head;
    const uint32_t tail = instance->tail;
    const uint32_t capacity = instance->bufferSize & ~3u;
    // Below the end while ahead of the reader; below the reader after a wrap.
    if (tail >= head) return tail < capacity ? capacity - tail : 0;
    return head - tail;
}

bool VmPFEng::IsEmpty(NdisHandle context) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    return !IsLiveLocked(instance) || instance->head == instance->tail;
}

void VmPFEng::TimeOut(NdisHandle context, uint32_t timer) {
    Lock lock(mutex_);
    auto* instance = static_cast<OpenInstance*>(context);
    // A time-out that was cancelled, or that belongs to an instance already gone, is late.
    if (timer == 0 || !IsLiveLocked(instance) || instance->readTimer != timer) return;
    instance->readTimer = 0;
    NdisPacket* read = instance->pendingReads.TakeFirst();
    if (!read) return;
    if (instance->mode == kModeStatistics && read->callerLength >= kStatisticsRecordSize) {
        uint8_t* out = read->callerBuffer;
        WriteRecordHeaderLocked(instance, out, 16, 16);
        StoreLe64(out + kHeader, instance->statPackets);
        StoreLe64(out + kHeader + 8, instance->statBytes);
        instance->statPackets = 0;
        instance->statBytes = 0;
        CompleteReadLocked(instance, read, kStatisticsRecordSize);
        return;
    }
    CompleteReadLocked(instance, read, 0);
}

}  // namespace ombrix::driver
