#pragma once
// Builds Ethernet frames (IPv4 with TCP or UDP, ARP, IPv6) and receive buffers of
// CaptureRecords for tests and benchmarks. Header-only; any test may include it.
//
//   ReceiveBuffer buffer;
//   buffer.Add(frames::Tcp("192.168.0.10", 5000, "1.1.1.1", 80, payload));
//   analyzer.ProcessBuffer(buffer.data(), buffer.size());
//
// Addresses are dotted text; every multi-byte header field is big-endian as on the wire.
// Checksums are left 0: nothing in the capture path reads them.

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/CaptureRecord.h"
#include "common/Ipv4.h"

namespace ombrix::testing {

using Bytes = std::vector<uint8_t>;

namespace frames {

constexpr uint8_t kTcp = 6;
constexpr uint8_t kUdp = 17;
constexpr uint8_t kIcmp = 1;

inline void PutBe16(Bytes& b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline void PutBe32(Bytes& b, std::size_t at, uint32_t v) {
    PutBe16(b, at, static_cast<uint16_t>(v >> 16));
    PutBe16(b, at + 2, static_cast<uint16_t>(v));
}
inline void PutAddress(Bytes& b, std::size_t at, std::string_view dotted) {
    const uint32_t host = ipv4::ParseDotted(dotted).value_or(0);
    b[at] = static_cast<uint8_t>(host >> 24);
    b[at + 1] = static_cast<uint8_t>(host >> 16);
    b[at + 2] = static_cast<uint8_t>(host >> 8);
    b[at + 3] = static_cast<uint8_t>(host);
}
// Appends by resize and copy: GCC 12 warns falsely (-Warray-bounds) on vector::insert
// of a range into a small vector.
template <class Range>
inline void Append(Bytes& b, const Range& more) {
    const std::size_t at = b.size();
    b.resize(at + more.size());
    std::copy(more.begin(), more.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}
// The header-order value of a dotted address, as the analyzer's tables key it.
inline uint32_t Addr(std::string_view dotted) {
    return ipv4::HeaderOrderFromHost(ipv4::ParseDotted(dotted).value_or(0));
}

inline Bytes Ethernet(uint16_t etherType, const Bytes& payload) {
    Bytes b(14, 0);
    for (int i = 0; i < 6; ++i) {
        b[i] = 0x02;      // destination MAC
        b[6 + i] = 0x04;  // source MAC
    }
    PutBe16(b, 12, etherType);
    Append(b, payload);
    return b;
}

struct Ipv4Options {
    uint8_t headerWords = 5;     // IHL; more than 5 adds zeroed option bytes
    uint16_t fragmentField = 0;  // flags and fragment offset, as on the wire
    int totalLength = -1;        // -1: header + payload
};

// An IPv4 datagram (no Ethernet header).
inline Bytes Ipv4(std::string_view source, std::string_view destination, uint8_t protocol,
                  const Bytes& payload, Ipv4Options options = {}) {
    const std::size_t header = std::max<std::size_t>(options.headerWords, 5) * 4;
    Bytes b(header, 0);
    b[0] = static_cast<uint8_t>(0x40 | (options.headerWords & 0x0F));
    const std::size_t total = options.totalLength >= 0
                                  ? static_cast<std::size_t>(options.totalLength)
                                  : header + payload.size();
    PutBe16(b, 2, static_cast<uint16_t>(total));
    PutBe16(b, 6, options.fragmentField);
    b[8] = 64;
    b[9] = protocol;
    PutAddress(b, 12, source);
    PutAddress(b, 16, destination);
    Append(b, payload);
    return b;
}

// A TCP header of `dataOffsetWords` 32-bit words (options zeroed) and the payload.
inline Bytes TcpSegment(uint16_t sourcePort, uint16_t destinationPort, std::string_view payload,
                        uint8_t dataOffsetWords = 5) {
    Bytes b(std::size_t{dataOffsetWords} * 4, 0);
    PutBe16(b, 0, sourcePort);
    PutBe16(b, 2, destinationPort);
    b[12] = static_cast<uint8_t>(dataOffsetWords << 4);
    b[13] = 0x18;  // PSH, ACK
    Append(b, payload);
    return b;
}
inline Bytes UdpDatagram(uint16_t sourcePort, uint16_t destinationPort, std::size_t payloadSize) {
    Bytes b(8 + payloadSize, 0);
    PutBe16(b, 0, sourcePort);
    PutBe16(b, 2, destinationPort);
    PutBe16(b, 4, static_cast<uint16_t>(8 + payloadSize));
    return b;
}

inline Bytes Tcp(std::string_view source, uint16_t sourcePort, std::string_view destination,
                 uint16_t destinationPort, std::string_view payload = {}, Ipv4Options ip = {}) {
    return Ethernet(0x0800, Ipv4(source, destination, kTcp,
                                 TcpSegment(sourcePort, destinationPort, payload), ip));
}
// A TCP frame whose IPv4 total length is exactly `totalLength` (payload padded with 'x').
inline Bytes TcpOfLength(std::string_view source, uint16_t sourcePort, std::string_view destination,
                         uint16_t destinationPort, std::size_t totalLength) {
    const std::size_t payload = totalLength > 40 ? totalLength - 40 : 0;
    return Tcp(source, sourcePort, destination, destinationPort, std::string(payload, 'x'));
}
inline Bytes Udp(std::string_view source, uint16_t sourcePort, std::string_view destination,
                 uint16_t destinationPort, std::size_t payloadSize = 0, Ipv4Options ip = {}) {
    return Ethernet(0x0800, Ipv4(source, destination, kUdp,
                                 UdpDatagram(sourcePort, destinationPort, payloadSize), ip));
}
inline Bytes Icmp(std::string_view source, std::string_view destination) {
    Bytes echo(8 + 32, 0);
    echo[0] = 8;
    return Ethernet(0x0800, Ipv4(source, destination, kIcmp, echo));
}
inline Bytes Arp(std::string_view sender, std::string_view target) {
    Bytes b(28, 0);
    PutBe16(b, 0, 1);
    PutBe16(b, 2, 0x0800);
    b[4] = 6;
    b[5] = 4;
    PutBe16(b, 6, 1);
    PutAddress(b, 14, sender);
    PutAddress(b, 24, target);
    return Ethernet(0x0806, b);
}
// --- Link layer: Ethernet addresses of one's choice, VLAN tags ---

// An Ethernet address as a 48-bit number: Mac(0x0200'0000'000A) is 02:00:00:00:00:0a.
inline Bytes EthernetBetween(uint64_t sourceMac, uint64_t destinationMac, uint16_t etherType,
                             const Bytes& payload) {
    Bytes b(14, 0);
    for (int i = 0; i < 6; ++i) {
        b[i] = static_cast<uint8_t>(destinationMac >> (40 - 8 * i));
        b[6 + i] = static_cast<uint8_t>(sourceMac >> (40 - 8 * i));
    }
    PutBe16(b, 12, etherType);
    Append(b, payload);
    return b;
}
// The frame with tags inserted after the Ethernet addresses, outermost first, each of the
// given tag type with VLAN id 100 + its position.
inline Bytes Tagged(const Bytes& frame, std::initializer_list<uint16_t> tagTypes) {
    Bytes b(frame.begin(), frame.begin() + 12);
    uint16_t vlan = 100;
    for (const uint16_t type : tagTypes) {
        const std::size_t at = b.size();
        b.resize(at + 4);
        PutBe16(b, at, type);
        PutBe16(b, at + 2, vlan++);
    }
    b.insert(b.end(), frame.begin() + 12, frame.end());
    return b;
}
// An ARP reply whose sender is (`senderMac`, `sender`), sent from that Ethernet address.
inline Bytes ArpFrom(uint64_t senderMac, std::string_view sender, std::string_view target) {
    Bytes b(28, 0);
    PutBe16(b, 0, 1);
    PutBe16(b, 2, 0x0800);
    b[4] = 6;
    b[5] = 4;
    PutBe16(b, 6, 2);
    for (int i = 0; i < 6; ++i) b[8 + i] = static_cast<uint8_t>(senderMac >> (40 - 8 * i));
    PutAddress(b, 14, sender);
    PutAddress(b, 24, target);
    return EthernetBetween(senderMac, 0xFFFF'FFFF'FFFF, 0x0806, b);
}

// --- IPv6 ---

constexpr uint8_t kHopByHop = 0;
constexpr uint8_t kRouting = 43;
constexpr uint8_t kFragment = 44;
constexpr uint8_t kDestinationOptions = 60;
constexpr uint8_t kIcmpv6 = 58;

// One extension header: its type and, for all but the fragment header, its size in
// 8-byte units (1 = 8 bytes); for the fragment header, the offset-and-flags field.
struct Extension {
    uint8_t type;
    uint16_t sizeOrFragmentField = 1;
};

inline void PutIpv6(Bytes& b, std::size_t at, std::string_view text) {
    in6_addr a{};
    inet_pton(AF_INET6, std::string(text).c_str(), &a);
    std::copy(a.s6_addr, a.s6_addr + 16, b.begin() + static_cast<std::ptrdiff_t>(at));
}

// An IPv6 datagram (no Ethernet header): the fixed header, the extension headers in
// order, then `transport` of protocol `protocol`. `hopLimit` 255 for neighbour messages.
inline Bytes Ipv6(std::string_view source, std::string_view destination, uint8_t protocol,
                  const Bytes& transport, std::initializer_list<Extension> extensions = {},
                  uint8_t hopLimit = 64) {
    Bytes b(40, 0);
    b[0] = 0x60;
    b[7] = hopLimit;
    PutIpv6(b, 8, source);
    PutIpv6(b, 24, destination);
    std::size_t nextAt = 6;  // where the type of the next header goes
    for (const Extension& e : extensions) {
        b[nextAt] = e.type;
        const std::size_t at = b.size();
        const std::size_t size = e.type == kFragment ? 8 : std::size_t{e.sizeOrFragmentField} * 8;
        b.resize(at + size, 0);
        if (e.type == kFragment) {
            PutBe16(b, at + 2, e.sizeOrFragmentField);
        } else {
            b[at + 1] = static_cast<uint8_t>(e.sizeOrFragmentField - 1);
        }
        nextAt = at;
    }
    b[nextAt] = protocol;
    Append(b, transport);
    PutBe16(b, 4, static_cast<uint16_t>(b.size() - 40));
    return b;
}
inline Bytes Ipv6Frame(uint64_t sourceMac, uint64_t destinationMac, const Bytes& ipv6) {
    return EthernetBetween(sourceMac, destinationMac, 0x86DD, ipv6);
}
// A Router Advertisement (type 134) from `sourceMac` to all nodes.
inline Bytes RouterAdvertisement(uint64_t sourceMac, uint8_t hopLimit = 255) {
    Bytes ra(16, 0);
    ra[0] = 134;
    return Ipv6Frame(sourceMac, 0x3333'0000'0001,
                     Ipv6("fe80::1", "ff02::1", kIcmpv6, ra, {}, hopLimit));
}

// An IPv6 UDP datagram between two link-local addresses, from and to Ethernet addresses
// that no other frame of this builder uses: its ends are unknown to the analyzer.
inline Bytes Ipv6Udp(std::size_t payloadSize = 16) {
    return Ipv6Frame(0x0600'0000'0001, 0x0600'0000'0002,
                     Ipv6("fe80::2", "fe80::1", kUdp, UdpDatagram(546, 547, payloadSize)));
}

// An HTTP request payload: "<requestLine>\r\n" followed by each header line + "\r\n",
// then an empty line.
inline std::string HttpRequest(std::string_view requestLine,
                               std::initializer_list<std::string_view> headers) {
    std::string text(requestLine);
    text += "\r\n";
    for (const std::string_view h : headers) {
        text += h;
        text += "\r\n";
    }
    text += "\r\n";
    return text;
}

}  // namespace frames

// A receive buffer: CaptureRecords one after the other, each starting at a multiple of 4.
class ReceiveBuffer {
public:
    // Appends a record of `frame`, of which only the first `caplen` bytes are captured
    // (all when -1), captured at `seconds` and `microseconds`. The wire length is the
    // frame's full size.
    ReceiveBuffer& Add(const Bytes& frame, int caplen = -1, uint32_t seconds = 0,
                       uint32_t microseconds = 0) {
        return AddOnWire(frame, static_cast<uint32_t>(frame.size()), caplen, seconds, microseconds);
    }
    // The same with the record's wire length (datalen) given: what a driver says of a
    // frame that was longer on the wire than the bytes given here, or shorter.
    ReceiveBuffer& AddOnWire(const Bytes& frame, uint32_t wireLength, int caplen = -1,
                             uint32_t seconds = 0, uint32_t microseconds = 0) {
        const std::size_t captured =
            caplen < 0 ? frame.size()
                       : std::min<std::size_t>(static_cast<std::size_t>(caplen), frame.size());
        CaptureRecord r;
        r.seconds = seconds;
        r.microseconds = microseconds;
        r.caplen = static_cast<uint32_t>(captured);
        r.datalen = wireLength;
        const std::size_t start = data_.size();
        data_.resize(start + CaptureRecord::kHeaderSize);
        r.Write(&data_[start]);
        data_.insert(data_.end(), frame.begin(),
                     frame.begin() + static_cast<std::ptrdiff_t>(captured));
        data_.resize(start + CaptureRecord::NextRecordOffset(r.hdrlen, r.caplen), 0);
        ++records_;
        return *this;
    }
    // Appends raw bytes (for malformed buffers).
    ReceiveBuffer& AddRaw(const Bytes& bytes) {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }

    const uint8_t* data() const { return data_.data(); }
    std::size_t size() const { return data_.size(); }
    const Bytes& bytes() const { return data_; }
    std::size_t records() const { return records_; }
    void clear() {
        data_.clear();
        records_ = 0;
    }

private:
    Bytes data_;
    std::size_t records_ = 0;
};

}  // namespace ombrix::testing
