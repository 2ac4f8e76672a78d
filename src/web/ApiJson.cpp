/*
 * Serialises a WebSnapshot into the JSON documents of the web API, and into a plain table of rows.
 * RunJson writes the run-wide summary, HostsJson the host list, and HostJson one host with its
 * speed history. All of them stream into one JsonText builder, open and close a single top-level
 * object, and hand back its text with Take. The file-local writers share the key names and index
 * orders, so the same counters look the same in every document.
 */
#include "web/ApiJson.h"

#include "web/JsonText.h"
#include "web/SnapshotBuilder.h"

namespace ombrix {

namespace {

// Index i names categoryDown[i] and categoryUp[i]. The loop in RunJson relies on exactly these six
// entries.
constexpr const char* kCategoryNames[6] = {"web", "mail", "news", "fileshare", "udp", "other"};

void WriteStore(JsonText& j, const WebStoreState& s) {
    j.Key("store").BeginObject();
    j.Field("reachable", s.reachable);
    // "since" and "reason" appear only when the store is unreachable, so clients must treat them
    // as optional.
    if (!s.reachable) j.Field("since", s.since).Field("reason", s.reason);
    j.Field("waitingSteps", s.waitingSteps).Field("droppedSteps", s.droppedSteps);
    j.Field("droppedVisits", s.droppedVisits).Field("droppedViolations", s.droppedViolations);
    j.EndObject();
}

// Writes two nested objects into the host object that is already open: byte totals and current
// speeds.
void WriteCounters(JsonText& j, const WebHost& h) {
    j.Key("bytes").BeginObject();
    j.Field("localTcpUp", h.localTcpUp).Field("localTcpDown", h.localTcpDown);
    j.Field("localUdpUp", h.localUdpUp).Field("localUdpDown", h.localUdpDown);
    j.Field("internetTcpUp", h.internetTcpUp).Field("internetTcpDown", h.internetTcpDown);
    j.Field("internetUdpUp", h.internetUdpUp).Field("internetUdpDown", h.internetUdpDown);
    j.EndObject();
    j.Key("speed").BeginObject();
    // Speed indices are 0 local down, 1 local up, 2 internet down and 3 internet up, and HostJson
    // uses the same mapping.
    j.Field("localDown", h.speed[0]).Field("localUp", h.speed[1]);
    j.Field("internetDown", h.speed[2]).Field("internetUp", h.speed[3]);
    j.EndObject();
}

void WriteHost(JsonText& j, const WebHost& h) {
    j.BeginObject();
    j.Field("address", h.text).Field("alias", h.alias);
    j.Key("cells").BeginArray();
    // Cells are written in the order of the snapshot's columns, so cell i belongs to column i.
    for (const std::string& c : h.cells) j.String(c);
    j.EndArray();
    WriteCounters(j, h);
    // lastActive is written as local ISO time text, not as a number.
    j.Field("lastActive", IsoLocal(h.lastActive));
    j.EndObject();
}

void WriteColumns(JsonText& j, const WebSnapshot& s) {
    j.Key("columns").BeginArray();
    // Each column becomes a small object holding its string id and its header text.
    for (const WebColumn& c : s.columns) j.BeginObject().Field("stringId", c.stringId).Field("header", c.header).EndObject();
    j.EndArray();
}

}  // namespace

std::string RunJson(const WebSnapshot& s, const std::string& language) {
    JsonText j;
    j.BeginObject();
    j.Field("language", language).Field("step", s.step);
    j.Field("time", s.time).Field("utcOffset", s.utcOffset).Field("runStart", s.runStart);
    // "hosts" is only a count here. The hosts themselves are in HostsJson.
    j.Field("localMonitoring", s.localMonitoring).Field("hosts", static_cast<uint64_t>(s.hosts.size()));
    // In milliseconds: the JSON numbers' three decimals keep a step's microseconds.
    j.Field("usage", s.usage).Field("stepMilliseconds", s.stepSeconds * 1000);
    j.Field("frames", s.frames).Field("droppedFrames", s.droppedFrames).Field("suspectFrames", s.suspectFrames);
    j.Field("pathsLeftOut", s.pathsLeftOut).Field("pathsLeftOutTotal", s.pathsLeftOutTotal);
    j.Field("visitsLeftOut", s.visitsLeftOut).Field("visitsLeftOutTotal", s.visitsLeftOutTotal);
    WriteStore(j, s.store);
    j.Key("categories").BeginArray();
    // Always six categories, in the order of kCategoryNames.
    for (size_t i = 0; i < 6; ++i) {
        j.BeginObject().Field("name", kCategoryNames[i]);
        j.Field("down", s.categoryDown[i]).Field("up", s.categoryUp[i]).EndObject();
    }
    j.EndArray();
    j.EndObject();
    return j.Take();
}

std::string HostsJson(const WebSnapshot& s, std::size_t limit) {
    JsonText j;
    j.BeginObject();
    j.Field("step", s.step).Field("time", s.time).Field("localMonitoring", s.localMonitoring);
    // "total" counts every host even when `limit` cuts the array. For example, 250 hosts with
    // limit 100 give total 250 and 100 objects.
    j.Field("total", static_cast<uint64_t>(s.hosts.size()));
    WriteColumns(j, s);
    j.Key("hosts").BeginArray();
    // Takes the first `limit` hosts in snapshot order. A limit of 0 gives an empty array.
    for (size_t i = 0; i < s.hosts.size() && i < limit; ++i) WriteHost(j, s.hosts[i]);
    j.EndArray();
    j.EndObject();
    return j.Take();
}

std::string HostJson(const WebSnapshot& s, const WebHost& h, const std::vector<SpeedPoint>& speeds) {
    JsonText j;
    j.BeginObject();
    j.Field("step", s.step).Field("time", s.time).Field("localMonitoring", s.localMonitoring);
    WriteColumns(j, s);
    // Only the key is written here. WriteHost's BeginObject supplies its value.
    j.Key("host");
    WriteHost(j, h);
    j.Key("speeds").BeginArray();
    // Each point becomes one object with its local ISO time and the four speeds in the same index
    // order as WriteCounters.
    for (const SpeedPoint& p : speeds) {
        j.BeginObject().Field("time", IsoLocal(p.unixTime));
        j.Field("localDown", p.speed[0]).Field("localUp", p.speed[1]);
        j.Field("internetDown", p.speed[2]).Field("internetUp", p.speed[3]).EndObject();
    }
    j.EndArray();
    j.EndObject();
    return j.Take();
}

// Row 0 holds the column headers, followed by one row of cells for each host. Rows are copied as
// they are and not padded to the header's length.
std::vector<std::vector<std::string>> HostListTable(const WebSnapshot& s) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> header;
    for (const WebColumn& c : s.columns) header.push_back(c.header);
    rows.push_back(std::move(header));
    for (const WebHost& h : s.hosts) rows.push_back(h.cells);
    return rows;
}

}  // namespace ombrix
