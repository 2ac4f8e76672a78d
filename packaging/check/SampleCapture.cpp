// ombrix_sample_capture FILE: writes a small pcap capture for checking an installed
// program: web downloads and mail uploads of 192.168.0.10, file sharing between .10 and
// .20, and one web request of .20 to www.example.com. Frames come from the tests' frame
// builder; the file is written with libpcap.
//
// Totals (IPv4 lengths): .10 downloads 100 x 1400 bytes, uploads 20 x 300 bytes.

#include <pcap/pcap.h>

#include <cstdio>
#include <vector>

#include "FrameBuilder.h"

using ombrix::testing::Bytes;
namespace frames = ombrix::testing::frames;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: ombrix_sample_capture FILE\n");
        return 2;
    }
    std::vector<Bytes> capture;
    for (int i = 0; i < 20; ++i) capture.push_back(frames::TcpOfLength("192.168.0.10", 40001, "8.8.4.4", 25, 300));
    for (int i = 0; i < 100; ++i) capture.push_back(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1400));
    for (int i = 0; i < 10; ++i) capture.push_back(frames::TcpOfLength("192.168.0.10", 40002, "192.168.0.20", 445, 1000));
    capture.push_back(frames::Tcp("192.168.0.20", 3000, "93.184.216.34", 80,
                                  frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example.com"})));

    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = dead ? pcap_dump_open(dead, argv[1]) : nullptr;
    if (!dumper) {
        std::fprintf(stderr, "Cannot write %s: %s\n", argv[1], dead ? pcap_geterr(dead) : "no pcap handle");
        if (dead) pcap_close(dead);
        return 1;
    }
    pcap_pkthdr header{};
    header.ts.tv_sec = 1700000000;
    for (const Bytes& frame : capture) {
        header.caplen = header.len = static_cast<bpf_u_int32>(frame.size());
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
        ++header.ts.tv_usec;
    }
    const bool written = pcap_dump_flush(dumper) == 0;
    pcap_dump_close(dumper);
    pcap_close(dead);
    return written ? 0 : 1;
}
