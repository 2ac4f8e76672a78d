/*
 * A test TCP server on a kernel-chosen loopback port, whose one thread accepts connections one
 * after another. For each connection it collects bytes until a CR LF appears, recv ends or stop_
 * is set, and records that text under mutex_ for requests(). It then either writes answer_ in full
 * and closes, or in stall mode holds the connection until the destructor sets stop_. If bind,
 * listen or getsockname fails, the constructor returns with port() at 0 and no thread, and the
 * destructor's joinable check then skips the join.
 */
#pragma once
// A TCP server on 127.0.0.1 with a port of its own, for one client at a time: it reads the
// request line (up to CR LF) and keeps it, sends the scripted answer and closes, or, when
// told to stall, holds the connection without answering until it is destroyed.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrix::testing {

class LoopbackServer {
public:
    explicit LoopbackServer(std::string answer, bool stall = false)
        : answer_(std::move(answer)), stall_(stall) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return;
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        ::close(listener_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }
    std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Polls in 20 ms steps so stop_ is noticed. It returns true on any event, hangup or error
    // included, so the recv that follows can return zero or less.
    bool WaitReadable(int fd) {
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }
    void Serve() {
        while (WaitReadable(listener_)) {
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char buffer[256];
            // A request read in several pieces is kept whole. Bytes after the CR LF in the same
            // chunk are kept too.
            while (request.find("\r\n") == std::string::npos && WaitReadable(client)) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0) break;
                request.append(buffer, static_cast<size_t>(got));
            }
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            // In stall mode the thread stays here, so later clients wait in the listen backlog of
            // 4 until destruction.
            if (stall_) {
                while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            } else {
                // send may take less than the rest, so it resends from sent. MSG_NOSIGNAL keeps a
                // closed peer from raising SIGPIPE.
                size_t sent = 0;
                while (sent < answer_.size()) {
                    const ssize_t n =
                        ::send(client, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    sent += static_cast<size_t>(n);
                }
            }
            ::close(client);
        }
    }

    std::string answer_;
    bool stall_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace ombrix::testing
