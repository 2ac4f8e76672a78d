// ombrixview-capture: holds cap_net_raw so that the programs need not. Serves one caller,
// the process at the other end of its standard input (an AF_UNIX SOCK_SEQPACKET socket):
// checks the caller's credentials, then opens one live capture whose frames it copies into
// a shared ring (platform/FrameRing.h), and hands out raw ICMP sockets, as the requests
// of platform/HelperProtocol.h ask. Ends when the socket closes.
//
// Whoever may execute it can start it with any environment, descriptors and arguments:
// it reads no environment variable (and clears them before any library could), keeps no
// descriptor but its socket, sets no locale and takes no argument.

#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <linux/if_packet.h>
#include <pcap/pcap.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "helper/CallerCheck.h"
#include "platform/FrameRing.h"
#include "platform/HelperProtocol.h"
#include "platform/LiveCaptureSettings.h"

namespace {

using namespace ombrix::platform;
using namespace ombrix::platform::helper;

constexpr int kSocket = 0;
constexpr int kStatsIntervalMs = 250;

bool Reply(int error, const std::string& message, const int* fds = nullptr, int fdCount = 0,
           bool refused = false) {
    HelperReply reply;
    reply.error = error;
    reply.refused = refused ? 1 : 0;
    std::strncpy(reply.message, message.c_str(), sizeof reply.message - 1);
    iovec part{&reply, sizeof reply};
    msghdr message_header{};
    message_header.msg_iov = &part;
    message_header.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (fdCount > 0) {
        message_header.msg_control = control;
        message_header.msg_controllen = CMSG_SPACE(static_cast<size_t>(fdCount) * sizeof(int));
        cmsghdr* rights = CMSG_FIRSTHDR(&message_header);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(static_cast<size_t>(fdCount) * sizeof(int));
        std::memcpy(CMSG_DATA(rights), fds, static_cast<size_t>(fdCount) * sizeof(int));
    }
    return sendmsg(kSocket, &message_header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof reply);
}

// Standard output and error lead to /dev/null: libpcap and the C library may write there,
// and what the caller passed in as those must not receive it.
void KeepOnlyTheSocket() {
    close_range(1, ~0u, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != 1) dup2(null, 1);
    if (null >= 0 && null != 2) dup2(null, 2);
    if (null > 2) close(null);
}

// The caller: the process that made the socket pair, as the kernel recorded it.
bool CheckCaller() {
    int type = 0;
    socklen_t length = sizeof type;
    ucred credentials{};
    socklen_t credLength = sizeof credentials;
    if (getsockopt(kSocket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET ||
        getsockopt(kSocket, SOL_SOCKET, SO_PEERCRED, &credentials, &credLength) != 0) {
        return false;  // not started by the program: nobody to tell
    }
    ombrix::helper::Caller caller{credentials.uid, credentials.gid, {}};
    gid_t groups[256];
    socklen_t groupBytes = sizeof groups;
    if (getsockopt(kSocket, SOL_SOCKET, SO_PEERGROUPS, groups, &groupBytes) == 0) {
        caller.groups.assign(groups, groups + groupBytes / sizeof(gid_t));
    }
    std::string why;
    if (ombrix::helper::CallerMayCapture(caller, kHelperGroup, &why)) return true;
    Reply(EPERM, "the capture helper refuses: " + why, nullptr, 0, true);
    return false;
}

int64_t NowMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

// The open capture: libpcap's handle, the ring it fills and the eventfd that wakes the
// program after a batch.
struct Capture {
    pcap_t* handle = nullptr;
    FrameRingProducer* ring = nullptr;
    int wake = -1;
    int index = 0;
    bool promiscuous = false;
    int64_t statsDueMs = 0;
};

void OnFrame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    reinterpret_cast<FrameRingProducer*>(user)->Push(bytes, header->caplen, header->len);
}

std::string OpenHandle(Capture& capture, const char* name) {
    char text[PCAP_ERRBUF_SIZE] = {};
    capture.handle = pcap_create(name, text);
    if (!capture.handle) return text;
    ConfigureLiveCapture(capture.handle);  // as the program's own live capture
    if (pcap_activate(capture.handle) < 0) return pcap_geterr(capture.handle);
    if (pcap_datalink(capture.handle) != DLT_EN10MB) return "not an Ethernet interface";
    if (pcap_setnonblock(capture.handle, 1, text) != 0) return text;
    return {};
}

// The ring's memory: sealed at its size, so the program cannot shrink it under the helper.
void* MakeRing(int* fd) {
    *fd = memfd_create("ombrixview-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (*fd < 0 || ftruncate(*fd, kRingMemoryBytes) != 0 ||
        fcntl(*fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
        return nullptr;
    }
    void* memory = mmap(nullptr, kRingMemoryBytes, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void OpenCapture(Capture& capture, const HelperRequest& request) {
    if (capture.handle) {
        Reply(EBUSY, "a capture is already open");
        return;
    }
    const unsigned index = if_nametoindex(request.name);
    if (index == 0) {
        Reply(ENODEV, std::string("no interface named \"") + request.name + "\"");
        return;
    }
    const std::string failure = OpenHandle(capture, request.name);
    int ringFd = -1;
    void* memory = failure.empty() ? MakeRing(&ringFd) : nullptr;
    capture.wake = memory ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (!failure.empty() || !memory || capture.wake < 0) {
        Reply(failure.empty() ? errno : EIO, "cannot capture on \"" + std::string(request.name) + "\": " +
                                               (failure.empty() ? std::strerror(errno) : failure));
        std::exit(1);  // nothing more to serve
    }
    capture.ring = new FrameRingProducer(memory);
    capture.index = static_cast<int>(index);
    const int fds[2] = {ringFd, capture.wake};
    Reply(0, {}, fds, 2);
    close(ringFd);  // the mapping stays
}

void SetPromiscuous(Capture& capture, bool on) {
    if (!capture.handle) {
        Reply(EINVAL, "no capture is open");
        return;
    }
    packet_mreq membership{};
    membership.mr_ifindex = capture.index;
    membership.mr_type = PACKET_MR_PROMISC;
    if (on != capture.promiscuous &&
        setsockopt(pcap_fileno(capture.handle), SOL_PACKET,
                   on ? PACKET_ADD_MEMBERSHIP : PACKET_DROP_MEMBERSHIP, &membership, sizeof membership) != 0) {
        Reply(errno, std::strerror(errno));
        return;
    }
    capture.promiscuous = on;
    Reply(0, {});
}

void SendFrame(Capture& capture, const uint8_t* frame, uint32_t length) {
    if (!capture.handle) {
        Reply(EINVAL, "no capture is open");
    } else if (pcap_inject(capture.handle, frame, length) != static_cast<int>(length)) {
        Reply(EIO, pcap_geterr(capture.handle));
    } else {
        Reply(0, {});
    }
}

void IcmpSocket(uint32_t family) {
    if (family != 4 && family != 6) {
        Reply(EINVAL, "no such address family");
        return;
    }
    const int fd = family == 4 ? socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)
                               : socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    if (fd < 0) {
        Reply(errno, std::strerror(errno));
        return;
    }
    Reply(0, {}, &fd, 1);
    close(fd);
}

// One request; false when the socket closed or the request cannot be one.
bool Serve(Capture& capture) {
    alignas(HelperRequest) static uint8_t buffer[sizeof(HelperRequest) + kMaxSentFrame];
    const ssize_t got = recv(kSocket, buffer, sizeof buffer, MSG_TRUNC);
    if (got < static_cast<ssize_t>(sizeof(HelperRequest)) || got > static_cast<ssize_t>(sizeof buffer)) {
        return false;
    }
    HelperRequest request;
    std::memcpy(&request, buffer, sizeof request);
    request.name[sizeof request.name - 1] = '\0';
    if (request.version != kHelperProtocolVersion) {
        Reply(EPROTO, "the capture helper belongs to another version of the program");
        return false;
    }
    const uint32_t extra = static_cast<uint32_t>(got - static_cast<ssize_t>(sizeof request));
    switch (request.op) {
        case Op::OpenCapture: OpenCapture(capture, request); break;
        case Op::SetPromiscuous: SetPromiscuous(capture, request.argument != 0); break;
        case Op::SendFrame:
            if (request.argument != extra) return false;
            SendFrame(capture, buffer + sizeof request, extra);
            break;
        case Op::IcmpSocket: IcmpSocket(request.argument); break;
        default: return false;
    }
    return true;
}

void PublishDrops(Capture& capture) {
    if (!capture.handle) return;
    const int64_t now = NowMs();
    if (now < capture.statsDueMs) return;
    capture.statsDueMs = now + kStatsIntervalMs;
    pcap_stat stats{};
    if (pcap_stats(capture.handle, &stats) == 0) capture.ring->SetKernelDrops(uint64_t{stats.ps_drop} + stats.ps_ifdrop);
}

void Run() {
    Capture capture;
    for (;;) {
        pollfd ready[2] = {{kSocket, POLLIN, 0}, {-1, POLLIN, 0}};
        if (capture.handle) ready[1].fd = pcap_get_selectable_fd(capture.handle);
        if (poll(ready, 2, kStatsIntervalMs) < 0 && errno != EINTR) return;
        if (ready[1].revents & POLLIN) {
            if (pcap_dispatch(capture.handle, -1, OnFrame, reinterpret_cast<u_char*>(capture.ring)) > 0) {
                const uint64_t one = 1;
                if (write(capture.wake, &one, sizeof one) < 0) {
                    // Already signalled and not yet read: the reader wakes anyway.
                }
            }
        }
        if (ready[0].revents & POLLIN) {
            if (!Serve(capture)) return;
        } else if (ready[0].revents & (POLLHUP | POLLERR)) {
            return;
        }
        PublishDrops(capture);
    }
}

}  // namespace

int main() {
    clearenv();
    KeepOnlyTheSocket();
    if (!CheckCaller()) return 1;
    Run();
    return 0;
}
