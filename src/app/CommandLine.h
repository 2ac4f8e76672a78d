#pragma once
// The command line that both programs read: the options, their exit codes, the usage text,
// and the start they share (the user-data flag, --help, --copy-database, and the choice of
// the store: the database file of the working folder or a site on a PostgreSQL server,
// made the default store here).
//
// Thread: the main thread, before anything else runs.

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace ombrix {

struct CommandLineOptions {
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
    // --export TABLE: write a table's rows to stdout and end, reading the store without
    // taking the writer's lock; --from, --to, --host and --format choose the rows and form.
    std::string exportTable;
    std::string exportFrom;      // --from YYYY-MM-DD[THH:MM]
    std::string exportTo;        // --to YYYY-MM-DD[THH:MM]
    std::string exportHost;      // --host ADDRESS
    std::string exportFormat;    // --format csv|json (empty: csv)
    // --web ADDR:PORT: serve the live view, its JSON API and the metrics (off when empty).
    std::string web;
    std::string webUsers;        // --web-users FILE: the logins (salted hashes)
    std::string webCert;         // --web-cert FILE: the TLS certificate (PEM)
    std::string webKey;          // --web-key FILE: its key (PEM)
    std::string webPasswordUser; // --web-password USER: set, change or remove a login, and end
    // --web-metrics-hosts N: the hosts with metrics series of their own (the rest are summed);
    // 0: the server's default.
    std::size_t webMetricsHosts = 0;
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

// The name the headless run's callers knew it by.
using HeadlessOptions = CommandLineOptions;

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

}  // namespace ombrix
