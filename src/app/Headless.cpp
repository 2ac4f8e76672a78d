#include "app/Headless.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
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
#include "store/Options.h"
#include "store/Tables.h"
#include "ui/core/QtTimerHost.h"

namespace ombrix {

const char* const kUsage =
    "Usage: ombrixview [--headless] [--interface NAME | --replay FILE [--exit-at-end]]\n"
    "                  [--range BEGIN-END] [--user-data] [--language ko|en]\n"
    "                  [--database postgresql://... [--site NAME]]\n"
    "  --headless      monitor without windows; the host list goes to stdout at every step\n"
    "                  (also without a display; with one, the program lives in the tray)\n"
    "  --interface     capture live on the network interface NAME\n"
    "  --replay        capture the frames of the pcap file FILE\n"
    "  --exit-at-end   with --headless --replay: stop and exit once the whole file has been\n"
    "                  accounted (exit code 3 when the file is damaged: its readable part is\n"
    "                  counted)\n"
    "  --range         the monitored range, e.g. 192.168.0.1-192.168.0.255 (stored)\n"
    "  --user-data     keep the database, request log and snapshot in the user's data\n"
    "                  folder ($XDG_DATA_HOME/ombrixview) instead of the working folder\n"
    "  --database      keep the history on this PostgreSQL server (libpq's URI rules;\n"
    "                  PGSERVICE, ~/.pg_service.conf and ~/.pgpass apply; no password in\n"
    "                  the URI) instead of the file Ombrix_DB.mdb of the working folder\n"
    "  --site          the monitored LAN's name on the server: letters, digits, _ and -,\n"
    "                  at most 63 bytes (default: this machine's host name)\n"
    "  --copy-database FROM TO\n"
    "                  copy every row of a database file into a site of a server (a\n"
    "                  postgresql:// URI, with --site) or back, then end; the target must\n"
    "                  hold no rows yet\n"
    "  --language      the language of the windows: ko (Korean) or en (English);\n"
    "                  without it the user's choice or the locale decides\n"
    "Without --interface or --replay the adapter of the stored options is used.\n"
    "SIGINT, SIGTERM or SIGHUP stops the run cleanly.\n";

std::optional<std::string> ParseArguments(const std::vector<std::string>& args, HeadlessOptions& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
            return args[++i];
        };
        if (a == "--headless") {
            out.headless = true;
        } else if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--exit-at-end") {
            out.exitAtEnd = true;
        } else if (a == "--interface") {
            const auto v = value();
            if (!v) return "--interface needs an interface name.";
            out.interfaceName = *v;
        } else if (a == "--replay") {
            const auto v = value();
            if (!v) return "--replay needs a pcap file.";
            out.replayFile = *v;
        } else if (a == "--database") {
            const auto v = value();
            if (!v) return "--database needs a postgresql:// URI.";
            out.database = *v;
        } else if (a == "--copy-database") {
            const auto from = value();
            const auto to = from ? value() : std::nullopt;
            if (!to) return "--copy-database needs FROM and TO: a database file and a postgresql:// URI.";
            out.copyFrom = *from;
            out.copyTo = *to;
        } else if (a == "--site") {
            const auto v = value();
            if (!v) return "--site needs a site name.";
            out.site = *v;
        } else if (a == "--range") {
            const auto v = value();
            const size_t dash = v ? v->find('-') : std::string::npos;
            if (!v || dash == std::string::npos) return "--range needs BEGIN-END, e.g. 192.168.0.1-192.168.0.255.";
            out.rangeBegin = v->substr(0, dash);
            out.rangeEnd = v->substr(dash + 1);
            out.rangeGiven = true;
        } else if (a == "--language") {
            const auto v = value();
            if (!v || !IsLanguageCode(*v)) return "--language needs a language code, e.g. ko or en.";
            out.language = *v;
        } else {
            return "Unknown argument: " + a;
        }
    }
    if (!out.interfaceName.empty() && !out.replayFile.empty()) return "Give --interface or --replay, not both.";
    if (out.exitAtEnd && out.replayFile.empty()) return "--exit-at-end needs --replay.";
    return std::nullopt;
}

std::optional<int> ReadCommandLine(int argc, char** argv, std::vector<std::string>& args,
                                   HeadlessOptions& options, std::ostream& out, std::ostream& err) {
    args.assign(argv + 1, argv + argc);
    if (std::string error; !EnterUserDataFolderIfAsked(args, error)) {
        err << error << "\n";
        return kExitFailed;
    }
    if (const auto error = ParseArguments(args, options)) {
        err << *error << "\n" << kUsage;
        return kExitBadOptions;
    }
    if (options.help) {
        out << kUsage;
        return kExitOk;
    }
    if (!options.copyFrom.empty()) {
        StoreEnd from, to;
        if (const auto error = ReadCopyEnds(options.copyFrom, options.copyTo, options.site, from, to)) {
            err << *error << "\n";
            return kExitBadOptions;
        }
        const auto error = CopyDatabase(from, to, [&](const std::string& table, int64_t rows) {
            out << table << ": " << rows << (rows == 1 ? " row\n" : " rows\n");
        });
        if (error) {
            err << *error << "\n";
            return kExitFailed;
        }
        out << "Copied " << from.Describe() << " to " << to.Describe() << ".\n";
        return kExitOk;
    }
    StoreLocation store;
    if (const auto error = MakeStoreLocation(options.database, options.site, store)) {
        err << *error << "\n";
        return kExitBadOptions;
    }
    SetDefaultStore(MakeStoreBackend(store));
    return std::nullopt;
}

bool PrepareOperationOptions(const HeadlessOptions& options, std::ostream& err, int* failureCode) {
    if (failureCode) *failureCode = kExitBadOptions;
    const bool rangeGiven = options.rangeGiven || !options.rangeBegin.empty() || !options.rangeEnd.empty();
    if (rangeGiven && !IsValidRange(options.rangeBegin, options.rangeEnd)) {
        err << "유효한 값이 아닙니다." << " (--range " << options.rangeBegin << "-" << options.rangeEnd << ")\n";
        return false;
    }
    try {
        CRecordset_OptionOperation rs;
        rs.Open();
        if (rs.GetRecordCount() == 0) {
            std::string begin = options.rangeBegin, end = options.rangeEnd;
            if (!rangeGiven) {
                const DefaultRange r = DefaultMonitoredRange();
                if (!r.error.empty()) {
                    err << r.error << "\n";
                    err << "No monitored range is known: give one with --range BEGIN-END.\n";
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
            err << "No operation options were stored: stored the defaults with the range " << begin
                << " - " << end << ".\n";
        } else if (rangeGiven) {
            rs.Edit();
            rs.m_IpRange_begin = options.rangeBegin;
            rs.m_IpRange_end = options.rangeEnd;
            rs.Update();
        }
        rs.Close();
        LoadOperationOptions();
        if (const auto refusal = StoredRangeRefusal(OperationOptions)) {
            err << *refusal << "\n";
            return false;
        }
    } catch (const StoreError& e) {
        std::error_code ec;
        if (!options.database.empty()) {
            err << "The store (" << DefaultStore().Describe() << ") cannot be used: " << e.what() << "\n";
        } else {
            err << "The database in " << std::filesystem::current_path(ec).string()
                << " cannot be used: " << e.what() << "\n";
        }
        if (failureCode) *failureCode = kExitFailed;
        return false;
    }
    return true;
}

std::string StoreStateNote(const HostListSink::StoreState& store) {
    if (store.reachable) return {};
    std::string note = ", store unreachable since " + store.since.Format(DateTime::kListFormat) + " (" +
                       std::to_string(store.waitingSteps) + " steps waiting in memory";
    if (store.droppedSteps > 0) note += ", " + std::to_string(store.droppedSteps) + " oldest dropped";
    if (store.droppedVisits > 0) note += ", " + std::to_string(store.droppedVisits) + " visit rows dropped";
    if (store.droppedViolations > 0) {
        note += ", " + std::to_string(store.droppedViolations) + " violation rows dropped";
    }
    return note + ")";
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
    void StepFinished() override {
        out_ << "[" << clock_.NowDateTime().Format(DateTime::kListFormat) << "] " << LoadString(2)
             << " " << rows_.size() << ", " << usage_;
        const uint64_t dropped = droppedFrames_ ? droppedFrames_() : 0;
        if (dropped > 0) out_ << ", " << dropped << " frames dropped before they could be counted";
        if (pathsLeftOut_ > 0) {
            out_ << ", " << pathsLeftOut_ << " traffic paths left out (only the " << pathsKept_
                 << " with the most bytes were stored)";
            pathsLeftOut_ = 0;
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
        // During the run the engine's only error notices are store errors, each of which
        // abandoned the rows of one timer's work.
        if (runStarted_ && caption == LoadString(26)) ++storeFailures_;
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
    bool OutputGone() const { return outputGone_; }
    int StoreFailures() const { return storeFailures_; }

private:
    std::ostream& out_;
    std::ostream& err_;
    const Clock& clock_;
    std::string startText_;
    std::function<uint64_t()> droppedFrames_;
    bool runStarted_ = false;
    bool outputGone_ = false;
    int storeFailures_ = 0;
    std::vector<HostListColumn> columns_;
    std::vector<std::vector<std::string>> rows_;
    std::string usage_ = "0 %";
    StoreState store_;
    std::size_t pathsLeftOut_ = 0;  // of the step being written
    std::size_t pathsKept_ = 0;
};

// Says on `err` when the stop could not save the statistics snapshot; false then.
bool ReportSnapshot(const CTrafficAnalyzer& analyzer, std::ostream& err) {
    if (analyzer.SnapshotError().empty()) return true;
    err << "The statistics snapshot could not be saved (" << analyzer.SnapshotError()
        << "): today's and this month's category totals of this run are lost.\n";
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

int RunHeadless(const HeadlessOptions& options, CaptureBinding& binding, std::ostream& out,
                std::ostream& err) {
    // Before anything touches the database: one run per database file.
    std::string error;
    const std::unique_ptr<DatabaseLock> lock = DatabaseLock::Acquire(error);
    if (!lock) {
        err << error << "\n";
        return kExitFailed;
    }
    std::string replayAdapter;
    if (!binding.Prepare(options, replayAdapter, error)) {
        err << error << "\n";
        return kExitFailed;
    }
    if (int code = kExitBadOptions; !PrepareOperationOptions(options, err, &code)) return code;

    const Clock& clock = SystemClock::Instance();
    TextSinks sinks(out, err, clock);
    QtTimerHost timers;
    std::unique_ptr<CMonitorEngine> engine;
    try {
        AnalyzerSettings settings;
        settings.programDirectory = options.programDirectory;
        settings.dataDirectory = options.dataDirectory;
        engine = std::make_unique<CMonitorEngine>(settings, clock,
                                                  EngineSinks{sinks, sinks, sinks, sinks, timers, sinks});
    } catch (const StoreError& e) {
        err << e.what() << "\n";
        return kExitFailed;
    }
    timers.SetEngine(engine.get());
    sinks.SetDroppedFrames([&binding, &engine] { return binding.DroppedFrames(engine->Analyzer()); });

    // The adapter of this run: by name for --interface and --replay (not stored).
    const std::string wanted = !options.interfaceName.empty() ? options.interfaceName : replayAdapter;
    if (!wanted.empty()) {
        const int index = FindAdapter(engine->Analyzer(), wanted);
        if (index < 0) {
            err << "No capture adapter named " << wanted << ".\n";
            return kExitFailed;
        }
        OperationOptions.AdapterIdx = index;
    }

    g_stopRequested = 0;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);  // the terminal closed
    // A reader of stdout that goes away (| head) shows as a failed write, not as death.
    std::signal(SIGPIPE, SIG_IGN);

    engine->StartMonitoring();
    if (!MonitoringActive.load() || !engine->Analyzer().CaptureThreadExists()) {
        // Without windows nobody would see a run that captures nothing: say why and end.
        const std::string reason = binding.LastError();
        err << (options.replayFile.empty() ? "Capture could not be started"
                                           : "The replay could not be started")
            << (reason.empty() ? "." : ": " + reason) << "\n";
        engine->StopMonitoring();
        ReportSnapshot(engine->Analyzer(), err);
        return kExitFailed;
    }
    sinks.AnnounceStart();

    int exitCode = kExitOk;
    bool stopped = false;
    // One more step and visit step take in what came since the last ones, then the run
    // is stopped and closed.
    auto stop = [&](int code) {
        if (stopped) return;
        stopped = true;
        exitCode = code;
        engine->OnTimer(CMonitorEngine::kStepTimer);
        engine->OnTimer(CMonitorEngine::kVisitTimer);
        engine->StopMonitoring();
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
        } else if (options.exitAtEnd && binding.ReplayDrained(engine->Analyzer())) {
            const std::string damage = binding.ReplayError(engine->Analyzer());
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
    if (!stopped) engine->StopMonitoring();
    const bool snapshotSaved = ReportSnapshot(engine->Analyzer(), err);
    engine.reset();
    if (sinks.StoreFailures() > 0) {
        err << sinks.StoreFailures()
            << (sinks.StoreFailures() == 1 ? " step" : " steps")
            << " of this run could not store their rows: the database holds only part of the run.\n";
        if (exitCode == kExitOk) exitCode = kExitRowsNotStored;
    }
    if (!snapshotSaved && exitCode == kExitOk) exitCode = kExitSnapshotNotSaved;
    return exitCode;
}

}  // namespace ombrix
