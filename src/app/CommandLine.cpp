/*
 * Turns the argument vector into CommandLineOptions and runs the start that both programs share.
 * ParseArguments walks the arguments once: an option that takes a value pulls the next argument
 * through a small reader that moves the shared index forward, and the web and export options are
 * looked up in tables of pointers-to-member that ReadStringOption writes through. Checks that
 * involve more than one option run after the loop, so options may come in any order.
 * ReadCommandLine then settles, in order, the user-data folder, parsing, --help, --web-password
 * and --copy-database, each of which ends the program with an exit code; otherwise it makes the
 * chosen store the default and lets the caller go on.
 */
#include "app/CommandLine.h"

#include <functional>
#include <iostream>
#include <ostream>
#include <span>

#include "common/Language.h"
#include "common/ProgramFiles.h"
#include "store/CopyDatabase.h"
#include "store/ServerStore.h"
#include "web/PasswordCommand.h"

namespace ombrix {

// Printed on stdout for --help, and on stderr after the error text of a usage error.
const char* const kUsage =
    "Usage: ombrixview [--headless] [--interface NAME | --replay FILE [--exit-at-end]]\n"
    "                  [--range BEGIN-END] [--user-data] [--language ko|en]\n"
    "                  [--database postgresql://... [--site NAME]]\n"
    "                  [--web ADDR:PORT [--web-users FILE] [--web-cert FILE --web-key FILE]]\n"
    "       ombrixview --export TABLE [--from DATE] [--to DATE] [--host ADDRESS]\n"
    "                  [--format csv|json] [--database postgresql://... [--site NAME]]\n"
    "       ombrixview --web-password USER [--web-users FILE]\n"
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
    "  --export        write the rows of TABLE to stdout and end, without capturing: from\n"
    "                  the working folder's database file or a --database site, read only\n"
    "  --from, --to    with --export: the first and last time, YYYY-MM-DD or\n"
    "                  YYYY-MM-DDTHH:MM\n"
    "  --host          with --export: one host's rows (an IPv4 or IPv6 address)\n"
    "  --format        with --export: csv (the default) or json\n"
    "  --web           serve the live view, its JSON API and Prometheus metrics on\n"
    "                  ADDR:PORT (IPv6 as [::1]:8080); only loopback without a login and TLS\n"
    "  --web-users     the web logins file (made by --web-password)\n"
    "  --web-cert, --web-key\n"
    "                  the web server's TLS certificate and key (PEM files)\n"
    "  --web-password  set, change or remove USER's web login (asks for the password)\n"
    "  --web-metrics-hosts N\n"
    "                  the hosts (1 to 65536, default 1024, those with the most bytes) whose\n"
    "                  metrics have series of their own; the others are summed as one\n"
    "Without --interface or --replay the adapter of the stored options is used.\n"
    "SIGINT, SIGTERM or SIGHUP stops the run cleanly.\n";

namespace {

using ValueReader = std::function<std::optional<std::string>()>;

// An option that takes one text.
struct StringOption {
    const char* name;
    // A pointer to the member that receives the text, so one table and one loop can fill several
    // different fields.
    std::string CommandLineOptions::*field;
    const char* error;  // said when the text is missing
};

// Takes `a` when it is one of `options`. Returns nothing when it is none of them, an
// empty text when it was taken, and the error text when its value is missing.
std::optional<std::string> ReadStringOption(const std::string& a, const ValueReader& value,
                                            CommandLineOptions& out,
                                            std::span<const StringOption> options) {
    // A linear search that takes the first entry whose name matches exactly; a name found in no
    // entry leaves `out` untouched.
    for (const StringOption& option : options) {
        if (a != option.name) continue;
        // This can consume the caller's next argument, moving its index past the value.
        const auto v = value();
        // When the value is missing, the field keeps whatever it held before, and the error text
        // ends the parse.
        if (!v) return std::string(option.error);
        out.*option.field = *v;
        return std::string();
    }
    return std::nullopt;
}

// The web server's options. Returns nothing when `a` is not one of them, an empty text
// when it was taken, and the error text otherwise.
std::optional<std::string> ReadWebOption(const std::string& a, const ValueReader& value,
                                         CommandLineOptions& out) {
    // Built once, on the first call; the error texts are the ones returned when a value is
    // missing.
    static const StringOption kOptions[] = {
        {"--web", &CommandLineOptions::web, "--web needs ADDR:PORT, e.g. 127.0.0.1:8080 or [::1]:8080."},
        {"--web-users", &CommandLineOptions::webUsers, "--web-users needs a file."},
        {"--web-cert", &CommandLineOptions::webCert, "--web-cert needs a PEM file."},
        {"--web-key", &CommandLineOptions::webKey, "--web-key needs a PEM file."},
        {"--web-password", &CommandLineOptions::webPasswordUser, "--web-password needs a user name."},
    };
    return ReadStringOption(a, value, out, kOptions);
}

// The export's options, as ReadWebOption.
std::optional<std::string> ReadExportOption(const std::string& a, const ValueReader& value,
                                            CommandLineOptions& out) {
    static const StringOption kOptions[] = {
        {"--export", &CommandLineOptions::exportTable, "--export needs a table name."},
        {"--from", &CommandLineOptions::exportFrom, "--from needs a date, YYYY-MM-DD or YYYY-MM-DDTHH:MM."},
        {"--to", &CommandLineOptions::exportTo, "--to needs a date, YYYY-MM-DD or YYYY-MM-DDTHH:MM."},
        {"--host", &CommandLineOptions::exportHost, "--host needs an address."},
        {"--format", &CommandLineOptions::exportFormat, "--format needs csv or json."},
    };
    // The value is stored before it is checked, so `--format xml` leaves "xml" in exportFormat and
    // then returns the error below; the check runs only when --format itself was taken without
    // error.
    auto taken = ReadStringOption(a, value, out, kOptions);
    if (taken && taken->empty() && a == "--format" && out.exportFormat != "csv" && out.exportFormat != "json") {
        return "--format needs csv or json.";
    }
    return taken;
}

// A whole number from `low` to `high`, written in decimal digits only.
std::optional<std::size_t> ReadCount(const std::string& text, std::size_t low, std::size_t high) {
    // Digits only refuses signs and spaces, and nine digits at most (up to 999999999) keeps
    // std::stoul within the range of unsigned long, so it cannot throw; leading zeros pass, so
    // "0065536" reads as 65536.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const std::size_t n = std::stoul(text);
    // With the bounds 1 to 65536, "0" and "65537" both give nullopt, which the caller reports as a
    // usage error.
    if (n < low || n > high) return std::nullopt;
    return n;
}

}  // namespace

std::optional<std::string> ParseArguments(const std::vector<std::string>& args, HeadlessOptions& out) {
    // `i` is captured by reference in `value`, so an option that takes a value makes the loop skip
    // that value.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::optional<std::string> {
            // An empty next argument counts as missing and is not consumed: `--site ""` is refused
            // rather than setting an empty site.
            if (i + 1 >= args.size() || args[i + 1].empty()) return std::nullopt;
            // Pre-increment: the value is read at the advanced index, and the loop's own ++i then
            // moves past it.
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
            // TO is read only when FROM was found; if either is missing, the one error below
            // covers both cases.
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
            // Splits at the first dash: "a-b-c" gives BEGIN "a" and END "b-c". A bare "-" passes
            // with two empty parts, and rangeGiven still records that --range was given.
            const size_t dash = v ? v->find('-') : std::string::npos;
            if (!v || dash == std::string::npos) return "--range needs BEGIN-END, e.g. 192.168.0.1-192.168.0.255.";
            out.rangeBegin = v->substr(0, dash);
            out.rangeEnd = v->substr(dash + 1);
            out.rangeGiven = true;
        } else if (a == "--language") {
            const auto v = value();
            if (!v || !IsLanguageCode(*v)) return "--language needs a language code, e.g. ko or en.";
            out.language = *v;
        } else if (a == "--web-metrics-hosts") {
            const auto v = value();
            const auto hosts = v ? ReadCount(*v, 1, 65536) : std::nullopt;
            if (!hosts) return "--web-metrics-hosts needs a number of hosts from 1 to 65536.";
            out.webMetricsHosts = *hosts;
        } else if (const auto web = ReadWebOption(a, value, out)) {
            if (!web->empty()) return *web;
        } else if (const auto exported = ReadExportOption(a, value, out)) {
            if (!exported->empty()) return *exported;
        } else {
            // The first unknown argument ends the parse, so any arguments after it are never
            // examined.
            return "Unknown argument: " + a;
        }
    }
    // Checked only after the loop, so `--replay f --interface eth0` is refused just as the reverse
    // order is.
    if (!out.interfaceName.empty() && !out.replayFile.empty()) return "Give --interface or --replay, not both.";
    if (out.exitAtEnd && out.replayFile.empty()) return "--exit-at-end needs --replay.";
    // Any one of these being set counts, since the value reader never stores an empty text.
    const bool exportChoice = !out.exportFrom.empty() || !out.exportTo.empty() ||
                              !out.exportHost.empty() || !out.exportFormat.empty();
    if (exportChoice && out.exportTable.empty()) return "--from, --to, --host and --format need --export.";
    return std::nullopt;
}

std::optional<int> ReadCommandLine(int argc, char** argv, std::vector<std::string>& args,
                                   HeadlessOptions& options, std::ostream& out, std::ostream& err) {
    args.assign(argv + 1, argv + argc);
    // Runs before parsing: ParseArguments has no branch for --user-data, so the flag has to be
    // gone from `args` by the time it is parsed.
    if (std::string error; !EnterUserDataFolderIfAsked(args, error)) {
        err << error << "\n";
        return kExitFailed;
    }
    // A usage error returns kExitBadOptions (2) after the error text and the usage text.
    if (const auto error = ParseArguments(args, options)) {
        err << *error << "\n" << kUsage;
        return kExitBadOptions;
    }
    // Answered only after a full parse, so `--help --bogus` still ends as a usage error.
    if (options.help) {
        out << kUsage;
        return kExitOk;
    }
    // Ends before any store is chosen or opened; without --web-users, the logins go to
    // kDefaultWebUsersFile.
    if (!options.webPasswordUser.empty()) {
        const std::string file = options.webUsers.empty() ? kDefaultWebUsersFile : options.webUsers;
        return RunWebPasswordCommand(options.webPasswordUser, file, std::cin, out, err);
    }
    // Ends the program: ends that cannot be read count as bad options (2), and a copy that fails
    // counts as failed (1).
    if (!options.copyFrom.empty()) {
        StoreEnd from, to;
        if (const auto error = ReadCopyEnds(options.copyFrom, options.copyTo, options.site, from, to)) {
            err << *error << "\n";
            return kExitBadOptions;
        }
        const auto error = CopyDatabase(from, to, [&](const std::string& table, int64_t rows) {
            // Called for each table with its row count: 1 prints "1 row" and 3 prints "3 rows".
            out << table << ": " << rows << (rows == 1 ? " row\n" : " rows\n");
        });
        if (error) {
            err << *error << "\n";
            return kExitFailed;
        }
        out << "Copied " << from.Describe() << " to " << to.Describe() << ".\n";
        return kExitOk;
    }
    // The store is chosen only for a run that goes on; a refused URI or site is a usage error.
    StoreLocation store;
    if (const auto error = MakeStoreLocation(options.database, options.site, store)) {
        err << *error << "\n";
        return kExitBadOptions;
    }
    // Set before returning nullopt, so everything the caller opens later uses this store.
    SetDefaultStore(MakeStoreBackend(store));
    return std::nullopt;
}

}  // namespace ombrix
