#pragma once
// The server sessions a program keeps on a site of a PostgreSQL server, whatever windows
// are open and whoever reads: the site's lock (a session of its own, as a session-level
// advisory lock lives and dies with its session), one writer session shared by the
// step's tables (store/StoreBackend.h, Open; store/pg/PgWriterSession.h), and a bounded
// set of reader sessions lent to the history windows' look-ups, the web page and the
// export (store/StoreReader.h, store/pg/PgReaders.h). A server with the default
// max_connections of 100 thus takes some thirty probes. (--copy-database is a program
// of its own and outside this budget.)
//
// Thread: any; the budget is set once at start, before the store is used.

#include <chrono>

namespace ombrix {

// The sessions of the site's lock and of the writer.
inline constexpr int kLockAndWriterSessions = 2;
// A headless probe: lock, writer and one reader.
inline constexpr int kHeadlessServerSessions = 3;
// The desktop program: lock, writer and three readers (lent to its history windows'
// look-ups, the web page and exports, each for one piece of work).
inline constexpr int kDesktopServerSessions = 5;
// How long a reader waits for a free reader session before it is refused.
inline constexpr std::chrono::seconds kReaderWait{10};

// The program's budget (kHeadlessServerSessions until set). REQUIRES: sessions >= 3.
void SetServerSessionBudget(int sessions);
int ServerSessionBudget();
// The reader sessions of the budget.
inline int ReaderSessions() { return ServerSessionBudget() - kLockAndWriterSessions; }

}  // namespace ombrix
