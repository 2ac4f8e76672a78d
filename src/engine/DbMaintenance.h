#pragma once
// The clean-up of the log tables by age and row count, and the initialisation of the
// traffic log data. UI thread only.

namespace ombrix {

class Clock;
class MessageBoxAsker;
class NoticeSink;

// Runs one clean-up by OperationOptions (DB_DeleteType, DB_DeleteParam) over
// TrafficStatistic, TrafficPath, ViolationLog and VisitSite, in that order, and then the
// IPv6 paths and visits (TrafficPath6, VisitSite6): the age rule first, then the count
// rule. Shows the clean-up notice once, before the first deletion.
// Store errors are thrown; what was deleted stays deleted. Returns the rows deleted.
long RunDbMaintenanceTables(const Clock& clock, NoticeSink& notice);

// Asks, then empties TrafficPath, TrafficStatistic and VisitSite (and their IPv6 side,
// TrafficPath6 and VisitSite6), and says it is done.
// A failure deleting single rows is passed over; other store errors are thrown (no
// completion message then). Returns false when the user said No.
bool InitializeLogData(MessageBoxAsker& messages);

}  // namespace ombrix
