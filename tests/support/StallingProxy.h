#pragma once
// StallingProxy: a TCP proxy on the loopback interface for tests, in front of a server's
// unix socket. It forwards every connection both ways until told to misbehave:
//  - Stall: nothing is forwarded any more, either way, while every connection stays open
//    (a server that stops answering without going away); Resume forwards again;
//  - LoseAnswerTo(texts): the next data from a client that holds every one of `texts` is
//    forwarded to the server, and the client's connection is closed at once, before any
//    answer reaches it (the server's side stays open until the proxy ends, so the server
//    finishes the work).
//
// Thread: a thread of its own forwards; the commands may come from any thread.
// Ownership: owns its sockets and its thread; the destructor closes and joins them.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ombrix::testing {

class StallingProxy {
public:
    // Listens on 127.0.0.1 at a free port and forwards to the unix socket `target`.
    explicit StallingProxy(std::string target);
    ~StallingProxy();
    StallingProxy(const StallingProxy&) = delete;
    StallingProxy& operator=(const StallingProxy&) = delete;

    int Port() const { return port_; }
    void Stall() { stalled_ = true; }
    void Resume() { stalled_ = false; }
    void LoseAnswerTo(std::vector<std::string> texts);
    // The client connections whose answer was lost so far.
    int LostAnswers() const { return lost_; }

private:
    struct Pair {
        int client = -1;
        int server = -1;
    };
    void Loop();
    void Accept();
    // Forwards what `from` holds to `to`; false when the pair is to close.
    bool Forward(Pair& pair, bool fromClient);

    std::string target_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> ending_{false};
    std::atomic<int> lost_{0};
    std::mutex mutex_;
    std::vector<std::string> loseAfter_;  // guarded by mutex_
    std::vector<Pair> pairs_;
    std::vector<int> lingering_;  // server sides of connections whose client was cut
    std::thread thread_;
};

}  // namespace ombrix::testing
