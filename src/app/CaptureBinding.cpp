#include "app/CaptureBinding.h"

#include <unistd.h>

#include "capture/TrafficAnalyzer.h"
#include "vmpfei/VmPFEi.h"

namespace ombrix {
namespace {

class SystemCaptureBinding final : public CaptureBinding {
public:
    bool Prepare(const HeadlessOptions& options, std::string& replayAdapter, Problem& error) override {
        if (options.replayFile.empty()) {
            if (!vmpfei::PacketUseLiveCapture()) {
                error = Problem(ProblemCode::LiveCaptureUnavailable, {});
                return false;
            }
            return true;
        }
        // Checked without opening it: a pipe is opened once only, by the replay itself.
        if (access(options.replayFile.c_str(), R_OK) != 0) {
            error = Problem(ProblemCode::CaptureFileUnreadable, {options.replayFile});
            return false;
        }
        // Unpaced: every frame of the file reaches the driver, none is dropped.
        if (!vmpfei::PacketSetReplayFile(options.replayFile.c_str(), false)) {
            error = Problem(ProblemCode::CaptureFileNotReplayable, {options.replayFile});
            return false;
        }
        replayAdapter = vmpfei::kReplayAdapterName;
        return true;
    }

    Problem LastError() override { return vmpfei::PacketGetLastProblem(); }

    uint64_t DroppedFrames(const CTrafficAnalyzer& analyzer) override {
        const AdapterTable& table = analyzer.Adapters();
        if (table.inUse < 0) return 0;
        vmpfei::ADAPTER* handle = table.entries[static_cast<size_t>(table.inUse)].handle;
        vmpfei::CaptureStats stats;
        if (!handle || !vmpfei::PacketGetStats(handle, &stats)) return 0;
        return stats.dropped + stats.kernelDropped;
    }

    bool ReplayDrained(const CTrafficAnalyzer& analyzer) override {
        const AdapterTable& table = analyzer.Adapters();
        if (table.inUse < 0) return false;
        vmpfei::ADAPTER* handle = table.entries[static_cast<size_t>(table.inUse)].handle;
        // In this order: once the driver holds no frame and the file is done, every frame
        // went to a read that began before; when the capture thread then has no buffer in
        // hand, it has accounted all of them.
        return handle && vmpfei::PacketReplayDone(handle) && !analyzer.BufferInHand();
    }

    std::string ReplayError(const CTrafficAnalyzer& analyzer) override {
        const AdapterTable& table = analyzer.Adapters();
        if (table.inUse < 0) return {};
        vmpfei::ADAPTER* handle = table.entries[static_cast<size_t>(table.inUse)].handle;
        return handle ? vmpfei::PacketGetReplayError(handle) : std::string();
    }
};

}  // namespace

std::unique_ptr<CaptureBinding> MakeSystemCaptureBinding() { return std::make_unique<SystemCaptureBinding>(); }

}  // namespace ombrix
