/*
 * Runs a loopback TCP listener whose own thread pairs each accepted client with a new connection
 * to the target unix socket and copies bytes between the two. Each round of the loop rebuilds a
 * poll set from pairs_ and forwards only while stalled_ is false, so Stall and Resume take effect
 * within one 20 ms poll. On client-to-server data, Forward checks the loseAfter_ texts under
 * mutex_; a match closes the client side and parks the server descriptor in lingering_ until the
 * destructor. pairs_ is used only by the loop thread, and by the destructor after the join.
 */
#include "StallingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace ombrix::testing {
namespace {

// send may take fewer bytes than asked, so the loop resends the rest. MSG_NOSIGNAL turns a write
// to a closed peer into an error return instead of SIGPIPE. A zero or negative count ends with
// false.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Returns a connected descriptor, or -1 when connect fails. strncpy leaves the last byte of the
// zeroed sun_path untouched, so the path stays terminated, and a longer path is cut short.
int ConnectUnix(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// The zeroed sin_port asks the kernel for a free port, which getsockname reads back into port_.
// The thread starts last, because Loop uses listener_.
StallingProxy::StallingProxy(std::string target) : target_(std::move(target)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("the proxy cannot listen on the loopback interface");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Loop(); });
}

// ending_ is only tested between polls, so it must be set before the join. Descriptors are closed
// after the join, once the loop thread can no longer use them.
StallingProxy::~StallingProxy() {
    ending_ = true;
    thread_.join();
    for (const Pair& p : pairs_) {
        close(p.client);
        close(p.server);
    }
    for (int fd : lingering_) close(fd);
    close(listener_);
}

// Replaces any earlier list. The first connection that matches in Forward clears it, so each call
// arms at most one loss.
void StallingProxy::LoseAnswerTo(std::vector<std::string> texts) {
    std::lock_guard lock(mutex_);
    loseAfter_ = std::move(texts);
}

// A short poll, so that the commands (atomics) take effect within its period.
void StallingProxy::Loop() {
    // stalled_ is read once per round, so the poll mask and the forwarding choice below agree.
    // While stalled, the pair descriptors are polled with no events, and the listener still
    // accepts.
    while (!ending_) {
        const bool stalled = stalled_;
        std::vector<pollfd> fds{{listener_, POLLIN, 0}};
        for (const Pair& p : pairs_) {
            fds.push_back({p.client, static_cast<short>(stalled ? 0 : POLLIN), 0});
            fds.push_back({p.server, static_cast<short>(stalled ? 0 : POLLIN), 0});
        }
        // A time-out or failed poll skips the round. The 20 ms bound is what lets ending_ and
        // stalled_ be noticed.
        if (poll(fds.data(), fds.size(), 20) <= 0) continue;
        std::vector<Pair> kept;
        // Pair i uses fds[1 + 2*i] for the client and fds[2 + 2*i] for the server. Accept runs
        // only after this pass, so new pairs never shift those indexes. Any revents bit, hangup
        // included, leads to a recv, and a zero or failed recv closes the pair.
        for (size_t i = 0; i < pairs_.size(); ++i) {
            Pair& p = pairs_[i];
            bool open = true;
            if (!stalled && fds[1 + 2 * i].revents) open = Forward(p, true);
            if (open && !stalled && fds[2 + 2 * i].revents) open = Forward(p, false);
            if (open) {
                kept.push_back(p);
            } else {
                // The checks matter because a pair lost through Forward has server set to -1; that
                // descriptor now belongs to lingering_.
                if (p.client >= 0) close(p.client);
                if (p.server >= 0) close(p.server);
            }
        }
        pairs_ = std::move(kept);
        if (fds[0].revents & POLLIN) Accept();
    }
}

void StallingProxy::Accept() {
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) return;
    const int server = ConnectUnix(target_);
    if (server < 0) {
        close(client);
        return;
    }
    pairs_.push_back({client, server});
}

// Reads once, up to 64 KiB, and writes all of it on. For client data it then checks whether this
// one chunk holds every text. Example: with texts {"A","B"}, a chunk holding only A is forwarded
// and the pair kept. A chunk holding both is forwarded, then the list is cleared, lost_ goes up
// and false is returned. Texts split across two recv calls do not match.
bool StallingProxy::Forward(Pair& pair, bool fromClient) {
    char buffer[65536];
    const ssize_t n = recv(fromClient ? pair.client : pair.server, buffer, sizeof buffer, 0);
    if (n <= 0 || !WriteAll(fromClient ? pair.server : pair.client, buffer, static_cast<size_t>(n))) return false;
    if (!fromClient) return true;
    std::lock_guard lock(mutex_);
    const std::string_view data(buffer, static_cast<size_t>(n));
    if (loseAfter_.empty()) return true;
    for (const std::string& text : loseAfter_) {
        if (data.find(text) == std::string_view::npos) return true;
    }
    loseAfter_.clear();
    ++lost_;
    // The server side is parked, not closed, so the server still sees an open connection.
    // Returning false then closes only the client.
    lingering_.push_back(pair.server);
    pair.server = -1;
    return false;
}

}  // namespace ombrix::testing
