// make_test_capture FILE [HOSTS]: writes a pcap file of generated office traffic for the
// desktop program's end-to-end test and benchmarks: HOSTS hosts of 192.168.0.0/24 (12 by
// default), each with web downloads, uploads, mail and some local file sharing.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "FrameBuilder.h"
#include "PcapFile.h"

using ombrix::testing::Bytes;
namespace frames = ombrix::testing::frames;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: make_test_capture FILE [HOSTS]\n";
        return 2;
    }
    const int hosts = argc > 2 ? std::atoi(argv[2]) : 12;
    if (hosts < 1 || hosts > 254) {
        std::cerr << "HOSTS must be 1 to 254\n";
        return 2;
    }
    std::vector<Bytes> list;
    for (int h = 1; h <= hosts; ++h) {
        const std::string host = "192.168.0." + std::to_string(h + 9);
        const std::string peer = "192.168.0." + std::to_string(h % hosts + 10);
        const int weight = 1 + (h * 7) % 11;
        for (int i = 0; i < 20 * weight; ++i) list.push_back(frames::TcpOfLength("93.184.216.34", 80, host, 3000, 1400));
        for (int i = 0; i < 4 * weight; ++i) list.push_back(frames::TcpOfLength(host, 3000, "93.184.216.34", 80, 600));
        for (int i = 0; i < 2 * weight; ++i) list.push_back(frames::TcpOfLength("142.250.1.27", 110, host, 4000, 1200));
        for (int i = 0; i < 3 * weight; ++i) list.push_back(frames::TcpOfLength(host, 5000, peer, 445, 1000));
        list.push_back(frames::Tcp(host, 3100, "93.184.216.34", 80,
                                   frames::HttpRequest("GET /news/today.html HTTP/1.1", {"Host: www.example.com"})));
    }
    return frames::WritePcap(argv[1], list) ? 0 : 1;
}
