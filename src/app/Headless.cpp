#include "app/Headless.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

#include "common/Clock.h"
#include "common/Ipv4.h"
#include "common/Language.h"
#include "common/MessageBox.h"
#include "common/MonitoringActive.h"
#include "common/ProgramFiles.h"
#include "common/Strings.h"
#include "engine/MonitorEngine.h"
#include "store/Connection.h"
#include "store/CopyDatabase.h"
#include "store/DatabaseLock.h"
#include "store/StoreBackend.h"
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/core/QtTimerHost.h"
#include "web/WebService.h"

namespace ombrix {

namespace {

// Stores the default options with the range of --range or of the first adapter, when no
// options are stored yet; a given range replaces the stored one. False with the refusal.
bool StoreRange(const HeadlessOptions& options, bool rangeGiven, std::ostream& notes, Problem& failure) {
    CRecordset_OptionOperation rs;
    rs.Open();
    if (rs.GetRecordCount() == 0) {
        std::string begin = options.rangeBegin, end = options.rangeEnd;
        if (!rangeGiven) {
            const DefaultRange r = DefaultMonitoredRange();
            if (!r.error.empty()) {
                failure = Problem::Sentence(r.error);
                failure.Append(Problem(ProblemCode::NoMonitoredRange, {}));
                return false;
            }
            begin = r.begin;
            end = r.end;
        }
        COperationOptions d = DefaultOperationOptions();
        d.IpRange_begin = begin;
        d.IpRange_end = end;
        rs.AddNew();
        AssignOptionsToRow(d, rs);
        rs.Update();
        notes << "No operation options were stored: stored the defaults with the range " << begin << " - " << end
              << ".\n";
    } else if (rangeGiven) {
        rs.Edit();
        rs.m_IpRange_begin = options.rangeBegin;
        rs.m_IpRange_end = options.rangeEnd;
        rs.Update();
    }
    rs.Close();
    return true;
}

}  // namespace

bool PrepareOperationOptions(const HeadlessOptions& options, std::ostream& notes, Problem& failure,
                             int* failureCode) {
    if (failureCode) *failureCode = kExitBadOptions;
    const bool rangeGiven = options.rangeGiven || !options.rangeBegin.empty() || !options.rangeEnd.empty();
    if (rangeGiven && !IsValidRange(options.rangeBegin, options.rangeEnd)) {
        failure = Problem::Sentence("유효한 값이 아닙니다. (--range " + options.rangeBegin + "-" + options.rangeEnd + ")");
        return false;
    }
    try {
        if (!StoreRange(options, rangeGiven, notes, failure)) return false;
        LoadOperationOptions();
        if (auto refusal = StoredRangeRefusal(OperationOptions)) {
            failure = std::move(*refusal);
            return false;
        }
    } catch (const StoreError& e) {
        std::error_code ec;
        const std::string store = !options.database.empty()
                                      ? "The store (" + DefaultStore().Describe() + ")"
                                      : "The database in " + std::filesystem::current_path(ec).string();
        failure = Problem::Sentence(store + " cannot be used: " + e.what());
        if (failureCode) *failureCode = kExitFailed;
        return false;
    }
    return true;
}

bool PrepareOperationOptions(const HeadlessOptions& options, std::ostream& err, int* failureCode) {
    Problem failure;
    if (PrepareOperationOptions(options, err, failure, failureCode)) return true;
    err << EnglishText(failure) << "\n";
    return false;
}

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void OnStopSignal(int) { g_stopRequested = 1; }

// The windows' side of the engine, as text.
class TextSinks final : public HostListSink, public AlertSink, public ViolationListSink,
                        public NoticeSink, public MessageBoxAsker {
public:
    TextSinks(std::ostream& out, std::ostream& err, const Clock& clock) : out_(out), err_(err), clock_(clock) {}

    void ColumnsRebuilt(const std::vector<HostListColumn>& columns) override {
        columns_ = columns;
        rows_.clear();
    }
    void RowAppended(int, const std::vector<std::string>& cells) override { rows_.push_back(cells); }
    void RowChanged(int row, const std::vector<std::string>& cells) override {
        if (row >= 0 && static_cast<size_t>(row) < rows_.size()) rows_[static_cast<size_t>(row)] = cells;
    }
    void ExtendedStyleSet() override {}
    void StoreStateChanged(const StoreState& state) override {
        if (!state.reachable && store_.reachable) {
            err_ << "The store cannot be reached; the steps' rows wait in memory until it is back: "
                 << state.reason << "\n";
        } else if (state.reachable && !store_.reachable) {
            err_ << "The store can be reached again; the rows that waited are written"
                 << (state.droppedSteps > 0 ? " (" + std::to_string(state.droppedSteps) +
                                                   " steps' rows were dropped: more than an hour waited)"
                                             : std::string())
                 << ".\n";
        }
        store_ = state;
    }
    void UsageChanged(int, const std::string& text) override { usage_ = text; }
    // Said only once the capture runs (AnnounceStart).
    void StartTimeChanged(const std::string& text) override { startText_ = text; }
    void ClockChanged(const std::string&) override {}
    void PathsLeftOut(std::size_t leftOut, std::size_t kept) override {
        pathsLeftOut_ = leftOut;
        pathsKept_ = kept;
    }
    // Visit steps run on a timer of their own: their counts wait for the next step line.
    void VisitsLeftOut(std::size_t leftOut, std::size_t perHost) override {
        visitsLeftOut_ += leftOut;
        visitsPerHost_ = perHost;
    }
    void StepFinished() override {
        if (stepListener_) stepListener_(pathsLeftOut_, visitsLeftOut_, usage_);
        out_ << "[" << clock_.NowDateTime().Format(DateTime::kListFormat) << "] " << LoadString(2)
             << " " << rows_.size() << ", " << usage_;
        const uint64_t dropped = droppedFrames_ ? droppedFrames_() : 0;
        if (dropped > 0) out_ << ", " << dropped << " frames dropped before they could be counted";
        const uint64_t suspect = suspectFrames_ ? suspectFrames_() : 0;
        if (suspect > 0) {
            out_ << ", " << suspect << " suspect frames (claimed more bytes than they carried; "
                 << "counted at their length on the wire)";
        }
        if (pathsLeftOut_ > 0) {
            out_ << ", " << pathsLeftOut_ << " traffic paths left out (only the " << pathsKept_
                 << " with the most bytes were stored)";
            pathsLeftOut_ = 0;
        }
        if (visitsLeftOut_ > 0) {
            out_ << ", " << visitsLeftOut_ << " visits left out (only " << visitsPerHost_
                 << " per host and visit step were stored, those with the most requests)";
            visitsLeftOut_ = 0;
        }
        out_ << StoreStateNote(store_) << "\n";
        std::string line;
        for (size_t i = 0; i < columns_.size(); ++i) line += (i ? "\t" : "") + columns_[i].header;
        out_ << line << "\n";
        for (const auto& row : rows_) {
            line.clear();
            for (size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + row[i];
            out_ << line << "\n";
        }
        out_.flush();
        if (!out_) outputGone_ = true;  // the reader went away (EPIPE)
    }

    void ShowAlert(const std::string& message, int, bool) override { err_ << "ALERT " << message << "\n"; }
    void HideAlert() override {}
    void ShowRunViolations(DateTime runStart) override {
        err_ << "VIOLATIONS of the run since " << runStart.Format(DateTime::kListFormat) << "\n";
    }
    void ShowTimedNotice(const std::string& text, int) override { err_ << text << "\n"; }
    void Notify(const std::string& text, const std::string& caption) override {
        err_ << caption << ": " << text << "\n";
    }
    void NotifyProblem(const Problem& problem, const std::string& caption) override {
        // What the end of the run lost is said once, with every other failure, in the last
        // line of the run (LostRows).
        if (problem.code == ProblemCode::RowsLostAtEnd) {
            for (size_t i = 0; i < 3; ++i) lostAtEnd_[i] += std::strtoull(problem.Field(i).c_str(), nullptr, 10);
            return;
        }
        err_ << caption << ": " << EnglishText(problem) << "\n";
        // During the run the engine's store errors each abandoned the rows of one timer's
        // work.
        if (runStarted_ && problem.IsStoreProblem()) ++storeFailures_;
    }
    bool AskYesNo(const std::string& text, const std::string& caption) override {
        err_ << caption << ": " << text << " (answered No: no one to ask)\n";
        return false;
    }

    void AnnounceStart() {
        err_ << "Monitoring since " << startText_ << "\n";
        runStarted_ = true;
    }
    void SetDroppedFrames(std::function<uint64_t()> source) { droppedFrames_ = std::move(source); }
    void SetSuspectFrames(std::function<uint64_t()> source) { suspectFrames_ = std::move(source); }
    // Called at every step before its line is written: the paths and visits it left out,
    // the usage.
    void SetStepListener(std::function<void(std::size_t, std::size_t, const std::string&)> listener) {
        stepListener_ = std::move(listener);
    }
    bool OutputGone() const { return outputGone_; }
    // The steps, visit rows and violation rows of the run that could not be stored; none
    // when everything was.
    std::optional<Problem> LostRows() const {
        const uint64_t steps = static_cast<uint64_t>(storeFailures_) + lostAtEnd_[0];
        if (steps + lostAtEnd_[1] + lostAtEnd_[2] == 0) return std::nullopt;
        return Problem(ProblemCode::StepsNotStored, {std::to_string(steps), std::to_string(lostAtEnd_[1]),
                                                     std::to_string(lostAtEnd_[2])});
    }

private:
    std::ostream& out_;
    std::ostream& err_;
    const Clock& clock_;
    std::string startText_;
    std::function<uint64_t()> droppedFrames_;
    std::function<uint64_t()> suspectFrames_;
    std::function<void(std::size_t, std::size_t, const std::string&)> stepListener_;
    bool runStarted_ = false;
    bool outputGone_ = false;
    int storeFailures_ = 0;
    uint64_t lostAtEnd_[3] = {0, 0, 0};  // steps, visit rows, violation rows
    std::vector<HostListColumn> columns_;
    std::vector<std::vector<std::string>> rows_;
    std::string usage_ = "0 %";
    StoreState store_;
    std::size_t pathsLeftOut_ = 0;  // of the step being written
    std::size_t pathsKept_ = 0;
    std::size_t visitsLeftOut_ = 0;  // by the visit steps since the last step line
    std::size_t visitsPerHost_ = 0;
};

// Says on `err` when the stop could not save the statistics snapshot; false then.
bool ReportSnapshot(const CTrafficAnalyzer& analyzer, std::ostream& err) {
    if (analyzer.SnapshotError().empty()) return true;
    err << EnglishText(SnapshotLost(analyzer.SnapshotError())) << "\n";
    return false;
}

}  // namespace

int FindAdapter(CTrafficAnalyzer& analyzer, const std::string& name) {
    if (!analyzer.EnumerateAdapters()) return -1;
    const AdapterTable& table = analyzer.Adapters();
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[static_cast<size_t>(i)].name == name) return i;
    }
    return -1;
}

namespace {

void CatchStopSignals() {
    g_stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);  // the terminal closed
    // A reader of stdout that goes away (| head) shows as a failed write, not as death.
    std::signal(SIGPIPE, SIG_IGN);
}

// The engine of the run, its adapter chosen; null after saying why on `err`.
std::unique_ptr<CMonitorEngine> MakeEngine(const HeadlessOptions& options, const std::string& replayAdapter,
                                           TextSinks& sinks, QtTimerHost& timers, std::ostream& err) {
    std::unique_ptr<CMonitorEngine> engine;
    try {
        AnalyzerSettings settings;
        settings.programDirectory = options.programDirectory;
        settings.dataDirectory = options.dataDirectory;
        engine = std::make_unique<CMonitorEngine>(settings, SystemClock::Instance(),
                                                  EngineSinks{sinks, sinks, sinks, sinks, timers, sinks});
    } catch (const StoreError& e) {
        err << e.what() << "\n";
        return nullptr;
    }
    // The adapter of this run: by name for --interface and --replay (not stored).
    const std::string wanted = !options.interfaceName.empty() ? options.interfaceName : replayAdapter;
    if (!wanted.empty()) {
        const int index = FindAdapter(engine->Analyzer(), wanted);
        if (index < 0) {
            err << "No capture adapter named " << wanted << ".\n";
            return nullptr;
        }
        OperationOptions.AdapterIdx = index;
    }
    return engine;
}

// Runs the event loop until a signal, a closed stdout or the drained replay; the exit code.
int RunUntilStopped(const HeadlessOptions& options, CaptureBinding& binding, CMonitorEngine& engine,
                    const TextSinks& sinks, std::ostream& err) {
    int exitCode = kExitOk;
    bool stopped = false;
    // One more visit step and step take in what came since the last ones (in that order,
    // so the last step line tells of visits the last visit step left out), then the run is
    // stopped and closed.
    auto stop = [&](int code) {
        if (stopped) return;
        stopped = true;
        exitCode = code;
        engine.OnTimer(CMonitorEngine::kVisitTimer);
        engine.OnTimer(CMonitorEngine::kStepTimer);
        engine.StopMonitoring();
        QCoreApplication::exit(code);
    };
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (g_stopRequested) {
            err << "Stopping.\n";
            stop(kExitOk);
        } else if (sinks.OutputGone()) {
            err << "Standard output was closed: stopping.\n";
            stop(kExitOk);
        } else if (options.exitAtEnd && binding.ReplayDrained(engine.Analyzer())) {
            const std::string damage = binding.ReplayError(engine.Analyzer());
            if (damage.empty()) {
                stop(kExitOk);
            } else {
                err << "The capture file " << options.replayFile << " is damaged: " << damage
                    << ". The frames that could be read were counted.\n";
                stop(kExitDamagedCapture);
            }
        }
    });
    // The end of a replay is looked for often, so a short file ends in milliseconds.
    watch.start(options.exitAtEnd ? 2 : 100);
    QCoreApplication::exec();
    if (!stopped) engine.StopMonitoring();
    return exitCode;
}

}  // namespace

int RunHeadless(const HeadlessOptions& options, CaptureBinding& binding, std::ostream& out,
                std::ostream& err) {
    // Before anything touches the database: one run per database file.
    Problem refusal;
    const std::unique_ptr<DatabaseLock> lock = DefaultStore().Lock(refusal);
    if (!lock) {
        err << EnglishText(refusal) << "\n";
        return kExitFailed;
    }
    std::string replayAdapter;
    if (Problem error; !binding.Prepare(options, replayAdapter, error)) {
        err << EnglishText(error) << "\n";
        return kExitFailed;
    }
    if (int code = kExitBadOptions; !PrepareOperationOptions(options, err, &code)) return code;

    std::unique_ptr<WebService> web;
    if (const std::string address = WebService::ConfiguredAddress(options.web); !address.empty()) {
        std::string error;
        web = WebService::Start({address, options.webUsers, options.webCert, options.webKey, options.language,
                                  options.webMetricsHosts},
                                error);
        if (!web) {
            err << error << "\n";
            return kExitBadOptions;
        }
        err << "Serving the live view at " << web->Url() << "\n";
    }

    TextSinks sinks(out, err, SystemClock::Instance());
    QtTimerHost timers;
    std::unique_ptr<CMonitorEngine> engine = MakeEngine(options, replayAdapter, sinks, timers, err);
    if (!engine) return kExitFailed;
    timers.SetEngine(engine.get());
    sinks.SetDroppedFrames([&binding, &engine] { return binding.DroppedFrames(engine->Analyzer()); });
    sinks.SetSuspectFrames([&engine] { return engine->Analyzer().SuspectFrames(); });
    if (web) {
        sinks.SetStepListener([&](std::size_t pathsLeftOut, std::size_t visitsLeftOut, const std::string& usage) {
            web->Publish(*engine, {binding.DroppedFrames(engine->Analyzer()), pathsLeftOut, visitsLeftOut, usage});
        });
    }
    CatchStopSignals();

    engine->StartMonitoring();
    if (!MonitoringActive.load() || !engine->Analyzer().CaptureThreadExists()) {
        // Without windows nobody would see a run that captures nothing: say why and end.
        const std::string reason = EnglishText(binding.LastError());
        err << (options.replayFile.empty() ? "Capture could not be started" : "The replay could not be started")
            << (reason.empty() ? "." : ": " + reason) << "\n";
        engine->StopMonitoring();
        ReportSnapshot(engine->Analyzer(), err);
        return kExitFailed;
    }
    sinks.AnnounceStart();
    int exitCode = RunUntilStopped(options, binding, *engine, sinks, err);
    const bool snapshotSaved = ReportSnapshot(engine->Analyzer(), err);
    engine.reset();
    if (const auto lost = sinks.LostRows()) {
        err << EnglishText(*lost) << "\n";
        if (exitCode == kExitOk) exitCode = kExitRowsNotStored;
    }
    if (!snapshotSaved && exitCode == kExitOk) exitCode = kExitSnapshotNotSaved;
    return exitCode;
}

}  // namespace ombrix
