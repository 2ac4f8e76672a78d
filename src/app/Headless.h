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

#include "app/CommandLine.h"
#include "common/Problem.h"
#include "engine/Sinks.h"
#include "ui/core/RunStateText.h"

namespace ombrix {

class CTrafficAnalyzer;


// How the capture library reaches this machine's capture back ends: live interfaces, and
// a replay adapter for a pcap file. The program binds the real library; tests a fake.
class CaptureBinding {
public:
    virtual ~CaptureBinding() = default;
    // Readies the library before the adapters are listed. With a replay file, returns the
    // name under which its adapter is listed. False with `error` when it cannot.
    virtual bool Prepare(const HeadlessOptions& options, std::string& replayAdapter,
                         Problem& error) = 0;
    // True once every frame of the replay has been read by the capture thread of
    // `analyzer` and accounted. Polled every few milliseconds during a run with
    // --exit-at-end.
    virtual bool ReplayDrained(const CTrafficAnalyzer& analyzer) = 0;
    // Once drained: how the replay's file was damaged (why it stopped before the end of
    // the file, what the reader reported and how many records it read; records skipped);
    // empty when every record was read whole.
    virtual std::string ReplayError(const CTrafficAnalyzer&) { return {}; }
    // Why the last adapter open failed (e.g. the missing capture privilege); may be empty.
    virtual Problem LastError() { return {}; }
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
// The same with the failure as a problem (for a message box); `notes` hears what was stored.
bool PrepareOperationOptions(const HeadlessOptions& options, std::ostream& notes, Problem& failure,
                             int* failureCode = nullptr);

// The index of the adapter named `name` in the analyzer's list (listed afresh), or -1.
int FindAdapter(CTrafficAnalyzer& analyzer, const std::string& name);

// Runs the program headless until a signal, a closed stdout or, with --exit-at-end, the
// end of the replay. Returns one of the exit codes above. REQUIRES: a QCoreApplication
// exists.
int RunHeadless(const HeadlessOptions& options, CaptureBinding& binding, std::ostream& out,
                std::ostream& err);

}  // namespace ombrix
