#pragma once
// Writes frames as a classic capture file (little-endian, microsecond stamps, Ethernet),
// one frame a microsecond apart, for the tests and tools that replay them.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "FrameBuilder.h"

namespace ombrix::testing::frames {

// False when the file could not be written whole.
inline bool WritePcap(const std::string& path, const std::vector<Bytes>& list, uint32_t snaplen = 65535) {
    std::ofstream f(path, std::ios::binary);
    const auto put32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    put32(0xa1b2c3d4);  // little-endian, microseconds
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(snaplen);
    put32(1);  // Ethernet
    uint32_t micro = 0;
    for (const Bytes& frame : list) {
        put32(1700000000);
        put32(micro++);
        put32(static_cast<uint32_t>(frame.size()));
        put32(static_cast<uint32_t>(frame.size()));
        f.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    }
    return static_cast<bool>(f);
}

}  // namespace ombrix::testing::frames
