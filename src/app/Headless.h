#pragma once
// The headless program: one run of monitoring on a QCoreApplication event loop, the host
// list printed to stdout at every statistics step, alerts, notices and messages on stderr.
// SIGINT and SIGTERM stop the run cleanly (a last statistics and visit step, snapshot
// written, run closed) and exit 0; so does a closed stdout (SIGPIPE is ignored). The run
// holds the database lock (store/DatabaseLock.h) from start to end.
//
// Thread: everything here runs on the main thread (the program's UI thread).

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engine/Sinks.h"

namespace ombrix {

class CTrafficAnalyzer;

struct HeadlessOptions {
    bool headless = false;
    bool help = false;
    std::string interfaceName;  // --interface NAME
    std::string replayFile;     // --replay FILE
    std::string rangeBegin;     // --range BEGIN-END
    std::string rangeEnd;
    bool rangeGiven = false;    // --range was given, even with empty parts
    bool exitAtEnd = false;     // --exit-at-end (with --replay)
    std::string database;       // --database URI: a PostgreSQL server instead of the file
    std::string site;           // --site NAME: the site on that server (default: host name)
    // --language CODE: the desktop program's language (common/Language.h); the headless
    // run's output does not depend on it.
    std::string language;
    std::string copyFrom;       // --copy-database FROM TO: copy a store's rows and end
    std::string copyTo;
    // Where an earlier version kept the statistics snapshot (now beside the database);
    // empty: the program's folder and the user's data folder. Set by tests only.
    std::string programDirectory;
    std::string dataDirectory;
};

// Exit codes of the headless run.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;            // could not start, or the database is in use
inline constexpr int kExitBadOptions = 2;        // usage error, refused range or options
// With --exit-at-end: the capture file is damaged: it could not be read to its end, or
// records that contradict themselves were skipped (the frames that could be read are
// counted and stored).
inline constexpr int kExitDamagedCapture = 3;
inline constexpr int kExitRowsNotStored = 4;     // the run went on, but some steps' rows were lost
// The statistics snapshot could not be saved at the end: the day's and the month's totals
// of the run are lost (the rows are stored). The desktop program ends with the same code.
inline constexpr int kExitSnapshotNotSaved = 5;

// What a step line adds while the store's server cannot be reached (empty while it can):
// since when, the steps waiting in memory and the rows dropped meanwhile.
std::string StoreStateNote(const HostListSink::StoreState& store);

// Parses the program's arguments (without argv[0]). Returns the error text for a usage
// error.
std::optional<std::string> ParseArguments(const std::vector<std::string>& args, HeadlessOptions& out);
extern const char* const kUsage;

// The start that both programs share: takes the user-data flag (entering that folder),
// parses the arguments into `options` and `args` (without argv[0] and the flag), and
// answers --help. Returns the exit code when the program ends here, after saying why on
// `out` or `err`.
std::optional<int> ReadCommandLine(int argc, char** argv, std::vector<std::string>& args,
                                   HeadlessOptions& options, std::ostream& out, std::ostream& err);

// How the capture library reaches this machine's capture back ends: live interfaces, and
// a replay adapter for a pcap file. The program binds the real library; tests a fake.
class CaptureBinding {
public:
    virtual ~CaptureBinding() = default;
    // Readies the library before the adapters are listed. With a replay file, returns the
    // name under which its adapter is listed. False with `error` when it cannot.
    virtual bool Prepare(const HeadlessOptions& options, std::string& replayAdapter,
                         std::string& error) = 0;
    // True once every frame of the replay has been read by the capture thread of
    // `analyzer` and accounted. Polled every few milliseconds during a run with
    // --exit-at-end.
    virtual bool ReplayDrained(const CTrafficAnalyzer& analyzer) = 0;
    // Once drained: how the replay's file was damaged (why it stopped before the end of
    // the file, what the reader reported and how many records it read; records skipped);
    // empty when every record was read whole.
    virtual std::string ReplayError(const CTrafficAnalyzer&) { return {}; }
    // Why the last adapter open failed (e.g. the missing capture privilege); may be empty.
    virtual std::string LastError() { return {}; }
    // Frames of the current run that were dropped before they could be counted (by the
    // kernel or for want of room in the driver); polled at every statistics step.
    virtual uint64_t DroppedFrames(const CTrafficAnalyzer&) { return 0; }
};

// Prepares the Option_Operation row before a run: a --range is checked by the range rule
// ("유효한 값이 아닙니다." on `err` and false when it is refused) and stored; with no row
// the defaults are stored, with the range from --range or from the first adapter's
// address, and `err` says so. Loads OperationOptions, whose stored range must keep the
// rule as well. False on any failure (text on err), with the exit code in `failureCode`
// when given: kExitBadOptions for a refused range, kExitFailed when the database cannot
// be used (the text then names its folder).
bool PrepareOperationOptions(const HeadlessOptions& options, std::ostream& err,
                             int* failureCode = nullptr);

// The index of the adapter named `name` in the analyzer's list (listed afresh), or -1.
int FindAdapter(CTrafficAnalyzer& analyzer, const std::string& name);

// Runs the program headless until a signal, a closed stdout or, with --exit-at-end, the
// end of the replay. Returns one of the exit codes above. REQUIRES: a QCoreApplication
// exists.
int RunHeadless(const HeadlessOptions& options, CaptureBinding& binding, std::ostream& out,
                std::ostream& err);

}  // namespace ombrix
