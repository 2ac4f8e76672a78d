#pragma once
// How both programs word the state of a run that the user should know of: the store that
// cannot be reached (the rows waiting in memory, the rows dropped) and the statistics
// snapshot that could not be saved. The headless program's step line keeps fixed English
// words (its output does not change with the language); the desktop program's tray
// tooltip and message box go through the translation path. One place for both, so the
// two never tell different things.

#include <QString>

#include <string>

#include "common/Problem.h"
#include "engine/Sinks.h"

namespace ombrix {

// What a step line adds while the store's server cannot be reached (empty while it can):
// since when, the steps waiting in memory and the rows dropped meanwhile.
std::string StoreStateNote(const HostListSink::StoreState& store);
// The tray tooltip's line for the same, in the program's language; empty while it can.
QString StoreStateText(const HostListSink::StoreState& state);

// The stop could not save the statistics snapshot: today's and this month's category
// totals of the run are lost. `reason` is the analyzer's SnapshotError(). Worded by
// EnglishText or DesktopMessageText.
Problem SnapshotLost(const std::string& reason);

}  // namespace ombrix
