// Starting the capture helper and talking to it.

#include "platform/CaptureHelperClient.h"

#include <linux/capability.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/ProgramFiles.h"

namespace ombrix::platform {
namespace {

// Function-local, so that a choice made during another file's static initialisation holds.
struct ChosenPath {
    std::mutex mutex;
    std::string path;  // GUARDED_BY(mutex): set by UseCaptureHelper
};
ChosenPath& Chosen() {
    static ChosenPath chosen;
    return chosen;
}

}  // namespace

bool CanCaptureDirectly() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // capget with pid 0 asks about this process; if the call itself fails, running as root is
    // taken as the answer.
    if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
    // Word CAP_NET_RAW / 32 and bit CAP_NET_RAW % 32 of the effective set: CAP_NET_RAW is 13, so
    // word 0, bit 13.
    return (data[CAP_NET_RAW / 32].effective & (1u << (CAP_NET_RAW % 32))) != 0;
}

void UseCaptureHelper(std::string path) {
    // The lock pairs with the one in CaptureHelperPath, so a choice made on one thread is seen on
    // another.
    const std::lock_guard lock(Chosen().mutex);
    Chosen().path = std::move(path);
}

std::string CaptureHelperPath() {
    {
        const std::lock_guard lock(Chosen().mutex);
        // A path set by UseCaptureHelper wins outright. The lock is released before the file
        // system search below.
        if (!Chosen().path.empty()) return Chosen().path;
    }
    const std::string name = helper::kHelperProgramName;
    const std::string dir = ProgramDirectory();
    std::vector<std::string> candidates;
    // Without a known program directory, only the fixed system location is tried.
    if (!dir.empty()) {
        candidates = {dir + "/" + name, dir + "/ombrixview/" + name, dir + "/../libexec/ombrixview/" + name};
    }
    candidates.push_back("/usr/libexec/ombrixview/" + name);
    for (const std::string& candidate : candidates) {
        // Only existence is tested here; Start checks executability separately, so a file that is
        // present but not runnable still counts as found.
        if (access(candidate.c_str(), F_OK) == 0) return candidate;
    }
    return {};
}

std::unique_ptr<CaptureHelperConnection> CaptureHelperConnection::Start(const std::string& adapter,
                                                                        Problem* error) {
    const std::string path = CaptureHelperPath();
    // Not ours to run (mode 0754, group ombrixview): the same advice as a refused capture.
    if (path.empty() || access(path.c_str(), X_OK) != 0) {
        *error = PrivilegeProblem(adapter);
        return nullptr;
    }
    int ends[2];
    // SEQPACKET keeps each request and reply as one message. CLOEXEC keeps both ends out of any
    // other child this process spawns.
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        *error = Problem::Sentence(std::string("cannot reach the capture helper: ") + std::strerror(errno));
        return nullptr;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 in the child puts its end on standard input without the close-on-exec flag, so it
    // survives the exec.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    // An empty environment: the helper reads none, and keeps nothing of this process's.
    char* argv[] = {const_cast<char*>(helper::kHelperProgramName), nullptr};
    char* envp[] = {nullptr};
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's end, so the helper exiting shows up as a hang-up on ends[0].
    close(ends[1]);
    if (failed != 0) {
        close(ends[0]);
        *error = Problem::Sentence("cannot start the capture helper " + path + ": " + std::strerror(failed));
        return nullptr;
    }
    return std::unique_ptr<CaptureHelperConnection>(new CaptureHelperConnection(ends[0], pid));
}

CaptureHelperConnection::~CaptureHelperConnection() {
    close(socket_);  // the helper ends when its socket closes
    // Closing first lets the helper end; waitpid then reaps it, retrying if a signal interrupts.
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool CaptureHelperConnection::Ask(const helper::HelperRequest& request, const void* extra, uint32_t extraBytes,
                                  helper::HelperReply* reply, int* fds, int maxFds) {
    // One request and its reply run under the lock, so concurrent callers never read each other's
    // replies.
    const std::lock_guard lock(mutex_);
    iovec parts[2] = {{const_cast<helper::HelperRequest*>(&request), sizeof request},
                      {const_cast<void*>(extra), extraBytes}};
    msghdr out{};
    out.msg_iov = parts;
    out.msg_iovlen = extraBytes > 0 ? 2 : 1;
    // A helper that refused has already answered and gone: its reply still waits to be read.
    sendmsg(socket_, &out, MSG_NOSIGNAL);

    iovec in{reply, sizeof *reply};
    // There is room for at most four descriptors in one reply.
    alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))] = {};
    msghdr back{};
    back.msg_iov = &in;
    back.msg_iovlen = 1;
    back.msg_control = control;
    back.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(socket_, &back, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    int received = 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&back); c; c = CMSG_NXTHDR(&back, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        // Descriptors are counted from the header length; for example, one descriptor gives
        // CMSG_LEN(4) - CMSG_LEN(0) = 4 bytes, which is 1.
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            // Descriptors beyond maxFds are closed so none leak; with maxFds 0, fds is never
            // touched.
            if (received < maxFds) {
                fds[received++] = fd;
            } else {
                close(fd);
            }
        }
    }
    // The message is forced to end in a NUL whatever the helper sent.
    reply->message[sizeof reply->message - 1] = '\0';
    // A short read or end of stream (0) gives false, but any descriptors received are already in
    // fds, so callers close them.
    return got == static_cast<ssize_t>(sizeof *reply);
}

int HelperIcmpSocket(int family) {
    Problem ignored;
    // There is no adapter to name, and a failure is reported only as -1.
    const auto connection = CaptureHelperConnection::Start({}, &ignored);
    if (!connection) return -1;
    helper::HelperRequest request;
    request.op = helper::Op::IcmpSocket;
    request.argument = static_cast<uint32_t>(family);
    helper::HelperReply reply;
    int fd = -1;
    if (!connection->Ask(request, nullptr, 0, &reply, &fd, 1) || reply.error != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

}  // namespace ombrix::platform
