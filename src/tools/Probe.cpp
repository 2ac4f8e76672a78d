#include "tools/Probe.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "common/Clock.h"
#include "common/MessageBox.h"
#include "common/Strings.h"
#include "platform/CaptureHelperClient.h"

namespace ombrix {
namespace {

thread_local int tLastError = 0;

int Fail(int error) {
    tLastError = error;
    errno = error == kProbeNoPrivilege ? EPERM : error;
    return -1;
}

// Closes the socket on every way out of an engine call.
class SocketGuard {
public:
    explicit SocketGuard(int fd) : fd_(fd) {}
    ~SocketGuard() {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
    }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

bool ResolveHost(const std::string& host, in_addr& out) {
    // inet_aton takes the same forms as inet_addr ("10.1", "0x7f.1", ...) and, unlike it,
    // also 255.255.255.255.
    if (::inet_aton(host.c_str(), &out) != 0) return true;
    hostent entry{};
    hostent* found = nullptr;
    int herr = 0;
    std::vector<char> work(2048);
    while (::gethostbyname2_r(host.c_str(), AF_INET, &entry, work.data(), work.size(), &found,
                              &herr) == ERANGE &&
           work.size() < (1u << 20)) {
        work.resize(work.size() * 2);
    }
    if (found == nullptr || found->h_length != 4 || found->h_addr_list[0] == nullptr) {
        return false;
    }
    std::memcpy(&out, found->h_addr_list[0], 4);
    return true;
}

// The socket, or the negated cause of the failure.
int OpenProbeSocket(ProbeSocketKind kind, bool& datagram) {
    if (kind != ProbeSocketKind::Datagram) {
        const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            datagram = false;
            return fd;
        }
        const bool refused = errno == EPERM || errno == EACCES;
        // The capture helper holds the capability this process lacks; its socket is as good.
        const int helped = refused ? platform::HelperIcmpSocket(4) : -1;
        if (helped >= 0) {
            datagram = false;
            return helped;
        }
        if (kind == ProbeSocketKind::Raw || !refused) return -(refused ? kProbeNoPrivilege : errno);
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        datagram = true;
        return fd;
    }
    return -(errno == EPERM || errno == EACCES ? kProbeNoPrivilege : errno);
}

enum class WaitOutcome { Readable, ErrorQueue, TimedOut, Failed, Cancelled };

// Waits until the socket has something to read or the deadline passes. With a running
// flag the wait is cut into short slices so that clearing the flag ends it quickly.
WaitOutcome WaitForAnswer(int fd, std::chrono::steady_clock::time_point deadline,
                          const std::atomic<int>* running) {
    using namespace std::chrono;
    constexpr milliseconds kSlice{50};
    for (;;) {
        if (running != nullptr && running->load(std::memory_order_relaxed) == 0) {
            return WaitOutcome::Cancelled;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (left.count() <= 0) return WaitOutcome::TimedOut;
        const auto slice = running != nullptr ? std::min(left, kSlice) : left;
        const int wait = static_cast<int>(std::min<int64_t>(slice.count() + 1, 1'000'000));
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return WaitOutcome::Failed;
        }
        if (ready == 0) continue;
        if ((p.revents & POLLIN) != 0) return WaitOutcome::Readable;
        if ((p.revents & POLLERR) != 0) return WaitOutcome::ErrorQueue;
        if ((p.revents & POLLNVAL) != 0) {
            errno = EBADF;
            return WaitOutcome::Failed;
        }
    }
}

struct Answer {
    int classification = -1;
    uint32_t from = 0;
    bool isRequest = false;
};

// Reads one ICMP error that the kernel queued for a datagram socket (time exceeded,
// unreachable, ...). False with errno set when the entry is a local error instead.
bool ReadQueuedError(int fd, Answer& answer) {
    uint8_t data[1024];
    alignas(cmsghdr) uint8_t control[512];
    sockaddr_in offender{};
    iovec iov{data, sizeof data};
    msghdr msg{};
    msg.msg_name = &offender;
    msg.msg_namelen = sizeof offender;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    if (::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) return false;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_RECVERR) continue;
        sock_extended_err ee{};
        std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
        if (ee.ee_origin != SO_EE_ORIGIN_ICMP) {
            errno = ee.ee_errno != 0 ? static_cast<int>(ee.ee_errno) : EIO;
            return false;
        }
        sockaddr_in source{};
        std::memcpy(&source, CMSG_DATA(c) + sizeof ee, sizeof source);
        answer.classification = ee.ee_type;
        answer.from = source.sin_addr.s_addr;
        return true;
    }
    errno = EIO;
    return false;
}

// The open probe socket, and the identifier as the kernel puts it on the wire there.
struct ProbeSocket {
    int fd = -1;
    bool datagram = false;
    uint16_t wireIdentifier = 0;
};

void NotifyBadHost(const std::string& host, MessageBoxAsker* messages) {
    if (messages == nullptr) return;
    // String 203: "\"%s\"은 유효한 HOST name이 아닙니다."
    const std::string& format = LoadString(203);
    const size_t at = format.find("%s");
    messages->Notify(at == std::string::npos ? format
                                             : format.substr(0, at) + host + format.substr(at + 2),
                     "");
}

// The datagram socket is bound to any address only to learn the identifier that the
// kernel gives it. False with the cause in `error`.
bool PrepareDatagramSocket(ProbeSocket& socket, int& error) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    socklen_t length = sizeof local;
    if (::bind(socket.fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::getsockname(socket.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        error = errno;
        return false;
    }
    std::memcpy(&socket.wireIdentifier, &local.sin_port, 2);
    const int on = 1;
    if (::setsockopt(socket.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// Time to live, type of service and don't-fragment. False with the cause in `error`.
bool SetProbeOptions(int fd, const ProbeRequest& request, int& error) {
    const int ttl = request.ttl & 0xFF;
    const int tos = request.tos & 0xFF;
    if (::setsockopt(fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0 ||
        ::setsockopt(fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos) != 0) {
        error = errno;
        return false;
    }
    if (request.dontFragment != 0) {
        const int mode = IP_PMTUDISC_DO;
        if (::setsockopt(fd, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode) != 0) {
            error = errno;
            return false;
        }
    }
    return true;
}

// An ICMP error that the socket signalled. Only the datagram socket queues them as
// answers; on the raw socket it is a local error. False with the cause in `error`.
bool ReadSignalledError(const ProbeSocket& socket, Answer& answer, int& error) {
    if (socket.datagram) {
        if (ReadQueuedError(socket.fd, answer)) return true;
        error = errno;
        return false;
    }
    int pending = 0;
    socklen_t length = sizeof pending;
    ::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    error = pending != 0 ? pending : EIO;
    return false;
}

// One received packet, classified. False with the cause in `error`.
bool ReadAnswer(const ProbeSocket& socket, Answer& answer, int& error) {
    uint8_t buffer[1024];
    sockaddr_in source{};
    socklen_t length = sizeof source;
    const ssize_t got = ::recvfrom(socket.fd, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&source), &length);
    if (got < 0) {
        error = errno;
        return false;
    }
    answer.from = source.sin_addr.s_addr;
    answer.classification = probe::ClassifyAnswer(
        std::span<const uint8_t>(buffer, static_cast<size_t>(got)), !socket.datagram,
        socket.wireIdentifier, answer.isRequest);
    return true;
}

// Waits up to `timeout` milliseconds for the answer to the probe just sent. False with
// the cause in `error`.
bool AwaitAnswer(const ProbeSocket& socket, unsigned timeout, const std::atomic<int>* running,
                 Answer& answer, int& error) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        switch (WaitForAnswer(socket.fd, deadline, running)) {
            case WaitOutcome::TimedOut:
                error = kProbeTimedOut;
                return false;
            case WaitOutcome::Cancelled:
                error = kProbeCancelled;
                return false;
            case WaitOutcome::Failed:
                error = errno;
                return false;
            case WaitOutcome::ErrorQueue:
                if (!ReadSignalledError(socket, answer, error)) return false;
                break;
            case WaitOutcome::Readable:
                if (!ReadAnswer(socket, answer, error)) return false;
                break;
        }
        // A raw socket reads back its own request on the loopback interface (and any
        // other process's request there): not an answer, keep waiting.
        if (!answer.isRequest) return true;
    }
}

// Counts one answered probe that took `elapsed` counter ticks into `result`. Returns the
// cause to report should the answer leave the call without a classification.
int RecordAnswer(const Answer& answer, int64_t elapsed, int64_t frequency,
                 ProbeResult& result) {
    result.from = answer.from;
    result.replyType = answer.classification;
    const uint32_t ms = static_cast<uint32_t>(elapsed * 1000 / frequency);
    result.rtt += ms;
    result.maxRtt = std::max(result.maxRtt, ms);
    result.minRtt = std::min(result.minRtt, ms);
    ++result.answered;
    return answer.classification == -1 ? kProbeUnexpectedAnswer : 0;
}

}  // namespace

ProbeRequest PingRequest(const std::string& host) {
    return ProbeRequest{host, 1, 50, 5000, 32, 0, 0};
}

ProbeRequest TracerouteRequest(const std::string& host, int hop) {
    return ProbeRequest{host, 5, hop, 5000, 32, 0, 0};
}

int LastProbeError() {
    return tLastError;
}

std::string ProbeErrorText(int error) {
    switch (error) {
        case kProbeTimedOut:
            return "no answer within the time-out";
        case kProbeUnexpectedAnswer:
            return "the answer was an echo reply of another process or too short";
        case kProbeCancelled:
            return "stopped";
        case kProbeBadHost:
            return "the host name does not resolve";
        case kProbeNoCounter:
            return "no high-resolution counter";
        case kProbeNoPrivilege:
            return EnglishText(Problem(ProblemCode::IcmpNeedsPrivilege, {}));
        default:
            return std::strerror(error);
    }
}

namespace probe {

uint16_t InternetChecksum(std::span<const uint8_t> bytes) {
    // Summing the 16-bit words as they load from memory gives the checksum in the data's
    // own byte order on any machine (RFC 1071, byte order independence).
    uint32_t sum = 0;
    size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        uint16_t word;
        std::memcpy(&word, bytes.data() + i, 2);
        sum += word;
    }
    if (i < bytes.size()) {
        const uint8_t last[2] = {bytes[i], 0};
        uint16_t word;
        std::memcpy(&word, last, 2);
        sum += word;
    }
    while ((sum >> 16) != 0) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::vector<uint8_t> BuildEchoRequest(uint16_t identifier, uint32_t tickCount, int dataSize) {
    const size_t data = static_cast<size_t>(std::clamp(dataSize, 0, 1000));
    std::vector<uint8_t> message(12 + data, 0x45);
    message[0] = 8;
    message[1] = 0;
    std::memset(message.data() + 2, 0, 6);  // checksum, identifier, sequence
    std::memcpy(message.data() + 4, &identifier, 2);
    std::memcpy(message.data() + 8, &tickCount, 4);
    const uint16_t sum = InternetChecksum(message);
    std::memcpy(message.data() + 2, &sum, 2);
    return message;
}

int ClassifyAnswer(std::span<const uint8_t> packet, bool withIpHeader, uint16_t identifier,
                   bool& isRequest) {
    isRequest = false;
    size_t headerLength = 0;
    if (withIpHeader) {
        if (packet.empty()) return -1;
        headerLength = static_cast<size_t>(packet[0] & 0x0F) * 4;
    }
    if (packet.size() < headerLength + 8) return -1;
    const int type = packet[headerLength];
    if (type == 8) {
        isRequest = true;
        return type;
    }
    if (type != 0) return type;
    uint16_t carried;
    std::memcpy(&carried, packet.data() + headerLength + 4, 2);
    return carried == identifier ? 0 : -1;
}

}  // namespace probe

int RunProbes(const ProbeRequest& request, ProbeResult& result, const ProbeContext& ctx) {
    result.replyType = -1;
    result.minRtt = 0xFFFFFFFFu;
    result.maxRtt = 0;
    result.rtt = 0;
    result.answered = 0;

    const int64_t frequency = ctx.clock.PerfFrequency();
    if (frequency <= 0) return Fail(kProbeNoCounter);

    in_addr destination{};
    if (!ResolveHost(request.host, destination)) {
        NotifyBadHost(request.host, ctx.messages);
        return Fail(kProbeBadHost);
    }

    ProbeSocket probeSocket;
    const int fd = OpenProbeSocket(ctx.socketKind, probeSocket.datagram);
    if (fd < 0) return Fail(-fd);
    const SocketGuard guard(fd);
    probeSocket.fd = fd;

    // The raw socket is not bound: binding to the first address of the local host name
    // gives 127.0.0.1 on many machines, and probes from it cannot reach other hosts. The
    // kernel picks the source address of the route instead.
    const uint16_t identifier = static_cast<uint16_t>(::getpid() & 0xFFFF);
    probeSocket.wireIdentifier = identifier;
    int error = 0;
    if (probeSocket.datagram && !PrepareDatagramSocket(probeSocket, error)) return Fail(error);
    if (!SetProbeOptions(fd, request, error)) return Fail(error);

    const std::vector<uint8_t> message =
        probe::BuildEchoRequest(identifier, ctx.clock.TickCount(), request.dataSize);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = destination;

    const int count = std::max(request.count, 1);
    int lastError = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t start = ctx.clock.PerfCounter();
        if (::sendto(fd, message.data(), message.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
            return Fail(errno);
        }
        Answer answer;
        if (!AwaitAnswer(probeSocket, request.timeout, ctx.running, answer, error)) {
            return Fail(error);
        }
        const int64_t elapsed = ctx.clock.PerfCounter() - start;
        lastError = RecordAnswer(answer, elapsed, frequency, result);
    }
    result.rtt /= static_cast<uint32_t>(count);
    if (result.replyType == -1) return Fail(lastError);
    return result.replyType;
}

}  // namespace ombrix
