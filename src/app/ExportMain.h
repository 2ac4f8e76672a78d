#pragma once
// `ombrixview --export TABLE`: writes a table's rows to `out` from a read-only look at the
// default store (the working folder's file or the --database site), without capturing
// and without the writer's lock, and returns the exit code (kExitBadOptions for a bad
// argument, kExitFailed when the store cannot be read or `out` fails).
//
// Thread: the main thread; no Qt needed.

#include <iosfwd>

#include "app/CommandLine.h"

namespace ombrix {

int RunExport(const CommandLineOptions& options, std::ostream& out, std::ostream& err);

}  // namespace ombrix
