#include "app/CommandLine.h"

#include <ostream>

#include "common/Language.h"
#include "common/ProgramFiles.h"
#include "store/CopyDatabase.h"
#include "store/ServerStore.h"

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

}  // namespace ombrix
