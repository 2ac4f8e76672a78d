#pragma once
// Inside the web server: what its request handlers share. Only WebServer.cpp and
// WebRoutes.cpp include this (it brings in cpp-httplib).

#include <httplib.h>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "web/SnapshotBoard.h"
#include "web/WebLogins.h"
#include "web/WebServer.h"

namespace ombrix {

struct WebServer::State {
    WebServerOptions options;
    SnapshotBoard& board;
    std::unique_ptr<httplib::Server> server;
    std::optional<LoginTable> logins;
    LoginThrottle throttle;
    std::atomic<std::size_t> streams{0};
    // The latest step's event text per language, made once for every stream.
    std::mutex eventMutex;
    std::shared_ptr<const WebSnapshot> eventSnapshot;
    std::map<std::string, std::shared_ptr<const std::string>> events;
    std::thread listener;
    int port = 0;
    bool tls = false;

    State(const WebServerOptions& o, SnapshotBoard& b) : options(o), board(b) {}
};

// The routes of the page, the API and the metrics.
void AddRoutes(WebServer::State& state);
// /api/history/TABLE (HistoryRoutes.cpp).
void AddHistoryRoutes(WebServer::State& state);

// A JSON error answer: {"error": text}.
void JsonError(httplib::Response& res, int status, const std::string& text);

}  // namespace ombrix
