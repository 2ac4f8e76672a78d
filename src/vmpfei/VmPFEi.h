#pragma once
// VmPFEi: the capture library. It drives the capture driver VmPFEng through the driver's
// request protocol and hands the driver's CaptureRecords to the program unchanged.
//
// These are the calls the capture engine makes. Linking: the capture engine only declares
// its use of them; the program links the real library (ombrix_vmpfei), unit tests link a
// fake that serves prepared receive buffers.
//
// Threads: PacketReceivePacket and the wait on ReadEvent run on the capture thread; every
// other call on the thread that owns the adapter. One adapter object is used by one
// capture thread at a time.

#include <cstdint>

#include "common/Problem.h"

namespace vmpfei {

// NDIS packet types for PacketSetHwFilter.
constexpr uint32_t NDIS_PACKET_TYPE_DIRECTED = 0x01;
constexpr uint32_t NDIS_PACKET_TYPE_PROMISCUOUS = 0x20;

// An open adapter. Only ReadEvent is public: a file descriptor (eventfd) that polls
// readable while captured data waits to be read. The rest is the library's own.
struct ADAPTER {
    int ReadEvent = -1;
};

// A receive descriptor: the caller's buffer and, after a successful read, the number of
// bytes of CaptureRecords at its start.
struct PACKET {
    void* Buffer = nullptr;
    uint32_t Length = 0;
    uint32_t ulBytesReceived = 0;
};

// The 64-byte record of PacketGetNetInfoEx: three 16-byte socket addresses (IPv4 address
// at bytes 4-7, subnet mask at 20-23) and, at 48, the gateway's (address at 52-55).
// Addresses are in the byte order of the IPv4 header.
constexpr uint32_t kNetInfoRecordSize = 64;

// Adapter names: NUL-terminated UTF-8 strings one after the other, ended by an empty
// string. *size is the buffer's size in; the bytes needed or written out. Nonzero on
// success; zero when the list does not fit or cannot be read.
int PacketGetAdapterNames(char* buffer, uint32_t* size);
// The descriptions in the same layout and order as the names.
int PacketGetDriverDescNames(char* buffer, uint32_t* size);
// Fills `*count` (1) records of kNetInfoRecordSize bytes for the named adapter.
int PacketGetNetInfoEx(const char* adapterName, uint8_t* records, int* count);

// Opens the named adapter; nullptr on failure.
ADAPTER* PacketOpenAdapter(const char* adapterName);
void PacketCloseAdapter(ADAPTER* adapter);
// Kernel (driver) buffer size in bytes. Nonzero on success.
int PacketSetBuff(ADAPTER* adapter, int bytes);
int PacketSetHwFilter(ADAPTER* adapter, uint32_t packetType);
int PacketSetReadTimeout(ADAPTER* adapter, int milliseconds);

PACKET* PacketAllocatePacket();
void PacketInitPacket(PACKET* packet, void* buffer, uint32_t length);
void PacketFreePacket(PACKET* packet);
// Reads captured records into the packet's buffer; waits at most the read time-out when
// `sync` is true. The low byte of the result is nonzero on success; then
// packet->ulBytesReceived tells how many bytes of records start at packet->Buffer.
uint32_t PacketReceivePacket(ADAPTER* adapter, PACKET* packet, bool sync);

// --- Further calls of this library (the capture engine does not use them) -------------
//
// The library drives the capture driver in this process. By default the driver's adapters
// are the machine's Ethernet and loopback interfaces (libpcap live capture); after
// PacketSetReplayFile they are one adapter, kReplayAdapterName, that replays a pcap file.
// PacketReceivePacket always waits for the read's completion (at most the read time-out),
// whatever `sync` says.

inline constexpr const char* kReplayAdapterName = "pcap-replay";

// Replays `path` from now on: `paced` replays by the file's timestamps (frames may be
// dropped like on a live interface), otherwise as fast as the reader takes them without
// dropping any. Only while no adapter is open. Nonzero on success.
int PacketSetReplayFile(const char* path, bool paced);
// Back to the machine's interfaces. Only while no adapter is open. Nonzero on success.
int PacketUseLiveCapture();
// True when the replay behind `adapter` has handed every frame of its file to the driver
// and the driver holds none of them any more (the next reads return nothing).
bool PacketReplayDone(ADAPTER* adapter);
// Once PacketReplayDone: how the replay's file was damaged (why the replay stopped before
// the end of its file, with what libpcap reported and how many records were read; records
// skipped because they contradict themselves); empty when every record was read whole.
// The text stays valid until the next call on this thread.
const char* PacketGetReplayError(ADAPTER* adapter);

struct CaptureStats {
    uint32_t received = 0;       // frames the driver saw
    uint32_t dropped = 0;        // frames the driver had no room for
    uint64_t kernelDropped = 0;  // frames lost before the driver (kernel, interface)
};
int PacketGetStats(ADAPTER* adapter, CaptureStats* stats);
// Why the last PacketOpenAdapter failed (e.g. the missing capture privilege and how to
// grant it); empty when it did not. The text stays valid until the next open.
const char* PacketGetLastError();
// The same as a problem (its code and fields), for whoever words it in its own language.
ombrix::Problem PacketGetLastProblem();

}  // namespace vmpfei
