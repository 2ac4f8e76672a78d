#pragma once
// The program's side of the capture helper (ombrixview-capture, which alone holds
// cap_net_raw; protocol in platform/HelperProtocol.h). A process that cannot capture
// itself starts one helper per capture, and one per ICMP socket it needs.
//
// The helper is looked for only beside the program, in ombrixview/ beside it (the desktop
// program in /usr/libexec), in ../libexec/ombrixview (/usr/bin/ombrixview) and in
// /usr/libexec/ombrixview; nothing in the environment chooses it.

#include <memory>
#include <mutex>
#include <string>

#include "common/Problem.h"
#include "platform/CaptureSource.h"
#include "platform/HelperProtocol.h"

namespace ombrix::platform {

// True when this process may open packet sockets itself: CAP_NET_RAW in its effective set
// (root has it).
bool CanCaptureDirectly();

// The helper that would be started; empty when none is there. UseCaptureHelper replaces
// the search (tests, which run from their own folder); call it before any helper starts.
std::string CaptureHelperPath();
void UseCaptureHelper(std::string path);

// One running helper: the socket to it and its process, ended (socket closed, process
// reaped) by the destructor. Requests may come from any thread; they are serialised.
class CaptureHelperConnection {
public:
    // Null, with the reason in *error, when there is no helper this process may start;
    // `adapter` names the interface in the message. A helper that refuses this caller
    // says so in its first reply.
    static std::unique_ptr<CaptureHelperConnection> Start(const std::string& adapter, Problem* error);
    ~CaptureHelperConnection();
    CaptureHelperConnection(const CaptureHelperConnection&) = delete;
    CaptureHelperConnection& operator=(const CaptureHelperConnection&) = delete;

    // Sends `request` (and `extraBytes` bytes after it) and waits for the reply; up to
    // `maxFds` descriptors that came with it land in fds[] (the caller owns them), the
    // rest are closed. False when the helper is gone or the reply is no reply.
    bool Ask(const helper::HelperRequest& request, const void* extra, uint32_t extraBytes,
             helper::HelperReply* reply, int* fds, int maxFds);
    // The socket, for watching the helper end (it hangs up).
    int Socket() const { return socket_; }

private:
    CaptureHelperConnection(int socket, int pid) : socket_(socket), pid_(pid) {}
    std::mutex mutex_;
    int socket_;
    int pid_;
};

// A live capture on `name` through the helper. `mac` is the interface's address when
// `hasMac`. Null with the reason in *error.
std::unique_ptr<CaptureSource> OpenHelperCapture(const std::string& name, const uint8_t mac[6], bool hasMac,
                                                 Problem* error);

// A raw ICMP socket (family 4 or 6) from the helper; -1 when there is no helper or it
// refuses. The caller owns the descriptor.
int HelperIcmpSocket(int family);

}  // namespace ombrix::platform
