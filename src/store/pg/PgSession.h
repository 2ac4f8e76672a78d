#pragma once
// PgSession: one libpq session with a site (a schema) of a PostgreSQL server: the
// connection and its name for messages, the site's schema as the only search path, a
// transaction whose BEGIN goes with its first statement, and a new session after the
// server went away. Statements are prepared once per session (store/pg/PgStatements.h);
// every value travels as a parameter (store/pg/PgValues.h).
//
// Ownership: owns its PGconn, finished by the destructor. Thread: one at a time.
// Errors: StoreError whose text begins with Name(); Unreachable() when the server could
// not be reached (the next use tries a new session, attempts a few seconds apart).
// Waits: every exchange with the server is non-blocking and ends at pg::kAnswerDeadline
// (store/pg/PgWait.h); a server silent that long is given up like a lost one (GiveUp),
// and its statement is unreachable. The server gives up its side past
// pg::kServerStatementLimit (the session's lock_timeout and statement_timeout).
// Work off the steps' thread waits pg::kReaderAnswerDeadline instead: a reader's session
// (Use::Reader), on which the server also refuses every write
// (default_transaction_read_only), and a session of --copy-database (Use::Bulk).

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/ServerStore.h"
#include "store/pg/PgStatements.h"
#include "store/pg/PgValues.h"

namespace ombrix {

class PgSession {
public:
    enum class Use { Writer, Bulk, Reader };
    explicit PgSession(StoreLocation location, Use use = Use::Writer) : location_(std::move(location)), use_(use) {}
    ~PgSession();
    PgSession(const PgSession&) = delete;
    PgSession& operator=(const PgSession&) = delete;

    // Connects and makes the site's schema the search path. Throws StoreError (unreachable).
    void Open();

    // "the site S on the PostgreSQL server HOST:PORT (database D)".
    const std::string& Name() const { return name_; }
    const StoreLocation& Location() const { return location_; }
    bool ReadOnly() const { return use_ == Use::Reader; }
    // The site's schema as a quoted name, for statements that name it.
    const std::string& Schema() const { return schema_; }

    // A prepared statement with its answer's status checked against `wanted`. Outside a
    // transaction a session the server ended since its last use is replaced and the
    // statement runs once more; inside one, the caller hears of the lost transaction.
    pg::ResultPtr Run(const std::string& sql, const std::vector<SqlParam>& params, ExecStatusType wanted);
    // Run with the rows given to `row`, in order.
    void Query(const std::string& sql, const std::vector<SqlParam>& params,
               const std::function<void(const RowReader&)>& row);
    // Run of a statement that returns no rows; the number of rows it changed.
    int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params);
    // A statement without values, not prepared (the site's set-up).
    void Plain(const std::string& sql);
    // `params` as they travel for `sql` (StoreError for a text holding NUL).
    pg::Params Bind(const std::string& sql, const std::vector<SqlParam>& params) const {
        return pg::Bind(sql, params, name_);
    }

    // The transaction. Begin only marks it: BEGIN goes to the server with its first
    // statement, in one exchange.
    void Begin() { beginPending_ = true; }
    void Commit();
    void Rollback() noexcept;
    bool InTransaction() const;
    // Inside a transaction on the server, or one whose BEGIN waits for its first statement.
    bool OpenOrOpening() const;
    bool BeginPending() const { return beginPending_; }
    // For an exchange that sends BEGIN itself (store/pg/PgPipeline.h): BEGIN was answered;
    // or it is to be sent once more, on a new session.
    void BeginAnswered() { beginPending_ = false; }
    void BeginAgain() { beginPending_ = true; }

    // The session's life.
    bool Connected() const { return PQstatus(conn_) == CONNECTION_OK; }
    // Connected, and the server has not ended the session: its farewell shows on the
    // socket without a round trip.
    bool Alive();
    // A new session after the server went away (nothing when the session is connected);
    // throws StoreError (unreachable) when there is none, attempts a few seconds apart.
    void Reconnect();
    // Reconnect at once, whenever the last attempt was.
    void ReconnectNow();
    // A new session in place of this one (PQreset), its prepared statements forgotten;
    // the search path is not set (SetSearchPath).
    void Reset();
    // Gives up a session left in no known state for a new one, with the search path set
    // when the server answers.
    void Replace();
    void SetSearchPath();
    // A session whose object closed: reusable when it is connected and idle (a
    // transaction left open is rolled back).
    bool Reusable();

    // For an exchange that drives libpq itself (the pipeline, the prepared statements).
    PGconn* Raw() const { return conn_; }
    // The next result of what was sent, as PQgetResult, waiting at most AnswerDeadline()
    // for it; null at the end of a query's results, and when the session was given up.
    PGresult* NextResult();
    // PQexec's answer to what was just sent (`sent`: the send succeeded): the first
    // failing result, or else the last; null when nothing came (the session is gone).
    pg::ResultPtr Answer(bool sent);
    // The server did not answer in time: the session is closed as though the server had
    // ended it, and the next attempt to reach it waits the usual pause.
    void GiveUp();
    bool GaveUp() const { return gaveUp_; }
    PgStatements& Statements() { return statements_; }
    // libpq's last message on this session.
    std::string LastMessage() const;
    // The failure of `what` ("query failed", "the site cannot be written", ...) with the
    // server's answer `r` (null: libpq's message): unreachable when the session is gone,
    // "disk full" named when the server says so.
    [[noreturn]] void Fail(const std::string& what, const PGresult* r) const;
    // How long the session waits for a silent server: pg::kAnswerDeadline, or
    // pg::kReaderAnswerDeadline off the steps' thread (a reader, a copy).
    std::chrono::milliseconds AnswerDeadline() const;

private:
    std::string Quoted(const std::string& name) const;
    // A new session in place of the lost one (PQresetStart), within pg::kAnswerDeadline.
    bool ResetWithin();
    bool RetryOnNewSession(bool wasIdle);
    pg::ResultPtr BeginAndRun(const PgStatements::Statement& statement, const pg::Params& b);
    void PlainOnce(const std::string& sql, bool retried);
    pg::ResultPtr RunOnce(const std::string& sql, const std::vector<SqlParam>& params, ExecStatusType wanted,
                          bool retried);

    StoreLocation location_;
    Use use_;
    PGconn* conn_ = nullptr;
    std::string name_;
    std::string schema_;
    bool beginPending_ = false;  // Begin was called; BEGIN goes with the next statement
    std::chrono::steady_clock::time_point lastAttempt_{};
    std::string lastError_;
    bool gaveUp_ = false;  // GiveUp closed the session; cleared by the next connection
    PgStatements statements_;
};

}  // namespace ombrix
