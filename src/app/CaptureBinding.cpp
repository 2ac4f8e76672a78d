#include "app/CaptureBinding.h"

#include <chrono>
#include <optional>
#include <fstream>

#include "capture/TrafficAnalyzer.h"
#include "vmpfei/VmPFEi.h"

namespace ombrix {
namespace {

class SystemCaptureBinding final : public CaptureBinding {
public:
    bool Prepare(const HeadlessOptions& options, std::string& replayAdapter, std::string& error) override {
        if (options.replayFile.empty()) {
            if (!vmpfei::PacketUseLiveCapture()) {
                error = "The capture library cannot use the live interfaces.";
                return false;
            }
            return true;
        }
        if (!std::ifstream(options.replayFile, std::ios::binary)) {
            error = "The capture file " + options.replayFile + " cannot be read.";
            return false;
        }
        // Unpaced: every frame of the file reaches the driver, none is dropped.
        if (!vmpfei::PacketSetReplayFile(options.replayFile.c_str(), false)) {
            error = "The capture file " + options.replayFile + " cannot be replayed.";
            return false;
        }
        replayAdapter = vmpfei::kReplayAdapterName;
        return true;
    }

    std::string LastError() override { return vmpfei::PacketGetLastError(); }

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
        if (!handle || !vmpfei::PacketReplayDone(handle)) {
            doneSince_.reset();
            return false;
        }
        // The driver holds no frame any more: the last data went to a read. The capture
        // thread walks that buffer in milliseconds and then waits in its next read, so
        // two read time-outs later everything has been accounted.
        const auto now = std::chrono::steady_clock::now();
        if (!doneSince_) doneSince_ = now;
        return now - *doneSince_ >= std::chrono::milliseconds(2 * CPacketCapture::kReadTimeoutMs);
    }

private:
    std::optional<std::chrono::steady_clock::time_point> doneSince_;
};

}  // namespace

std::unique_ptr<CaptureBinding> MakeSystemCaptureBinding() { return std::make_unique<SystemCaptureBinding>(); }

}  // namespace ombrix
