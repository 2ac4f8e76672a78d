#pragma once
// Bounded waits on a libpq connection in non-blocking mode: every wait for the server (a
// connection's set-up, room to send, a statement's answer) ends at a deadline, so that a
// server that keeps its connection open and answers nothing (a lock it waits on, a stalled
// route) holds no caller for longer than kAnswerDeadline. A server silent that long is
// treated as gone: the caller gives the connection up (Abandon) and reports the statement
// as unreachable.
//
// Thread: the connection's (one at a time). Never throws.

#include <libpq-fe.h>

#include <chrono>

namespace ombrix::pg {

// The longest a session waits for its server without hearing from it. Short enough that
// a 3-second statistics step, and a 5-second stop, keep their bounds with one such wait.
inline constexpr std::chrono::milliseconds kAnswerDeadline{2000};
// What the server itself spends on a statement at most, lock waits included (the
// session's lock_timeout and statement_timeout): a little past the client's deadline, so
// that the server stops work whose answer nobody waits for any more.
inline constexpr std::chrono::milliseconds kServerStatementLimit = kAnswerDeadline + std::chrono::seconds(1);
// The same two for work off the steps' thread, the reader sessions (store/StoreReader.h:
// history look-ups, exports, a web page over a year of rows) and --copy-database's (a
// table's rows, ANALYZE): a long query is theirs to wait for; a silent server is still
// given up in the end.
inline constexpr std::chrono::milliseconds kReaderAnswerDeadline{30000};
inline constexpr std::chrono::milliseconds kReaderStatementLimit = kReaderAnswerDeadline + std::chrono::seconds(1);

// Sends what libpq still holds and waits until the answer can be read without blocking
// (PQgetResult returns at once). The deadline runs from the last byte the server sent.
// False when the server said nothing for kAnswerDeadline; true also when the connection
// failed (the failure is then in the result).
bool AwaitAnswer(PGconn* conn, std::chrono::milliseconds silence = kAnswerDeadline);
// Drives a connection attempt started by PQconnectStartParams (with PQconnectPoll) or
// PQresetStart (with PQresetPoll) to its end, within kAnswerDeadline (connecting is no
// longer for a reader): true when connected.
// False when it failed (PQstatus reads CONNECTION_BAD) or the deadline passed (the
// attempt is left unfinished, neither bad nor connected).
bool AwaitConnected(PGconn* conn, PostgresPollingStatusType (*step)(PGconn*));
// Ends the connection's socket without waiting for the server: every later call on `conn`
// returns at once and PQstatus reads CONNECTION_BAD, as after a lost connection.
void Abandon(PGconn* conn);

}  // namespace ombrix::pg
