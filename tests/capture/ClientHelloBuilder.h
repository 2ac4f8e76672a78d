#pragma once
// Builds TLS ClientHello records by hand for tests and benchmarks, and TCP frames that
// carry a client's bytes with sequence numbers. Header-only.
//
//   const tls::Hello hello = tls::BuildHello({.serverName = "www.example.com",
//                                             .bytesBeforeName = 1500});
//   for (const Bytes& frame : tls::Segments("192.168.0.10", 50000, "1.1.1.1", 443,
//                                           hello.bytes, 1000)) ...
//
// Hello.lengths lists every length field of the hello (where it is and how wide), so a
// test can make any of them lie.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FrameBuilder.h"

namespace ombrix::testing::tls {

struct HelloShape {
    std::string serverName = "www.example.com";  // empty: no server_name extension
    std::size_t sessionIdLength = 32;
    std::size_t cipherSuiteCount = 16;
    // Body bytes of the extensions in front of server_name (a key share, as the large
    // post-quantum ones of current browsers) and behind it (padding).
    std::size_t bytesBeforeName = 0;
    std::size_t bytesAfterName = 0;
    uint8_t recordMinorVersion = 1;
};

struct LengthField {
    std::string name;
    std::size_t at;  // offset in the record
    int width;       // bytes, big-endian
};

struct Hello {
    Bytes bytes;  // the whole record: header, handshake header, ClientHello
    std::vector<LengthField> lengths;
    std::size_t nameAt = 0;  // offset of the server name's first byte (0: none)
};

namespace detail {

inline void Put(Bytes& b, std::size_t value, int width) {
    for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void Patch(Bytes& b, std::size_t at, std::size_t value, int width) {
    for (int i = 0; i < width; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

}  // namespace detail

inline Hello BuildHello(const HelloShape& shape) {
    using detail::Put;
    Hello h;
    Bytes& b = h.bytes;
    auto length = [&](std::string name, int width) {
        h.lengths.push_back({std::move(name), b.size(), width});
        Put(b, 0, width);
    };
    auto close = [&](std::size_t field, std::size_t contentStart) {
        const LengthField& f = h.lengths[field];
        detail::Patch(b, f.at, b.size() - contentStart, f.width);
    };

    b = {22, 3, shape.recordMinorVersion};
    length("record", 2);
    b.push_back(1);  // ClientHello
    length("handshake", 3);
    const std::size_t handshakeStart = b.size();
    b.push_back(3);
    b.push_back(3);
    for (int i = 0; i < 32; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));  // random
    length("session id", 1);
    const std::size_t sessionId = b.size();
    for (std::size_t i = 0; i < shape.sessionIdLength; ++i) b.push_back(0x5A);
    close(h.lengths.size() - 1, sessionId);
    length("cipher suites", 2);
    const std::size_t suites = b.size();
    for (std::size_t i = 0; i < shape.cipherSuiteCount; ++i) Put(b, 0x1301 + i, 2);
    close(h.lengths.size() - 1, suites);
    length("compression methods", 1);
    b.push_back(0);  // null
    close(h.lengths.size() - 1, b.size() - 1);
    length("extensions", 2);
    const std::size_t extensionsField = h.lengths.size() - 1;
    const std::size_t extensions = b.size();

    auto extension = [&](uint16_t type, const std::string& name, std::size_t body) {
        Put(b, type, 2);
        length(name, 2);
        const std::size_t start = b.size();
        for (std::size_t i = 0; i < body; ++i) b.push_back(static_cast<uint8_t>(i * 7));
        close(h.lengths.size() - 1, start);
    };
    extension(43, "supported_versions", 3);
    if (shape.bytesBeforeName) extension(51, "key_share", shape.bytesBeforeName);
    if (!shape.serverName.empty()) {
        Put(b, 0, 2);  // server_name
        length("server_name", 2);
        const std::size_t extensionField = h.lengths.size() - 1;
        const std::size_t start = b.size();
        length("server name list", 2);
        const std::size_t listField = h.lengths.size() - 1;
        const std::size_t list = b.size();
        b.push_back(0);  // host_name
        length("host name", 2);
        h.nameAt = b.size();
        frames::Append(b, shape.serverName);
        close(h.lengths.size() - 1, h.nameAt);
        close(listField, list);
        close(extensionField, start);
    }
    if (shape.bytesAfterName) extension(21, "padding", shape.bytesAfterName);
    close(extensionsField, extensions);
    close(1, handshakeStart);
    close(0, 5);
    return h;
}

// One TCP frame with sequence number `sequence` (and the flags byte `flags`).
inline Bytes Segment(std::string_view source, uint16_t sourcePort, std::string_view destination,
                     uint16_t destinationPort, uint32_t sequence, const Bytes& payload,
                     uint8_t flags = 0x18) {
    Bytes frame = frames::Tcp(
        source, sourcePort, destination, destinationPort,
        std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()));
    constexpr std::size_t kTcp = 14 + 20;
    detail::Patch(frame, kTcp + 4, sequence, 4);
    frame[kTcp + 13] = flags;
    return frame;
}

// The client's `bytes` cut into frames of at most `mss` payload bytes, numbered on from
// `firstSequence`.
inline std::vector<Bytes> Segments(std::string_view source, uint16_t sourcePort,
                                   std::string_view destination, uint16_t destinationPort,
                                   const Bytes& bytes, std::size_t mss,
                                   uint32_t firstSequence = 1000) {
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < bytes.size(); at += mss) {
        const std::size_t n = std::min(mss, bytes.size() - at);
        const Bytes piece(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
        out.push_back(Segment(source, sourcePort, destination, destinationPort,
                              firstSequence + static_cast<uint32_t>(at), piece));
    }
    return out;
}

}  // namespace ombrix::testing::tls
