#pragma once
// The main monitor window over a fresh database in a temporary working folder, with the
// fake capture library (one adapter), the fake clock and the scripted message box. Frames
// are handed to the capture thread with Feed; Step advances the clock and runs one
// statistics step through the window's engine.

#include <cstdlib>
#include <memory>
#include <vector>

#include "FakeClock.h"
#include "FakeVmPFEi.h"
#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "common/MonitoringActive.h"
#include "engine/MonitorEngine.h"
#include "store/Options.h"
#include "ui/monitor/CMonitorDlg.h"

namespace ombrix::testing {

class MonitorFixture {
public:
    MonitorFixture() {
        setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
        FakeCaptureLibrary::Get().Reset();
        FakeCaptureLibrary::Get().adapters = {{"eth0", "test adapter", "10.0.0.100", "255.255.255.0", "10.0.0.254"}};
        OperationOptions = DefaultOperationOptions();
        OperationOptions.IpRange_begin = "10.0.0.1";
        OperationOptions.IpRange_end = "10.0.0.254";
        OperationOptions.Internet_MaxDNStep = 4;  // 128000 bytes per second
        OperationOptions.DB_DeleteType = 0;
    }
    ~MonitorFixture() {
        if (window && MonitoringActive.load()) window->StopMonitoring();
        window.reset();
        MonitoringActive.store(false);
        OperationOptions = {};
        unsetenv("OMBRIX_REGISTRY_DIR");
    }

    CMonitorDlg& Window() {
        if (!window) {
            AnalyzerSettings s;
            s.programDirectory = dir.path().string();
            s.dataDirectory = (dir.path() / "data").string();
            window = std::make_unique<CMonitorDlg>(s, clock, messages);
            window->SetNoticeRunner([this](const QString& text, int ms) { notices.push_back({text, ms}); });
        }
        return *window;
    }
    void Start() { Window().StartMonitoring(); }
    bool Feed(const std::vector<Bytes>& frameList) {
        ReceiveBuffer buffer;
        for (const Bytes& f : frameList) buffer.Add(f);
        FakeCaptureLibrary::Get().Queue(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()));
        return FakeCaptureLibrary::Get().WaitUntilConsumed();
    }
    void Step(int seconds = 3) {
        clock.AdvanceSeconds(seconds);
        Window().Engine().OnTimer(CMonitorEngine::kStepTimer);
    }
    // `bytes` of internet download to `host` in 1000-byte frames.
    static std::vector<Bytes> Download(const char* host, int frames) {
        return std::vector<Bytes>(static_cast<size_t>(frames),
                                  frames::TcpOfLength("93.184.216.34", 80, host, 3000, 1000));
    }

    TempDir dir{true};
    FakeClock clock;
    ScriptedMessageBox messages;
    std::vector<std::pair<QString, int>> notices;
    std::unique_ptr<CMonitorDlg> window;
};

}  // namespace ombrix::testing
