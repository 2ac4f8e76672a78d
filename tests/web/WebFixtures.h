/*
 * Builds the hand-made snapshot and hosts that the web tests share; the numbers and texts set here
 * are the ones the other tests look for in JSON, metrics and CSV output.
 */
#pragma once
// Snapshots made by hand for the web tests.

#include <memory>
#include <string>

#include "web/WebSnapshot.h"

namespace ombrix::test {

// bytes feeds localTcpUp, and twice it feeds internetTcpDown, so a test can tell the two counters
// apart. The default lastActive equals the snapshot's unixTime of 1000.
inline WebHost MakeHost(uint32_t address, const std::string& text, const std::string& alias, uint64_t bytes,
                        int64_t lastActive = 1000) {
    WebHost h;
    h.address = address;
    h.text = text;
    h.alias = alias;
    h.cells = {text, alias, "1.5", "2"};
    h.localTcpUp = bytes;
    h.internetTcpDown = 2 * bytes;
    h.speed = {1.5, 0, 2.25, 0};
    h.lastActive = lastActive;
    return h;
}

inline std::shared_ptr<WebSnapshot> MakeSnapshot() {
    auto s = std::make_shared<WebSnapshot>();
    s->step = 7;
    s->unixTime = 1000;
    s->time = "2026-12-14T10:00:00";
    s->utcOffset = "+09:00";
    s->runStart = "2026-12-14T09:00:00";
    s->usage = "3 %";
    s->stepSeconds = 0.000383;  // under a millisecond, as a quiet step takes
    s->frames = 4242;
    s->columns = {{2, "IP"}, {3, "별칭"}, {53, "a"}, {54, "b"}};
    s->hosts.push_back(MakeHost(0xC0A80001, "192.168.0.1", "gateway", 100));
    s->hosts.push_back(MakeHost(0xC0A80002, "192.168.0.2", "</script><img src=x onerror=alert(1)>\"\\", 50));
    s->categoryDown = {1, 2, 3, 4, 5, 6};
    return s;
}

}  // namespace ombrix::test
