/*
 * Renders a snapshot as Prometheus text in this order: per-host byte counters for the busiest
 * recently active hosts, with the rest folded into one "other" host; a host_info series per shown
 * host; byte counters per service category; and unlabelled run totals. Header writes every
 * metric's HELP and TYPE lines before its samples, and every host label value goes through
 * MetricsLabel. The kSeries table drives both printing a host's eight counters and summing the
 * hidden hosts, so "other" gets the same eight series.
 */
#include "web/Metrics.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "capture/Utf8Text.h"

namespace ombrix {

std::string MetricsLabel(std::string_view raw) {
    // Only backslash, double quote and line feed are escaped, the characters the exposition format
    // requires escaping inside a quoted label value; a quote becomes backslash-quote.
    const std::string text = ValidUtf8(raw, raw.size() * 3);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

namespace {

// The eight counters of a host with their labels, in one order for hosts and "other".
struct Series {
    const char* direction;
    const char* scope;
    const char* protocol;
    // A pointer to one WebHost counter, so one loop can read or add any of the eight through
    // h.*field.
    uint64_t WebHost::*field;
};
constexpr std::array<Series, 8> kSeries = {{
    {"up", "local", "tcp", &WebHost::localTcpUp},
    {"down", "local", "tcp", &WebHost::localTcpDown},
    {"up", "local", "udp", &WebHost::localUdpUp},
    {"down", "local", "udp", &WebHost::localUdpDown},
    {"up", "internet", "tcp", &WebHost::internetTcpUp},
    {"down", "internet", "tcp", &WebHost::internetTcpDown},
    {"up", "internet", "udp", &WebHost::internetUdpUp},
    {"down", "internet", "udp", &WebHost::internetUdpDown},
}};

// Index i names categoryDown[i] and categoryUp[i] of the snapshot.
constexpr const char* kCategoryNames[6] = {"web", "mail", "news", "fileshare", "udp", "other"};

// A sample value in plain decimal notation, to the microsecond.
std::string Decimal(double value) {
    char text[48];
    // Six fixed decimals keep the value in plain notation, never exponent form.
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ombrixview_";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ombrixview_";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Plain(std::string& out, const char* name, const char* type, const char* help, const std::string& value) {
    Header(out, name, type, help);
    out += "ombrixview_";
    out += name;
    out += ' ';
    out += value;
    out += '\n';
}

// Eight samples per host, one per kSeries entry. The address must already be escaped: callers pass
// MetricsLabel's result or the literal "other".
void HostSeries(std::string& out, const std::string& address, const WebHost& h) {
    for (const Series& s : kSeries) {
        out += "ombrixview_host_bytes_total{address=\"" + address + "\",direction=\"" + s.direction +
               "\",scope=\"" + s.scope + "\",protocol=\"" + s.protocol + "\"} " + std::to_string(h.*s.field) + "\n";
    }
}

// The hosts shown one by one (most bytes first, at most `maxHosts`) and the sum of the rest.
std::vector<const WebHost*> ShownHosts(const WebSnapshot& s, std::size_t maxHosts, WebHost& other, bool& anyOther) {
    std::vector<const WebHost*> active;
    for (const WebHost& h : s.hosts) {
        // A host counts as active if its bytes last changed less than kMetricsIdleSeconds (an
        // hour) before the snapshot. Idle hosts are neither shown nor added to "other".
        if (s.unixTime - h.lastActive < kMetricsIdleSeconds) active.push_back(&h);
    }
    const std::size_t shown = std::min(maxHosts, active.size());
    // Only the first shown places are sorted: by total bytes, descending, with the numeric address
    // as tie-break, so equal hosts keep one order from scrape to scrape. For example, 5 active
    // hosts and maxHosts 3 show the top three and sum the other two.
    std::partial_sort(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(shown), active.end(),
                      [](const WebHost* a, const WebHost* b) {
                          const uint64_t x = a->TotalBytes(), y = b->TotalBytes();
                          return x != y ? x > y : a->address < b->address;
                      });
    // With maxHosts 0, every active host lands in "other".
    anyOther = active.size() > shown;
    for (std::size_t i = shown; i < active.size(); ++i) {
        for (const Series& series : kSeries) other.*series.field += active[i]->*series.field;
    }
    active.resize(shown);
    return active;
}

void HostMetrics(std::string& out, const WebSnapshot& s, std::size_t maxHosts) {
    WebHost other;
    bool anyOther = false;
    const std::vector<const WebHost*> shown = ShownHosts(s, maxHosts, other, anyOther);
    Header(out, "host_bytes_total", "counter", "Bytes of a monitored host since the run began.");
    for (const WebHost* h : shown) HostSeries(out, MetricsLabel(h->text), *h);
    if (anyOther) HostSeries(out, "other", other);
    Header(out, "host_info", "gauge", "A monitored host's alias.");
    // host_info has no "other" entry; only shown hosts get an alias line.
    for (const WebHost* h : shown) {
        out += "ombrixview_host_info{address=\"" + MetricsLabel(h->text) + "\",alias=\"" + MetricsLabel(h->alias) +
               "\"} 1\n";
    }
}

void CategoryMetrics(std::string& out, const WebSnapshot& s) {
    Header(out, "category_bytes_total", "counter", "Internet bytes of the network per service category.");
    // Twelve samples: each of the six categories in both directions.
    for (size_t i = 0; i < 6; ++i) {
        out += std::string("ombrixview_category_bytes_total{category=\"") + kCategoryNames[i] +
               "\",direction=\"down\"} " + std::to_string(s.categoryDown[i]) + "\n";
        out += std::string("ombrixview_category_bytes_total{category=\"") + kCategoryNames[i] +
               "\",direction=\"up\"} " + std::to_string(s.categoryUp[i]) + "\n";
    }
}

}  // namespace

std::string MetricsText(const WebSnapshot& s, std::size_t maxHosts) {
    std::string out;
    // A guess at the output size, about 900 bytes per host, to limit reallocations.
    out.reserve(256 + s.hosts.size() * 900);
    HostMetrics(out, s, maxHosts);
    CategoryMetrics(out, s);
    uint64_t bytes = 0;
    // This total sums every host of the snapshot, idle ones included, so it can exceed the sum of
    // the host_bytes_total series.
    for (const WebHost& h : s.hosts) bytes += h.TotalBytes();
    Plain(out, "bytes_total", "counter", "Bytes counted for the monitored hosts since the run began.",
          std::to_string(bytes));
    Plain(out, "frames_total", "counter", "Frames the analyzer has seen since the run began, counted or not.",
          std::to_string(s.frames));
    Plain(out, "dropped_frames_total", "counter", "Frames dropped before they could be counted.",
          std::to_string(s.droppedFrames));
    Plain(out, "suspect_frames_total", "counter", "Frames that claimed more bytes than they carried.",
          std::to_string(s.suspectFrames));
    Plain(out, "steps_total", "counter", "Statistics steps of the run.", std::to_string(s.step));
    // Gauges carry the current value only, while the counters here count from the run's start.
    Plain(out, "step_duration_seconds", "gauge", "How long the last statistics step took, writes included.",
          Decimal(s.stepSeconds));
    Plain(out, "store_waiting_steps", "gauge", "Steps whose rows wait for the store to come back.",
          std::to_string(s.store.waitingSteps));
    Plain(out, "store_dropped_steps_total", "counter", "Steps whose rows were dropped during a store outage.",
          std::to_string(s.store.droppedSteps));
    Plain(out, "paths_left_out_total", "counter", "Traffic paths left out of the steps' rows.",
          std::to_string(s.pathsLeftOutTotal));
    Plain(out, "visits_left_out_total", "counter", "Visit rows left out of the visit steps' rows.",
          std::to_string(s.visitsLeftOutTotal));
    return out;
}

}  // namespace ombrix
