#pragma once
// What the program and its capture helper (ombrixview-capture, src/helper) say to each
// other. The helper alone holds cap_net_raw; the program starts it with one end of an
// AF_UNIX SOCK_SEQPACKET socket pair as its standard input and sends it requests, one
// message each; the helper answers every request with one HelperReply, carrying
// descriptors (SCM_RIGHTS) where said below. The helper ends when the socket closes.
//
// Both sides are built from this tree, so the layouts are the compiler's (x86-64,
// little-endian); kHelperProtocolVersion changes when one does.

#include <cstdint>

namespace ombrix::platform::helper {

inline constexpr uint32_t kHelperProtocolVersion = 1;
// The group whose members (and root) the helper serves.
inline constexpr const char* kHelperGroup = "ombrixview";
inline constexpr const char* kHelperProgramName = "ombrixview-capture";

enum class Op : uint32_t {
    // Capture on `name`: the reply carries the frame ring's memfd and the eventfd that is
    // signalled after every batch (FrameRing.h), in that order. Once per helper.
    OpenCapture = 1,
    // Promiscuous mode of the open capture on (`argument` 1) or off (0).
    SetPromiscuous = 2,
    // Sends the `argument` bytes after the request on the open capture's interface.
    SendFrame = 3,
    // A raw ICMP socket: `argument` 4 (IPv4) or 6 (IPv6); the reply carries it.
    IcmpSocket = 4,
};

struct HelperRequest {
    uint32_t version = kHelperProtocolVersion;
    Op op = Op::OpenCapture;
    uint32_t argument = 0;
    char name[32] = {};  // the interface, NUL-terminated
};

struct HelperReply {
    int32_t error = 0;       // 0, or the errno of the failure
    uint32_t refused = 0;    // 1: the caller may not use the helper (not in the group)
    char message[240] = {};  // why, in English, NUL-terminated; empty on success
};

// The largest frame SendFrame takes.
inline constexpr uint32_t kMaxSentFrame = 65535;

}  // namespace ombrix::platform::helper
