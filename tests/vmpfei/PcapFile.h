#pragma once
// Writes Ethernet frames into a pcap file for replays, with libpcap's own writer.

#include <pcap/pcap.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ombrix::testing {

struct PcapFrame {
    std::vector<uint8_t> bytes;
    uint32_t caplen;  // bytes kept in the file
    uint32_t wirelen = 0;  // the length on the wire; 0: the frame's full size
};

// False when the file cannot be written. Frames are `spacingUs` microseconds apart.
inline bool WritePcap(const std::string& path, const std::vector<PcapFrame>& frames,
                      uint32_t spacingUs = 1) {
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    if (!dumper) {
        pcap_close(dead);
        return false;
    }
    uint32_t second = 1700000000;
    uint32_t micro = 0;
    for (const PcapFrame& frame : frames) {
        pcap_pkthdr header{};
        header.ts.tv_sec = second;
        header.ts.tv_usec = micro;
        header.caplen = std::min<uint32_t>(frame.caplen, static_cast<uint32_t>(frame.bytes.size()));
        header.len = frame.wirelen ? frame.wirelen : static_cast<uint32_t>(frame.bytes.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.bytes.data());
        micro += spacingUs;
        second += micro / 1000000;
        micro %= 1000000;
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return true;
}

}  // namespace ombrix::testing
