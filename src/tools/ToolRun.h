#pragma once
// The run procedures of the network tools window: ping, traceroute and whois. Each runs on
// the window's worker thread, writes its rows through a ResultList, reads the running
// flag, and at its end hands the window back to idle through returnToIdle.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "tools/Probe.h"

namespace ombrix {

class Clock;
class MessageBoxAsker;

// The window's result list as the runs see it. Called on the worker thread; an
// implementation that lives on another thread forwards the calls there in order.
class ResultList {
public:
    virtual ~ResultList() = default;
    virtual void DeleteAll() = 0;  // every row and every column
    virtual void InsertColumn(int column, const std::string& title) = 0;
    // Inserts a row at `row` with `text` in column 0.
    virtual void InsertRow(int row, const std::string& text) = 0;
    virtual void SetCell(int row, int column, const std::string& text) = 0;
    // Fits each column to the larger of its contents and its header.
    virtual void AutoSize() = 0;
};

struct WhoisSettings {
    // Relative to the working directory; when no such file is there, the list installed
    // with the program is read (WorkingOrProgramFile).
    std::string serverListPath = "WISList.xtt";
    uint16_t port = 43;
};

// Everything one run uses. The references must stay valid until the run returns.
struct ToolRunContext {
    std::string host;                 // the host text taken from the edit at the start
    const std::atomic<int>& running;  // 1 while the run may go on
    ResultList& list;
    std::function<void()> returnToIdle;  // the run's normal end; may be empty
    const Clock& clock;
    MessageBoxAsker* messages = nullptr;  // notices of the probe engine; none when null
    ProbeSocketKind socketKind = ProbeSocketKind::Automatic;
    WhoisSettings whois;
};

// Five pings, a second apart, one row each: "Host" and "RTT", or string 22 for a failure.
void RunPing(const ToolRunContext& ctx);
// Hops 1 to 49 of five probes each until the destination answers: "#", "Host",
// "HostName", "AvgRTT", "MaxRTT", "MinRTT".
void RunTraceroute(const ToolRunContext& ctx);
// One whois lookup of the host text, one row per line of the answer (column string 77);
// a lookup stopped through the running flag lists nothing.
void RunWhois(const ToolRunContext& ctx);

// The caption of the ping row: "%d.%d.%d.%d" of an address in network byte order.
std::string FormatProbeAddress(uint32_t networkOrder);

}  // namespace ombrix
