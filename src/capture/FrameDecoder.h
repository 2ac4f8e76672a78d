#pragma once
// FrameDecoder: turns one captured Ethernet frame into a DatagramSummary, the plain record
// of what the frame gives the traffic tables (a TCP or UDP datagram to count, or nothing)
// and the link table (an Ethernet address learned as a host's, a forwarder's or an
// advertiser's).
//
// Decoding rules:
//  - IPv4 (type 0x0800): only first fragments; the header length (IHL) must be 20 or more;
//    the datagram ends at its total length or at the captured bytes, whichever is first,
//    and counts only when its ports lie before that end. Claimed length: the total length.
//    The version field is not checked (it is when learning from the datagram, below).
//  - With linkLayer set (the analyzer's countIpv6):
//     - one or two VLAN tags (0x8100, 0x88A8, 0x9100) are stepped over to the inner type;
//       a frame with a third tag gives nothing;
//     - IPv6 (0x86DD): version 6, a 40-byte header, the hop-by-hop, routing, destination
//       options and fragment headers walked (only first fragments count) to TCP or UDP
//       whose ports lie before the datagram's end (its claimed length, or the captured
//       bytes). Claimed length: 40 + the payload length; for a jumbogram (payload length 0
//       and a hop-by-hop header first whose options, read up to the captured bytes, hold
//       a Jumbo Payload option: type 0xC2, 4 bytes) 40 + the jumbo payload length. A
//       Router Advertisement (ICMPv6 134) sent with hop limit 255 teaches its sender's
//       Ethernet address as an advertiser's;
//     - an IPv4 datagram of version 4 teaches its sender's Ethernet address as the host of
//       its source address when that lies in the monitored range, else as a forwarder's when
//       the source is one only a router forwards (not 0/8, loopback, link-local,
//       multicast or reserved), even when the datagram itself does not count;
//     - ARP (0x0806) for Ethernet and IPv4 teaches the sender's Ethernet address (from
//       the ARP body) as the host of the sender's address when that lies in the range.
//  - Without linkLayer, only untagged IPv4 frames are decoded and nothing is learned.
//  - The wire bound: a datagram is no longer than the frame on the wire less its link
//    header (14 bytes, plus 4 per tag stepped over). The wire length is the record's
//    (CaptureRecord::datalen), or the captured length when that is more (a record that
//    says less than it carries). A counted datagram's length is its claimed length, or
//    the wire bound when it claims more, and then the summary is marked suspect. A frame
//    whose headers claim no more than it carried counts exactly its claimed length.
//  - A first fragment (IPv4: more-fragments set and offset 0; IPv6: a fragment header
//    with offset 0 and M set) is marked as one, with its identification, so that the
//    analyzer can count a repeated one once. A whole datagram is not a first fragment.
//
// Every header is read only after the captured length was checked to hold it: nothing
// outside [frame, frame + caplen) is read. A summary's length never exceeds the wire bound;
// of one frame on the wire, a capture cut shorter counts the same length (or nothing).
//
// Thread: any. A decoder holds only its settings; Decode allocates nothing, takes no lock
// and reads no global state.

#include <cstdint>

#include "capture/LinkTable.h"
#include "common/Ipv6.h"

namespace ombrix {

struct DatagramSummary {
    enum class Transport : uint8_t { None, Tcp, Udp };
    enum class Family : uint8_t { Ipv4, Ipv6 };
    // What the link table learns from the frame: `lessonMac` stands for the host
    // `lessonAddress` (Host), forwarded an IPv4 datagram from outside the range
    // (Forwarder), or sent a Router Advertisement (Advertiser). The two kinds of router
    // evidence are kept apart: the link table weighs them differently.
    enum class Lesson : uint8_t { None, Host, Forwarder, Advertiser };

    // None: the frame counts nowhere, and the datagram's fields below mean nothing.
    Transport transport = Transport::None;
    Family family = Family::Ipv4;
    uint16_t sourcePort = 0;  // host order
    uint16_t destinationPort = 0;
    // The datagram claimed more than the wire bound (see above): `length` is the bound.
    bool suspect = false;
    // The datagram is a first fragment (see above) of `identification`.
    bool firstFragment = false;
    // What the datagram counts for: its claimed length (the IPv4 total length, or 40 +
    // the IPv6 payload or jumbo payload length), at most the wire bound. Taken from the
    // header, so it may exceed the captured bytes (a snap length), never the frame's
    // length on the wire.
    uint32_t length = 0;
    // A first fragment's identification: IPv4's 16 bits, or the IPv6 fragment header's
    // 32, as on the wire read big-endian. 0 when not a first fragment.
    uint32_t identification = 0;
    // IPv4: the datagram's addresses, in header byte order.
    uint32_t source = 0;
    uint32_t destination = 0;
    // IPv6: the datagram's addresses, and the Ethernet addresses that sent and received
    // the frame (through which the analyzer attributes it to hosts).
    ipv6::Address source6{};
    ipv6::Address destination6{};
    LinkTable::Mac sourceMac = 0;
    LinkTable::Mac destinationMac = 0;
    // The transport header and what follows it, to the datagram's end or the captured
    // bytes, whichever is first: at least the 4 bytes of the ports. Points into the
    // decoded frame, so it is valid as long as the frame's bytes are.
    const uint8_t* segment = nullptr;
    uint32_t segmentLength = 0;

    Lesson lesson = Lesson::None;
    LinkTable::Mac lessonMac = 0;
    uint32_t lessonAddress = 0;  // header byte order; meaningful with Host

    bool Counted() const { return transport != Transport::None; }
    bool Tcp() const { return transport == Transport::Tcp; }
    // The source and destination as IPv6 addresses: an IPv4 one in its mapped form.
    ipv6::Address SourceAsIpv6() const {
        return family == Family::Ipv6 ? source6 : ipv6::MappedIpv4(source);
    }
    ipv6::Address DestinationAsIpv6() const {
        return family == Family::Ipv6 ? destination6 : ipv6::MappedIpv4(destination);
    }
};

struct DecoderSettings {
    // Step over VLAN tags, decode IPv6 and say what the link table learns (see above).
    bool linkLayer = true;
    // The monitored range in host order, both ends included: which IPv4 senders are
    // learned as hosts.
    uint32_t rangeFirst = 0;
    uint32_t rangeLast = 0;
};

class FrameDecoder {
public:
    explicit FrameDecoder(const DecoderSettings& settings) : settings_(settings) {}

    // Writes the summary of the `caplen` captured bytes at `frame`, a frame of
    // `wireLength` bytes on the wire (the record's datalen), over `summary` (in place, as
    // the capture path decodes into its batch).
    void Decode(const uint8_t* frame, uint32_t caplen, uint32_t wireLength,
                DatagramSummary& summary) const;
    DatagramSummary Decode(const uint8_t* frame, uint32_t caplen, uint32_t wireLength) const {
        DatagramSummary summary;
        Decode(frame, caplen, wireLength, summary);
        return summary;
    }

private:
    // `ip` has `length` captured bytes (the frame's after the Ethernet header and tags)
    // of a datagram at most `wireBound` bytes long (the wire length less that header;
    // never below `length`).
    void DecodeIpv4(const uint8_t* ip, uint32_t length, uint32_t wireBound,
                    DatagramSummary& summary) const;
    void DecodeIpv6(const uint8_t* ip, uint32_t length, uint32_t wireBound,
                    DatagramSummary& summary) const;
    void DecodeArp(const uint8_t* arp, uint32_t length, DatagramSummary& summary) const;
    void LearnIpv4Sender(LinkTable::Mac mac, uint32_t source, DatagramSummary& summary) const;
    // True when `address` (header byte order) lies in the monitored range.
    bool InRange(uint32_t address) const;

    DecoderSettings settings_;
};

}  // namespace ombrix
