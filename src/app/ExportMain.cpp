/*
 * Runs the export command. It first refuses any option that would start a capture or a server,
 * then turns the export arguments into an ExportChoice and writes that table from a read-only
 * store reader to `out`. Each failure is reported on `err` and ends with an exit code for either
 * bad options or a failed run.
 */
#include "app/ExportMain.h"

#include <ostream>

#include "export/TableExport.h"
#include "store/StoreError.h"
#include "store/StoreReader.h"

namespace ombrix {

namespace {

// An export starts no capture and no server: options that ask for one are a mistake.
bool AsksForARun(const CommandLineOptions& o) {
    return o.headless || !o.interfaceName.empty() || !o.replayFile.empty() || o.rangeGiven || o.exitAtEnd ||
           !o.web.empty();
}

}  // namespace

int RunExport(const CommandLineOptions& options, std::ostream& out, std::ostream& err) {
    if (AsksForARun(options)) {
        err << "--export reads the stored history only: leave out --headless, --interface, --replay, "
               "--range, --exit-at-end and --web.\n";
        return kExitBadOptions;
    }
    ExportChoice choice;
    // A returned error means the arguments were refused; the usage text follows it.
    if (const auto error = MakeExportChoice(options.exportTable, options.exportFrom, options.exportTo,
                                            options.exportHost, options.exportFormat, choice)) {
        err << *error << "\n" << kUsage;
        return kExitBadOptions;
    }
    try {
        const auto reader = OpenStoreReader(DefaultStore());
        // A false return reports a failed write to `out`, whereas a store failure arrives as a
        // thrown StoreError.
        if (!WriteExport(*reader, choice, out)) {
            err << "The export could not be written to the output.\n";
            return kExitFailed;
        }
    } catch (const StoreError& e) {
        // Flushes the rows written before the store failed, ahead of the message.
        out.flush();
        err << "The export stopped: " << e.what() << "\n";
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace ombrix
