#pragma once
// How a live libpcap handle is set up before pcap_activate, the same for the program's own
// capture (LiveCapture.cpp) and for the capture helper's (helper/CaptureHelper.cpp). Header
// only: the helper links libpcap and nothing of the project.

#include <pcap/pcap.h>

namespace ombrix::platform {

// What the analyzer reads of a frame: the Ethernet, IPv4 and TCP or UDP headers, the start
// of a web request, and a TLS ClientHello, which comes whole in one full-sized Ethernet
// frame. 1518 bytes (the largest Ethernet frame with its check sequence) hold all of it;
// larger frames (loopback, offloaded segments) are counted by their IPv4 total length,
// not by what was captured. A smaller snapshot length also makes the kernel's ring slots
// smaller: on an interface with a 64 KiB MTU, 64 KiB slots left room for only about 127
// frames, and bursts were dropped.
inline constexpr int kLiveSnapshotLength = 1518;
// The kernel's ring: about 16,000 frames of 1518 bytes wait here while the receive thread
// is held up (over 3 s at 5,000 frames per second).
inline constexpr int kLiveKernelBufferBytes = 32 << 20;
// Not immediate mode: libpcap then uses the kernel's TPACKET_V3 ring, which hands over
// frames in blocks, and a burst costs a wake-up per block rather than per frame or two.
// A block that is not full is handed over after this time, so a frame waits at most this
// long (the analyzer reads its buffer every 500 ms at the latest anyway).
inline constexpr int kLiveBlockTimeoutMs = 50;

// Snapshot length, buffer and block time-out; promiscuous mode off (it is switched on
// through the packet-filter request, not here).
inline void ConfigureLiveCapture(pcap_t* handle) {
    pcap_set_snaplen(handle, kLiveSnapshotLength);
    pcap_set_promisc(handle, 0);
    pcap_set_immediate_mode(handle, 0);
    pcap_set_timeout(handle, kLiveBlockTimeoutMs);
    pcap_set_buffer_size(handle, kLiveKernelBufferBytes);
}

}  // namespace ombrix::platform
