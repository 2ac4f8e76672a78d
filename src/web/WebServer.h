#pragma once
// The built-in web server: the live page, its JSON API under /api/ and the Prometheus
// metrics at /metrics, read-only, over the snapshots the UI thread publishes on a
// SnapshotBoard. It runs on threads of its own (cpp-httplib) and never touches the engine,
// so no lock is added to the capture or the step: a slow or crowded client can only wait
// for a worker of the server's own bounded pool.
//
// Thread: Start and the destructor on one thread; the rest runs on the server's threads.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "web/Metrics.h"
#include "web/WebAddress.h"

namespace ombrix {

class SnapshotBoard;

struct WebServerOptions {
    WebEndpoint endpoint;
    WebSecurityFiles files;
    std::string defaultLanguage = "en";  // "ko" or "en": when Accept-Language names neither
    std::size_t metricsHosts = kDefaultMetricsHosts;
    std::size_t workers = 64;            // threads answering requests
    std::size_t maxStreams = 48;         // open event streams (each holds a worker)
    std::size_t maxQueued = 256;         // accepted connections waiting for a worker
    std::chrono::seconds streamLifetime{600};  // then the browser reconnects
    std::chrono::milliseconds keepAliveEvery{15000};
};

class WebServer {
public:
    // Listens and serves on threads of its own; null with `error` (the address refused or
    // in use, the logins or the certificate unreadable).
    static std::unique_ptr<WebServer> Start(const WebServerOptions& options, SnapshotBoard& board,
                                            std::string& error);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    int Port() const;
    bool Tls() const;

    struct State;  // the listening server, its logins and its threads (WebServer.cpp)

private:
    explicit WebServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The language of the page for an Accept-Language header: the first of "ko" and "en" by
// preference (q values), else `fallback`.
std::string ChooseWebLanguage(const std::string& acceptLanguage, const std::string& fallback);

}  // namespace ombrix
