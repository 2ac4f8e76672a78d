#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/MessageBox.h"
#include "common/Strings.h"
#include "tools/ToolRun.h"

namespace ombrix {
namespace {

constexpr int kPingAttempts = 5;
constexpr int kLastHop = 49;
constexpr int kStringFailed = 22;
constexpr int kStringError = 26;

bool Running(const ToolRunContext& ctx) {
    return ctx.running.load(std::memory_order_relaxed) != 0;
}

// The pause between pings, cut short when the running flag is cleared.
void PauseWhileRunning(const ToolRunContext& ctx, std::chrono::milliseconds pause) {
    const auto end = std::chrono::steady_clock::now() + pause;
    while (Running(ctx)) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
}

std::string Ms(uint32_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%d ms", static_cast<int>(value));
    return text;
}

// The name of an address by reverse lookup, "unavailable" without one.
std::string ReverseName(uint32_t networkOrder) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = networkOrder;
    char name[NI_MAXHOST];
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name,
                      sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
        return "unavailable";
    }
    return name;
}

// A missing privilege fails every probe the same way: say why once and end the run
// instead of filling the list with failures.
bool StopForPrivilege(const ToolRunContext& ctx, int error) {
    if (error != kProbeNoPrivilege) return false;
    if (ctx.messages != nullptr)
        ctx.messages->NotifyProblem(Problem(ProblemCode::IcmpNeedsPrivilege, {}), LoadString(kStringError));
    return true;
}

void Finish(const ToolRunContext& ctx) {
    ctx.list.AutoSize();
    if (ctx.returnToIdle) ctx.returnToIdle();
}

}  // namespace

std::string FormatProbeAddress(uint32_t networkOrder) {
    uint8_t b[4];
    std::memcpy(b, &networkOrder, 4);
    char text[20];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

void RunPing(const ToolRunContext& ctx) {
    ResultList& list = ctx.list;
    list.DeleteAll();
    list.InsertColumn(0, "Host");
    list.InsertColumn(1, "RTT");
    list.AutoSize();

    const ProbeContext probe{ctx.clock, ctx.messages, &ctx.running, ctx.socketKind};
    ProbeResult result;
    for (int i = 0; i < kPingAttempts && Running(ctx); ++i) {
        if (RunProbes(PingRequest(ctx.host), result, probe) == -1) {
            const int error = LastProbeError();
            if (error == kProbeCancelled || StopForPrivilege(ctx, error)) break;
            list.InsertRow(i, LoadString(kStringFailed));
        } else {
            list.InsertRow(i, FormatProbeAddress(result.from));
            list.SetCell(i, 1, Ms(result.rtt));
        }
        if (i == 0) list.AutoSize();
        if (i + 1 < kPingAttempts) PauseWhileRunning(ctx, std::chrono::milliseconds(1000));
    }
    Finish(ctx);
}

void RunTraceroute(const ToolRunContext& ctx) {
    ResultList& list = ctx.list;
    list.DeleteAll();
    int column = 0;
    for (const char* title : {"#", "Host", "HostName", "AvgRTT", "MaxRTT", "MinRTT"}) {
        list.InsertColumn(column++, title);
    }
    list.AutoSize();

    const ProbeContext probe{ctx.clock, ctx.messages, &ctx.running, ctx.socketKind};
    ProbeResult result;
    for (int hop = 1; hop <= kLastHop; ++hop) {
        if (result.replyType == 0 || !Running(ctx)) break;
        const int row = hop - 1;
        const int reply = RunProbes(TracerouteRequest(ctx.host, hop), result, probe);
        const int error = reply == -1 ? LastProbeError() : 0;
        if (error == kProbeCancelled || StopForPrivilege(ctx, error)) break;

        list.InsertRow(row, std::to_string(hop));
        if (result.answered == 0) {
            // Nothing answered at this hop: the record still holds an earlier hop's
            // address, so show the cause instead of a stale row.
            list.SetCell(row, 1, "*");
            list.SetCell(row, 2, ProbeErrorText(error));
            for (int c = 3; c <= 5; ++c) list.SetCell(row, c, "*");
            continue;
        }
        // A call that ended early (a time-out after some answers) leaves the sum; the
        // average is over the probes that were answered.
        const uint32_t average =
            reply == -1 ? result.rtt / static_cast<uint32_t>(result.answered) : result.rtt;
        list.SetCell(row, 1, FormatProbeAddress(result.from));
        list.SetCell(row, 2, ReverseName(result.from));
        list.SetCell(row, 3, Ms(average));
        list.SetCell(row, 4, Ms(result.maxRtt));
        list.SetCell(row, 5, Ms(result.minRtt));
    }
    Finish(ctx);
}

}  // namespace ombrix
