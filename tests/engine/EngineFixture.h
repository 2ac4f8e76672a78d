#pragma once
// A monitoring engine over a fresh database in a temporary working folder, the fake
// capture library with one adapter, a fake clock and recording fakes of every sink.
// The engine's store is the default store unless the test gives it one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeClock.h"
#include "FakeVmPFEi.h"
#include "FrameBuilder.h"
#include "ScriptedMessageBox.h"
#include "TempDir.h"
#include "common/MonitoringActive.h"
#include "engine/MonitorEngine.h"
#include "store/Options.h"
#include "store/Tables.h"

namespace ombrix::testing {

struct FakeHostList : HostListSink {
    std::vector<HostListColumn> columns;
    std::vector<std::vector<std::string>> rows;
    int styleSet = 0;
    int usage = -1;
    std::string usageText, startTime, clockText;
    int steps = 0;
    void ColumnsRebuilt(const std::vector<HostListColumn>& c) override {
        columns = c;
        rows.clear();
    }
    void RowAppended(int row, const std::vector<std::string>& cells) override {
        EXPECT_EQ(static_cast<size_t>(row), rows.size());
        rows.push_back(cells);
    }
    void RowChanged(int row, const std::vector<std::string>& cells) override { rows.at(static_cast<size_t>(row)) = cells; }
    void ExtendedStyleSet() override { ++styleSet; }
    void UsageChanged(int percent, const std::string& text) override {
        usage = percent;
        usageText = text;
    }
    void StartTimeChanged(const std::string& t) override { startTime = t; }
    void ClockChanged(const std::string& t) override { clockText = t; }
    void StepFinished() override { ++steps; }
    // Each step's duration, and the StepFinished count each one came after.
    std::vector<std::pair<double, int>> stepTimes;
    void StepTimed(double seconds) override { stepTimes.emplace_back(seconds, steps); }
    std::vector<std::pair<std::size_t, std::size_t>> pathsLeftOut;  // (left out, kept) per step
    void PathsLeftOut(std::size_t leftOut, std::size_t kept) override { pathsLeftOut.emplace_back(leftOut, kept); }
    std::vector<std::pair<std::size_t, std::size_t>> visitsLeftOut;  // (left out, per host) per visit step
    void VisitsLeftOut(std::size_t leftOut, std::size_t perHost) override { visitsLeftOut.emplace_back(leftOut, perHost); }
};

struct FakeAlert : AlertSink {
    struct Shown {
        std::string message;
        int countdown;
        bool beep;
    };
    std::vector<Shown> shown;
    int hides = 0;
    void ShowAlert(const std::string& m, int c, bool b) override { shown.push_back({m, c, b}); }
    void HideAlert() override { ++hides; }
};

struct FakeViolationList : ViolationListSink {
    std::vector<DateTime> shown;
    void ShowRunViolations(DateTime runStart) override { shown.push_back(runStart); }
};

struct FakeNotice : NoticeSink {
    std::vector<std::pair<std::string, int>> shown;
    void ShowTimedNotice(const std::string& text, int ms) override { shown.push_back({text, ms}); }
};

struct FakeTimers : TimerHost {
    std::map<int, int> armed;  // id -> period
    int posted = 0;
    void SetTimer(int id, int ms) override { armed[id] = ms; }
    void KillTimer(int id) override { armed.erase(id); }
    void PostDbMaintenance() override { ++posted; }
};

// A notice that runs `during` while it shows, as the desktop's timers are served then.
struct BusyNotice : NoticeSink {
    std::function<void()> during;
    void ShowTimedNotice(const std::string&, int) override { during(); }
};

// One engine and everything around it. The working folder is the rig's own folder for
// the rig's life; a test that compares two runs makes one rig after the other.
class EngineRig {
public:
    EngineRig() {
        setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
        FakeCaptureLibrary::Get().Reset();
        FakeCaptureLibrary::Get().adapters = {{"eth0", "test adapter", "192.168.0.100", "255.255.255.0", "192.168.0.1"}};
        OperationOptions = DefaultOperationOptions();
        OperationOptions.IpRange_begin = "192.168.0.1";
        OperationOptions.IpRange_end = "192.168.0.254";
        OperationOptions.Internet_MaxDNStep = 4;  // 128000 bytes per second
        OperationOptions.DB_DeleteType = 0;
    }
    virtual ~EngineRig() {
        if (engine && MonitoringActive.load()) engine->StopMonitoring();
        engine.reset();
        MonitoringActive.store(false);
        OperationOptions = {};
        unsetenv("OMBRIX_REGISTRY_DIR");
    }
    EngineRig(const EngineRig&) = delete;
    EngineRig& operator=(const EngineRig&) = delete;

    // The engine, made at the first call on `store` (the default store when null).
    CMonitorEngine& Engine() {
        if (!engine) {
            AnalyzerSettings s;
            s.programDirectory = dir.path().string();
            s.dataDirectory = (dir.path() / "data").string();
            engine = std::make_unique<CMonitorEngine>(
                s, clock, EngineSinks{hostList, alert, violationList, notice, timers, messages},
                store ? store : DefaultStoreShared());
        }
        return *engine;
    }
    void Start() { Engine().StartMonitoring(); }
    // Hands the frames to the capture thread through the fake library and waits until
    // they are accounted.
    void Feed(const std::vector<Bytes>& frameList) {
        ReceiveBuffer buffer;
        for (const Bytes& f : frameList) buffer.Add(f);
        FakeCaptureLibrary::Get().Queue(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()));
        ASSERT_TRUE(FakeCaptureLibrary::Get().WaitUntilConsumed());
    }
    static std::vector<Bytes> Repeat(const Bytes& frame, int n) { return std::vector<Bytes>(static_cast<size_t>(n), frame); }
    // Advances the clock and runs one statistics step through the timer.
    void Step(int seconds = 3) {
        clock.AdvanceSeconds(seconds);
        Engine().OnTimer(CMonitorEngine::kStepTimer);
    }
    // Five downloads, a statistics step and a visit step: what the timers write while a
    // clean-up's notice shows.
    void DownloadStepAndVisits() {
        Feed(Repeat(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000), 5));
        Step();
        Engine().OnTimer(CMonitorEngine::kVisitTimer);
    }
    std::vector<std::string> StoreErrors() const {
        std::vector<std::string> out;
        for (const auto& m : messages.shown) {
            if (m.caption == "오류") out.push_back(m.text);
        }
        return out;
    }

    TempDir dir{true};
    FakeClock clock;
    ScriptedMessageBox messages;
    FakeHostList hostList;
    FakeAlert alert;
    FakeViolationList violationList;
    FakeNotice notice;
    FakeTimers timers;
    std::shared_ptr<StoreBackend> store;  // set before the first Engine()
    std::unique_ptr<CMonitorEngine> engine;
};

class EngineTest : public ::testing::Test, public EngineRig {};

// The number of rows of a table that match `filter`.
template <class RS>
int Count(const std::string& filter = "") {
    RS rs;
    rs.Open();
    rs.m_strFilter = filter;
    rs.Requery();
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    return n;
}

}  // namespace ombrix::testing
