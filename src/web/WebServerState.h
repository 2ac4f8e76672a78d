#pragma once
// Inside the web server: what its request handlers share. Only WebServer.cpp and
// WebRoutes.cpp include this (it brings in cpp-httplib).

#include <httplib.h>

#include <atomic>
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
    std::thread listener;
    int port = 0;
    bool tls = false;

    State(const WebServerOptions& o, SnapshotBoard& b) : options(o), board(b) {}
};

// The routes of the page, the API and the metrics.
void AddRoutes(WebServer::State& state);

// A JSON error answer: {"error": text}.
void JsonError(httplib::Response& res, int status, const std::string& text);

}  // namespace ombrix
