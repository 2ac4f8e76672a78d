// The server's routes: the built-in page files, the JSON API, the event stream and the
// metrics. Every handler reads one snapshot pointer and never throws for bad input: a bad
// parameter is a 400 with a JSON error.

#include <charconv>
#include <sstream>

#include "common/Ipv4.h"
#include "export/CsvWriter.h"
#include "web/ApiJson.h"
#include "web/Metrics.h"
#include "web/PageFiles.h"
#include "web/WebServerState.h"

namespace ombrix {

namespace {

// Both the default and the largest accepted `limit` of /api/hosts, and the cap on host rows in
// each event.
constexpr std::size_t kMaxHostsPerAnswer = 100000;
constexpr std::size_t kMaxParameters = 8;

// Only the parameters in `allowed` (each at most once); else a 400 is made and false.
bool OnlyParameters(const httplib::Request& req, httplib::Response& res, std::initializer_list<std::string_view> allowed) {
    if (req.params.size() > kMaxParameters) {
        JsonError(res, 400, "too many parameters");
        return false;
    }
    for (const auto& [name, value] : req.params) {
        if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
            JsonError(res, 400, "unknown parameter \"" + name.substr(0, 64) + "\"");
            return false;
        }
        // req.params holds every occurrence, so a name given twice counts 2 here; with an empty
        // `allowed` list any parameter at all is refused.
        if (req.params.count(name) > 1) {
            JsonError(res, 400, "parameter \"" + name + "\" is given twice");
            return false;
        }
    }
    return true;
}

// The number of `name`, `fallback` when absent; nullopt after a 400 when it is not a
// whole number from `low` to `high`.
std::optional<std::size_t> CountParameter(const httplib::Request& req, httplib::Response& res, const char* name,
                                          std::size_t fallback, std::size_t low, std::size_t high) {
    if (!req.has_param(name)) return fallback;
    const std::string text = req.get_param_value(name);
    std::size_t value = 0;
    // from_chars takes no sign or spaces and must consume the whole text: "10x" and "" are
    // refused, and with limits 1 to 100000 "0" gives a 400 too.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        JsonError(res, 400, std::string("\"") + name + "\" must be a whole number from " + std::to_string(low) +
                                " to " + std::to_string(high));
        return std::nullopt;
    }
    return value;
}

std::string Language(const WebServer::State& state, const httplib::Request& req) {
    return ChooseWebLanguage(req.get_header_value("Accept-Language"), state.options.defaultLanguage);
}

void ServeFile(const httplib::Request& req, httplib::Response& res) {
    // The route's pattern admits "/" only as the bare root, which serves the index page; files
    // come from the built-in table, never from disk.
    const std::string path = req.path == "/" ? "/index.html" : req.path;
    const PageFile* file = FindPageFile(path);
    if (!file) {
        JsonError(res, 404, "no such page");
        return;
    }
    res.set_content(std::string(file->body), std::string(file->type).c_str());
}

void ServeHost(WebServer::State& state, const httplib::Request& req, httplib::Response& res) {
    if (!OnlyParameters(req, res, {})) return;
    // The route's capture, up to 64 characters without a slash; only dotted IPv4 is accepted here.
    const std::string text = req.matches[1];
    const auto address = ipv4::ParseDotted(text);
    if (!address) {
        JsonError(res, 400, "not an IPv4 address");
        return;
    }
    // One Latest call, so the host and the snapshot it is rendered with come from the same step.
    const auto snapshot = state.board.Latest();
    const WebHost* host = snapshot->Find(*address);
    if (!host) {
        JsonError(res, 404, "no such host in the host list");
        return;
    }
    res.set_content(HostJson(*snapshot, *host, state.board.Speeds(*address)), "application/json");
}

// One event of the stream: the run state and the host list of a step. Made once per step
// and language, however many streams send it.
std::shared_ptr<const std::string> StepEvent(WebServer::State& state, const std::shared_ptr<const WebSnapshot>& s,
                                             const std::string& language) {
    std::lock_guard lock(state.eventMutex);
    // A new snapshot pointer discards the previous step's events, so the cache holds at most one
    // event per language, all for the current step.
    if (state.eventSnapshot != s) {
        state.eventSnapshot = s;
        state.events.clear();
    }
    // The map entry is created empty on first use and filled once under the lock; the caller gets
    // its own copy of the shared pointer.
    std::shared_ptr<const std::string>& event = state.events[language];
    if (!event) {
        event = std::make_shared<const std::string>("event: step\nid: " + std::to_string(s->step) +
                                                    "\ndata: {\"run\":" + RunJson(*s, language) + ",\"hosts\":" +
                                                    HostsJson(*s, kMaxHostsPerAnswer) + "}\n\n");
    }
    return event;
}

void ServeEvents(WebServer::State& state, const httplib::Request& req, httplib::Response& res) {
    if (!OnlyParameters(req, res, {})) return;
    // fetch_add returns the count before this stream: with maxStreams 50, the 51st sees 50, is
    // refused, and gives its slot back.
    if (state.streams.fetch_add(1) >= state.options.maxStreams) {
        --state.streams;
        res.set_header("Retry-After", "10");
        JsonError(res, 503, "too many open event streams");
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + state.options.streamLifetime;
    // The provider is called repeatedly and must carry the last sent step between calls, so that
    // value lives behind a shared pointer the lambda copies.
    auto seen = std::make_shared<uint64_t>(0);
    // Asks a buffering reverse proxy in front to pass each chunk on at once.
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream",
        [&state, seen, deadline, language = Language(state, req)](std::size_t, httplib::DataSink& sink) {
            const auto snapshot = state.board.WaitNewer(*seen, state.options.keepAliveEvery);
            // Finishing the sink and returning true ends the response cleanly on shutdown or once
            // the stream's lifetime is over.
            if (state.board.Closed() || std::chrono::steady_clock::now() > deadline) {
                sink.done();
                return true;
            }
            // A line starting with a colon is a comment that event-stream clients ignore; it keeps
            // the connection from idling out when no new step came.
            static const auto idle = std::make_shared<const std::string>(": idle\n\n");
            std::shared_ptr<const std::string> event = idle;
            // A snapshot with step 0 is never sent, and a repeated step only produces the idle
            // comment.
            if (snapshot->step != *seen && snapshot->step != 0) {
                *seen = snapshot->step;
                event = StepEvent(state, snapshot, language);
            }
            // A false write, as when the client has gone, stops the provider; the releaser below
            // then frees the stream's slot.
            return sink.write(event->data(), event->size());
        },
        [&state](bool) { --state.streams; });
}

// The host list as the page shows it, through the export's CSV writer (its guard against
// formula cells included: every cell may come from traffic).
void ServeHostsCsv(WebServer::State& state, const httplib::Request& req, httplib::Response& res) {
    if (!OnlyParameters(req, res, {})) return;
    const std::vector<std::vector<std::string>> table = HostListTable(*state.board.Latest());
    std::ostringstream out;
    CsvWriter csv(out);
    csv.WriteHeader(table.front());
    for (std::size_t i = 1; i < table.size(); ++i) {
        ExportRow row;
        for (const std::string& cell : table[i]) row.push_back(ExportCell::FromTraffic(cell));
        csv.WriteRow(row);
    }
    res.set_header("Content-Disposition", "attachment; filename=\"hosts.csv\"");
    res.set_content(out.str(), "text/csv; charset=utf-8");
}

void AddApiRoutes(WebServer::State& state) {
    httplib::Server& s = *state.server;
    s.Get("/api/run", [&state](const httplib::Request& req, httplib::Response& res) {
        if (!OnlyParameters(req, res, {})) return;
        res.set_content(RunJson(*state.board.Latest(), Language(state, req)), "application/json");
    });
    s.Get("/api/hosts", [&state](const httplib::Request& req, httplib::Response& res) {
        if (!OnlyParameters(req, res, {"limit"})) return;
        // An absent limit means kMaxHostsPerAnswer; a value outside 1 to that bound answers 400.
        const auto limit = CountParameter(req, res, "limit", kMaxHostsPerAnswer, 1, kMaxHostsPerAnswer);
        if (!limit) return;
        res.set_content(HostsJson(*state.board.Latest(), *limit), "application/json");
    });
    s.Get("/api/hosts.csv", [&state](const httplib::Request& req, httplib::Response& res) {
        ServeHostsCsv(state, req, res);
    });
    // The regex admits up to 64 characters without a slash, so a path like /api/hosts/a/b matches
    // no route here.
    s.Get(R"(/api/hosts/([^/]{1,64}))", [&state](const httplib::Request& req, httplib::Response& res) {
        ServeHost(state, req, res);
    });
    s.Get("/api/events", [&state](const httplib::Request& req, httplib::Response& res) {
        ServeEvents(state, req, res);
    });
    s.Get("/metrics", [&state](const httplib::Request& req, httplib::Response& res) {
        if (!OnlyParameters(req, res, {})) return;
        // The content type names the metrics text exposition format, version 0.0.4.
        res.set_content(MetricsText(*state.board.Latest(), state.options.metricsHosts),
                        "text/plain; version=0.0.4; charset=utf-8");
    });
}

}  // namespace

void AddRoutes(WebServer::State& state) {
    AddApiRoutes(state);
    AddHistoryRoutes(state);
    // The page-file route comes last: its pattern also matches paths such as /metrics, and the
    // server tries routes in the order they were added.
    state.server->Get(R"(/[A-Za-z0-9._-]{0,64})", [](const httplib::Request& req, httplib::Response& res) {
        ServeFile(req, res);
    });
}

}  // namespace ombrix
