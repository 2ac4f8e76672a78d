#pragma once
// The ICMP probe engine under ping and traceroute: one call sends `count` echo requests to a
// host, one after the other, waits for the answer to each and times it.
//
// Echo request as sent (12 + dataSize bytes; 44 for the 32 data bytes both tools use):
//   offset 0  type        8 (echo request)
//          1  code        0
//          2  checksum    Internet checksum (RFC 1071) over the whole message, taken with
//                         this field zero; stored as the checksum routine's 16 bits
//          4  identifier  low 16 bits of the process id, host byte order
//          6  sequence    0 for every probe
//          8  timestamp   the clock's millisecond tick count when built, host byte order
//          12 data        dataSize bytes of 0x45 ('E')
//
// Sockets: a raw ICMP socket when the process may open one (root or CAP_NET_RAW) or the
// capture helper hands it one (members of the group ombrixview); otherwise the
// unprivileged ICMP datagram socket where net.ipv4.ping_group_range admits the process's
// group. On the datagram socket the kernel replaces the identifier with the
// socket's own and delivers only echo replies carrying it, and ICMP errors (time exceeded,
// unreachable) arrive through the socket's error queue; the engine reads both, so the two
// kinds classify the same answers the same way.

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ombrix {

class Clock;
class MessageBoxAsker;

struct ProbeRequest {
    std::string host;         // name or dotted IPv4 address, as typed
    int count = 1;            // probes in this call; values below 1 count as 1
    int ttl = 50;             // low 8 bits used
    unsigned timeout = 5000;  // longest wait for one answer, milliseconds
    int dataSize = 32;        // filler bytes after the 12-byte header; 0..1000
    int tos = 0;              // low 8 bits used
    int dontFragment = 0;     // nonzero sets don't-fragment on the probes
};

struct ProbeResult {
    uint32_t from = 0;             // source of the latest answer, network byte order; left alone
                                   // by the engine until an answer arrives
    uint32_t rtt = 0;              // sum of the probe times; the average after a normal end
    uint32_t maxRtt = 0;           // largest probe time
    uint32_t minRtt = 0xFFFFFFFF;  // smallest probe time; 0xFFFFFFFF until one is measured
    int32_t replyType = -1;        // classification of the latest answer
    // Not one of the five fields above: the number of probes of the call that were
    // answered, so that a caller can tell a partial call (answers, then a time-out) from
    // one that had none.
    int32_t answered = 0;
};

// The parameters of the two tools.
ProbeRequest PingRequest(const std::string& host);
ProbeRequest TracerouteRequest(const std::string& host, int hop);

enum class ProbeSocketKind {
    Automatic,  // raw, falling back to datagram when raw is not permitted
    Raw,
    Datagram,
};

// What one engine call needs from its surroundings. All references must stay valid for the
// call.
struct ProbeContext {
    const Clock& clock;               // tick count for the timestamp, counter for the times
    MessageBoxAsker* messages;        // the bad-host notice; none shown when null
    const std::atomic<int>* running;  // when set, the waits end early once it reads 0
    ProbeSocketKind socketKind = ProbeSocketKind::Automatic;
};

// Failure causes that RunProbes leaves in LastProbeError() (and, but for the last, in
// errno) besides the errno of a failed socket call.
inline constexpr int kProbeTimedOut = ETIMEDOUT;       // no answer within the time-out
inline constexpr int kProbeUnexpectedAnswer = EPROTO;  // echo reply of another process, or
                                                       // a packet too short to classify
inline constexpr int kProbeCancelled = ECANCELED;      // the running flag went to 0
inline constexpr int kProbeBadHost = ENXIO;            // neither dotted nor resolvable
inline constexpr int kProbeNoCounter = ENOTSUP;        // the clock has no counter
// Neither socket kind may be opened. Not an errno value (errno reads EPERM then), so that
// it cannot be mistaken for an EPERM of a send that a packet filter refused.
inline constexpr int kProbeNoPrivilege = 0x10000;

// Sends the probes and fills `result`. Returns the classification of the last answer when
// every probe was answered, -1 otherwise with the cause in LastProbeError() and errno.
// Classification: 0 for an echo reply carrying our identifier; the ICMP type itself for any
// other answer (11 time exceeded, 3 unreachable, ...); -1 for an echo reply carrying
// another identifier or a packet too short. The engine's own echo requests, which a raw
// socket reads back on the loopback interface, are no answers and are passed over.
// A host that does not resolve shows "\"<host>\"은 유효한 HOST name이 아닙니다." through
// ctx.messages. Blocks the calling thread for at most count x timeout milliseconds.
int RunProbes(const ProbeRequest& request, ProbeResult& result, const ProbeContext& ctx);

// The errno value of this thread's last failed RunProbes call.
int LastProbeError();
// A sentence that says what an error of RunProbes means, for the user.
std::string ProbeErrorText(int error);

// Pieces of the engine, exposed for tests.
namespace probe {

// RFC 1071 sum over `bytes` (an odd last byte is padded with zero), complemented; the
// result is in the byte order of the data, so it is stored with memcpy as it is.
uint16_t InternetChecksum(std::span<const uint8_t> bytes);

// The echo request laid out above.
std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint32_t tickCount, int dataSize);

// Classifies one received packet. `packet` begins with the IPv4 header when `withIpHeader`
// (raw socket), with the ICMP header otherwise (datagram socket). `identifier` is the
// identifier as its two bytes stand in the request on the wire.
// Returns the classification; sets `isRequest` for an echo request, which is no answer.
int ClassifyAnswer(std::span<const uint8_t> packet, bool withIpHeader, uint16_t identifier,
                   bool& isRequest);

}  // namespace probe
}  // namespace ombrix
