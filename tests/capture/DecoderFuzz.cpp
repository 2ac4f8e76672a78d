// libFuzzer entry over the frame decoder alone. The first byte picks the settings (bit 0:
// the link layer) and a cut; the rest is one captured frame, copied into a heap block of
// exactly its size so that AddressSanitizer reports any read past its end. The frame's
// wire length is its size; the cut stands for a snap length, the same frame on the wire
// captured shorter.
// The summary must describe bytes inside the frame, its length must lie within the wire
// bound (the wire length less the 14-byte Ethernet header at least), and what the frame
// cut shorter gives (datagram and lesson) the whole frame must give as well, with the same
// length. Any breach traps.
//   bench/capture/fuzz-decoder.sh 120    (builds it with clang and runs it)

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "capture/FrameDecoder.h"

namespace {

using ombrix::DatagramSummary;

uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

void CheckWithin(const DatagramSummary& s, const uint8_t* frame, std::size_t caplen,
                 std::size_t wireLength) {
    if (!s.Counted()) return;
    if (s.segment < frame || s.segmentLength < 4 || s.segmentLength > caplen ||
        s.segment + s.segmentLength > frame + caplen) {
        __builtin_trap();
    }
    if (s.sourcePort != Be16(s.segment) || s.destinationPort != Be16(s.segment + 2))
        __builtin_trap();
    const bool ipv6 = s.family == DatagramSummary::Family::Ipv6;
    if (ipv6 ? s.length < 40 : s.length > 0xFFFF) __builtin_trap();
    // Within the wire bound, and covering the segment, which ends within the counted
    // length after the IP header (that starts at most 14 + 2 tags' 8 bytes in).
    if (uint64_t{s.length} + 14 > wireLength) __builtin_trap();
    if (s.segment + s.segmentLength > frame + 14 + 8 + s.length) __builtin_trap();
    if (!s.firstFragment && s.identification != 0) __builtin_trap();
}

// What a cut frame gives, the whole frame gives as well: the same lesson, and the same
// datagram with a segment no longer.
void CheckCut(const DatagramSummary& cut, const DatagramSummary& whole) {
    if (cut.lesson != DatagramSummary::Lesson::None &&
        (cut.lesson != whole.lesson || cut.lessonMac != whole.lessonMac ||
         cut.lessonAddress != whole.lessonAddress)) {
        __builtin_trap();
    }
    if (!cut.Counted()) return;
    if (cut.transport != whole.transport || cut.family != whole.family ||
        cut.length != whole.length || cut.sourcePort != whole.sourcePort ||
        cut.destinationPort != whole.destinationPort || cut.source != whole.source ||
        cut.destination != whole.destination || cut.source6 != whole.source6 ||
        cut.destination6 != whole.destination6 || cut.segment != whole.segment ||
        cut.segmentLength > whole.segmentLength || cut.suspect != whole.suspect ||
        cut.firstFragment != whole.firstFragment || cut.identification != whole.identification) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    ombrix::DecoderSettings settings;
    settings.linkLayer = (data[0] & 1) != 0;
    settings.rangeFirst = 0xC0A80001;  // 192.168.0.1-192.168.0.254
    settings.rangeLast = 0xC0A800FE;
    const std::size_t length = size - 1;
    const std::unique_ptr<uint8_t[]> frame(new uint8_t[length ? length : 1]);
    std::memcpy(frame.get(), data + 1, length);

    const ombrix::FrameDecoder decoder(settings);
    const auto caplen = static_cast<uint32_t>(length);
    const DatagramSummary whole = decoder.Decode(frame.get(), caplen, caplen);
    CheckWithin(whole, frame.get(), length, length);
    const auto cut = static_cast<uint32_t>(uint64_t{data[0]} / 2 * caplen / 128);
    const DatagramSummary shorter = decoder.Decode(frame.get(), cut, caplen);
    CheckWithin(shorter, frame.get(), cut, length);
    CheckCut(shorter, whole);
    return 0;
}
