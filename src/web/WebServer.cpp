#include "web/WebServer.h"

#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "web/JsonText.h"
#include "web/WebServerState.h"

namespace ombrix {

namespace {

// The server's threads yield to the capture and the step: SCHED_BATCH, so that a crowd of
// clients woken by a step never preempts the program's own threads, at nice 19, so that
// fifty of them weigh less than one thread of normal priority. Unlike SCHED_IDLE they still
// get their share on a machine kept busy by other work, so the page stays usable.
void LowerThisThreadsPriority() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

// Set on the listening thread while it answers a connection that found every worker busy
// and the queue full: that connection gets a 503 at once and is closed.
thread_local bool t_overloaded = false;

// A pool of `workers` threads with at most `maxQueued` connections waiting. Beyond that the
// listening thread answers the connection itself with a refusal, which also stops it from
// accepting more for that moment: the kernel's backlog holds or refuses the rest.
class BoundedPool final : public httplib::TaskQueue {
public:
    BoundedPool(std::size_t workers, std::size_t maxQueued)
        : pool_(workers), limit_(workers + maxQueued) {}

    void enqueue(std::function<void()> fn) override {
        if (pending_.load() >= limit_) {
            t_overloaded = true;
            fn();
            t_overloaded = false;
            return;
        }
        ++pending_;
        pool_.enqueue([this, fn = std::move(fn)] {
            LowerThisThreadsPriority();
            fn();
            --pending_;
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::size_t limit_;
    std::atomic<std::size_t> pending_{0};
};

std::optional<std::string> DecodeBase64(const std::string& text) {
    if (text.empty() || text.size() > 1024 || text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int size = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (size < 0) return std::nullopt;
    std::size_t length = static_cast<std::size_t>(size);
    // EVP_DecodeBlock counts the padding as zero bytes.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '=' && length > 0; --i) --length;
    out.resize(length);
    return out;
}

// HTTP Basic: the name and password of the request, or nullopt.
std::optional<std::pair<std::string, std::string>> BasicCredentials(const httplib::Request& req) {
    const std::string header = req.get_header_value("Authorization");
    constexpr std::string_view kScheme = "Basic ";
    if (header.size() <= kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0) return std::nullopt;
    const auto decoded = DecodeBase64(header.substr(kScheme.size()));
    if (!decoded) return std::nullopt;
    const std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::make_pair(decoded->substr(0, colon), decoded->substr(colon + 1));
}

// Refuses what no route may see: an overloaded server's connection, a write, a request
// without a valid login. Returns Handled when the answer is made.
httplib::Server::HandlerResponse Gate(WebServer::State& state, const httplib::Request& req, httplib::Response& res) {
    if (t_overloaded) {
        res.set_header("Connection", "close");
        res.set_header("Retry-After", "5");
        JsonError(res, 503, "too many connections");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (req.method != "GET" && req.method != "HEAD") {
        res.set_header("Allow", "GET, HEAD");
        JsonError(res, 405, "the server is read-only: only GET and HEAD are answered");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (!state.logins) return httplib::Server::HandlerResponse::Unhandled;
    if (state.throttle.Blocked(req.remote_addr)) {
        res.set_header("Retry-After", "60");
        JsonError(res, 429, "too many failed logins from this address: wait a minute");
        return httplib::Server::HandlerResponse::Handled;
    }
    const auto credentials = BasicCredentials(req);
    if (credentials && state.logins->Check(credentials->first, credentials->second)) {
        state.throttle.Succeeded(req.remote_addr);
        return httplib::Server::HandlerResponse::Unhandled;
    }
    if (credentials) state.throttle.Failed(req.remote_addr);
    res.set_header("WWW-Authenticate", "Basic realm=\"ombrixview\", charset=\"UTF-8\"");
    JsonError(res, 401, "a login is needed");
    return httplib::Server::HandlerResponse::Handled;
}

void Configure(WebServer::State& state) {
    httplib::Server& s = *state.server;
    const WebServerOptions& o = state.options;
    s.new_task_queue = [&o] { return new BoundedPool(o.workers, o.maxQueued); };
    s.set_read_timeout(5, 0);
    s.set_write_timeout(5, 0);
    s.set_keep_alive_timeout(5);
    s.set_keep_alive_max_count(100);
    s.set_payload_max_length(4096);
    httplib::Headers headers{
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
         "frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
    if (state.tls) headers.emplace("Strict-Transport-Security", "max-age=31536000");
    s.set_default_headers(std::move(headers));
    s.set_pre_routing_handler([&state](const httplib::Request& req, httplib::Response& res) {
        return Gate(state, req, res);
    });
    s.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        JsonError(res, 503, "the answer could not be made");
    });
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty()) JsonError(res, res.status, res.status == 404 ? "no such page" : "bad request");
    });
}

std::unique_ptr<httplib::Server> MakeServer(const WebSecurityFiles& files, std::string& error) {
    if (files.cert.empty()) return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(files.cert.c_str(), files.key.c_str());
    if (!server->is_valid()) {
        error = "the certificate " + files.cert + " or its key " + files.key + " cannot be read (PEM files)";
        return nullptr;
    }
    return server;
}

}  // namespace

void JsonError(httplib::Response& res, int status, const std::string& text) {
    res.status = status;
    JsonText j;
    j.BeginObject().Field("error", text).EndObject();
    res.set_content(j.Take(), "application/json");
}

WebServer::WebServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

WebServer::~WebServer() {
    state_->board.Close();
    state_->server->stop();
    if (state_->listener.joinable()) state_->listener.join();
}

int WebServer::Port() const { return state_->port; }
bool WebServer::Tls() const { return state_->tls; }

std::unique_ptr<WebServer> WebServer::Start(const WebServerOptions& options, SnapshotBoard& board,
                                            std::string& error) {
    if (auto refusal = BindRefusal(options.endpoint, options.files)) {
        error = *refusal;
        return nullptr;
    }
    auto state = std::make_unique<State>(options, board);
    if (!options.files.users.empty()) {
        state->logins = LoginTable::Load(options.files.users, error);
        if (!state->logins) return nullptr;
    }
    state->server = MakeServer(options.files, error);
    if (!state->server) return nullptr;
    state->tls = !options.files.cert.empty();
    Configure(*state);
    AddRoutes(*state);
    // Port 0 (tests): any free port.
    state->port = options.endpoint.port == 0
                      ? state->server->bind_to_any_port(options.endpoint.host.c_str())
                      : (state->server->bind_to_port(options.endpoint.host.c_str(), options.endpoint.port)
                             ? options.endpoint.port
                             : -1);
    if (state->port <= 0) {
        error = "cannot listen on " + options.endpoint.host + " port " + std::to_string(options.endpoint.port);
        return nullptr;
    }
    httplib::Server* server = state->server.get();
    state->listener = std::thread([server] {
        LowerThisThreadsPriority();
        server->listen_after_bind();
    });
    return std::unique_ptr<WebServer>(new WebServer(std::move(state)));
}

std::string ChooseWebLanguage(const std::string& acceptLanguage, const std::string& fallback) {
    std::string best = fallback;
    double bestQ = 0;
    std::istringstream items(acceptLanguage.substr(0, 512));
    for (std::string item; std::getline(items, item, ',');) {
        item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
        const std::size_t semicolon = item.find(';');
        const std::string tag = item.substr(0, semicolon);
        double q = 1;
        if (semicolon != std::string::npos && item.compare(semicolon + 1, 2, "q=") == 0) {
            q = std::strtod(item.c_str() + semicolon + 3, nullptr);
        }
        const std::string primary = tag.substr(0, tag.find('-'));
        if ((primary == "ko" || primary == "en") && q > bestQ) {
            best = primary;
            bestQ = q;
        }
    }
    return best;
}

}  // namespace ombrix
