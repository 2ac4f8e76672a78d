#include "store/pg/PgSession.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "store/StoreError.h"
#include "store/pg/PgUri.h"
#include "store/pg/PgWait.h"

namespace ombrix {
namespace {

constexpr std::chrono::seconds kReconnectPause{2};

bool Failed(const PGresult* r) {
    const ExecStatusType s = PQresultStatus(r);
    return s == PGRES_FATAL_ERROR || s == PGRES_BAD_RESPONSE || s == PGRES_PIPELINE_ABORTED;
}

std::string HostName() {
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

}  // namespace

PgSession::~PgSession() {
    if (conn_) PQfinish(conn_);
}

void PgSession::Open() {
    // The program's own name first, so that the URI's own settings win; UTF-8 always.
    const std::string application = "ombrixview " + std::to_string(getpid()) + "@" + HostName();
    // Keepalives and a bound on unacknowledged sends find a peer gone from the network;
    // the waits' own deadline (store/pg/PgWait.h) covers one that stays but is silent.
    const char* keys[] = {"fallback_application_name", "keepalives", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "tcp_user_timeout", "dbname", "client_encoding", nullptr};
    const std::string userTimeout = std::to_string(pg::kServerStatementLimit.count());
    const char* values[] = {application.c_str(), "1", "5", "2", "2", userTimeout.c_str(), location_.server.c_str(),
                            "UTF8", nullptr};
    conn_ = PQconnectStartParams(keys, values, 1);
    name_ = DescribeSite(location_);
    if (!conn_) throw StoreError(name_ + " cannot be reached: out of memory.", true);
    const bool connected = PQstatus(conn_) != CONNECTION_BAD && pg::AwaitConnected(conn_, PQconnectPoll);
    if (!connected) {
        gaveUp_ = PQstatus(conn_) != CONNECTION_BAD;
        throw StoreError(name_ + " cannot be reached: " + LastMessage() + ".", true);
    }
    PQsetnonblocking(conn_, 1);
    name_ = SiteText(location_.site, PQhost(conn_), PQport(conn_), PQdb(conn_));
    // The server's notices ("... already exists, skipping") are not the user's business.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    schema_ = Quoted(location_.site);
    SetSearchPath();
}

std::string PgSession::Quoted(const std::string& name) const {
    char* q = PQescapeIdentifier(conn_, name.data(), name.size());
    if (!q) throw StoreError("the name " + name + " cannot be quoted: " + LastMessage());
    std::string out(q);
    PQfreemem(q);
    return out;
}

void PgSession::Query(const std::string& sql, const std::vector<SqlParam>& params,
                      const std::function<void(const RowReader&)>& row) {
    pg::ResultPtr r = Run(sql, params, PGRES_TUPLES_OK);
    const int n = PQntuples(r.get());
    for (int i = 0; i < n; ++i) row(pg::Row(r.get(), i));
}

int64_t PgSession::Execute(const std::string& sql, const std::vector<SqlParam>& params) {
    pg::ResultPtr r = Run(sql, params, PGRES_COMMAND_OK);
    return std::strtoll(PQcmdTuples(r.get()), nullptr, 10);
}

void PgSession::Commit() {
    if (beginPending_) {  // nothing was sent
        beginPending_ = false;
        return;
    }
    pg::ResultPtr r = Answer(PQsendQuery(conn_, "COMMIT") == 1);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail("the site cannot be written", r.get());
    // COMMIT of a transaction that a failed statement ended answers ROLLBACK.
    if (std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0) {
        throw StoreError(name_ + ": the writes of the batch were not stored: a statement in it had failed.");
    }
}

void PgSession::Rollback() noexcept {
    beginPending_ = false;
    if (conn_ && PQstatus(conn_) == CONNECTION_OK && PQtransactionStatus(conn_) != PQTRANS_IDLE) {
        Answer(PQsendQuery(conn_, "ROLLBACK") == 1);
    }
}

PGresult* PgSession::NextResult() {
    if (gaveUp_) return nullptr;
    if (!pg::AwaitAnswer(conn_, AnswerDeadline())) {
        GiveUp();
        return nullptr;
    }
    return PQgetResult(conn_);
}

pg::ResultPtr PgSession::Answer(bool sent) {
    pg::ResultPtr answer = pg::NoResult();
    if (!sent) return answer;
    while (PGresult* r = NextResult()) {
        pg::ResultPtr next(r, PQclear);
        if (!answer || !Failed(answer.get())) answer = std::move(next);
    }
    // A part of the answer is no answer: the rest went with the session.
    if (gaveUp_) return pg::NoResult();
    return answer;
}

void PgSession::GiveUp() {
    pg::Abandon(conn_);
    gaveUp_ = true;
    statements_.Clear();
    // The next attempt waits the usual pause: a silent server must not cost every
    // statement of the program a connection attempt of its own.
    lastAttempt_ = std::chrono::steady_clock::now();
    lastError_ = LastMessage() + ".";
}

std::string PgSession::LastMessage() const {
    if (gaveUp_) {
        return "the server did not answer within " + std::to_string(AnswerDeadline().count()) + " ms";
    }
    return pg::MessageText(conn_ ? PQerrorMessage(conn_) : "out of memory");
}

bool PgSession::ResetWithin() {
    gaveUp_ = false;
    if (PQresetStart(conn_) != 1) return false;
    if (!pg::AwaitConnected(conn_, PQresetPoll)) {
        gaveUp_ = PQstatus(conn_) != CONNECTION_BAD;
        return false;
    }
    PQsetnonblocking(conn_, 1);
    return true;
}

bool PgSession::InTransaction() const {
    const PGTransactionStatusType s = PQtransactionStatus(conn_);
    return beginPending_ || s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
}

bool PgSession::OpenOrOpening() const {
    return beginPending_ || PQtransactionStatus(conn_) == PQTRANS_INTRANS;
}

bool PgSession::Alive() {
    if (PQstatus(conn_) != CONNECTION_OK) return false;
    for (int i = 0; i < 2; ++i) {
        if (PQconsumeInput(conn_) != 1 || PQstatus(conn_) != CONNECTION_OK) return false;
    }
    return true;
}

// A transaction's writes are lost with the old session, which the caller learns from the
// error. Attempts are a few seconds apart, so that a server that does not answer does not
// hold up every operation of the program for its connect timeout.
void PgSession::Reconnect() {
    if (PQstatus(conn_) == CONNECTION_OK) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastAttempt_ < kReconnectPause) {
        throw StoreError(name_ + " cannot be reached: " + lastError_, true);
    }
    lastAttempt_ = now;
    statements_.Clear();
    if (!ResetWithin()) {
        lastError_ = LastMessage() + ".";
        throw StoreError(name_ + " cannot be reached: " + lastError_, true);
    }
    SetSearchPath();
}

void PgSession::ReconnectNow() {
    lastAttempt_ = {};
    Reconnect();
}

void PgSession::Reset() {
    ResetWithin();
    statements_.Clear();
}

void PgSession::Replace() {
    statements_.Clear();
    if (PQstatus(conn_) == CONNECTION_OK) ResetWithin();
    if (PQstatus(conn_) == CONNECTION_OK) SetSearchPath();
}

// BEGIN must not wait for the search path: the path outlasts any transaction.
std::chrono::milliseconds PgSession::AnswerDeadline() const {
    return use_ == Use::Writer ? pg::kAnswerDeadline : pg::kReaderAnswerDeadline;
}

void PgSession::SetSearchPath() {
    const bool pending = beginPending_;
    beginPending_ = false;
    const auto serverLimit = use_ == Use::Writer ? pg::kServerStatementLimit : pg::kReaderStatementLimit;
    const std::string limit = std::to_string(serverLimit.count());
    std::string sql = "SET search_path TO " + schema_ + "; SET lock_timeout = " + limit + "; SET statement_timeout = " + limit;
    if (ReadOnly()) sql += "; SET default_transaction_read_only = on";
    Plain(sql);
    beginPending_ = pending;
}

bool PgSession::Reusable() {
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK || PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) return false;
    Rollback();
    return PQtransactionStatus(conn_) == PQTRANS_IDLE;
}

// A session that the server ended since its last use (a restart) is noticed only by the
// next statement: outside a transaction that statement is run once more on a new session;
// inside one, the transaction's writes are gone and the caller hears of it.
bool PgSession::RetryOnNewSession(bool wasIdle) {
    if (!wasIdle || gaveUp_ || PQstatus(conn_) == CONNECTION_OK) return false;
    ReconnectNow();
    return true;
}

void PgSession::Plain(const std::string& sql) { PlainOnce(sql, false); }

void PgSession::PlainOnce(const std::string& sql, bool retried) {
    Reconnect();
    if (beginPending_) {
        beginPending_ = false;
        PlainOnce("BEGIN", false);
    }
    const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    pg::ResultPtr r = Answer(PQsendQuery(conn_, sql.c_str()) == 1);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        if (!retried && RetryOnNewSession(idle)) return PlainOnce(sql, true);
        Fail("the site cannot be set up", r.get());
    }
}

// The transaction's BEGIN and its first statement in one exchange (pipeline mode): the
// statement's answer, or BEGIN's when BEGIN failed. A session that cannot finish the
// exchange answers nothing (null) and is given up for a new one.
pg::ResultPtr PgSession::BeginAndRun(const PgStatements::Statement& statement, const pg::Params& b) {
    if (PQenterPipelineMode(conn_) != 1) return pg::NoResult();
    const bool sent = PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                      PgStatements::Send(conn_, statement, b) && PQpipelineSync(conn_) == 1;
    pg::ResultPtr begin(sent ? NextResult() : nullptr, PQclear);
    // Each query's results end with a null; anything before it is freed.
    const auto drain = [this] {
        while (PGresult* more = NextResult()) PQclear(more);
    };
    if (begin) drain();
    pg::ResultPtr answer(begin ? NextResult() : nullptr, PQclear);
    if (answer) drain();
    pg::ResultPtr sync(answer ? NextResult() : nullptr, PQclear);
    const bool done = PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
    if (done) drain();
    if (!done || PQexitPipelineMode(conn_) != 1) {
        if (!gaveUp_) Replace();
        return pg::NoResult();
    }
    if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK) return begin;
    beginPending_ = false;
    return answer;
}

pg::ResultPtr PgSession::Run(const std::string& sql, const std::vector<SqlParam>& params, ExecStatusType wanted) {
    return RunOnce(sql, params, wanted, false);
}

pg::ResultPtr PgSession::RunOnce(const std::string& sql, const std::vector<SqlParam>& params, ExecStatusType wanted,
                                 bool retried) {
    if (PQtransactionStatus(conn_) == PQTRANS_UNKNOWN || PQstatus(conn_) != CONNECTION_OK) Reconnect();
    const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
    const pg::Params b = Bind(sql, params);
    pg::ResultPtr failure = pg::NoResult();
    const PgStatements::Statement* statement = statements_.Prepared(*this, sql, b, failure);
    if (!statement) {
        if (!retried && RetryOnNewSession(idle)) return RunOnce(sql, params, wanted, true);
        Fail("query failed", failure.get());
    }
    pg::ResultPtr r = beginPending_ ? BeginAndRun(*statement, b) : PgStatements::Run(*this, *statement, b);
    if (!r && !retried && !gaveUp_) {
        // The exchange with BEGIN did not finish (a session the server had ended): once
        // more on a new session.
        ReconnectNow();
        return RunOnce(sql, params, wanted, true);
    }
    if (PQresultStatus(r.get()) != wanted) {
        if (PQstatus(conn_) != CONNECTION_OK) statements_.Clear();
        if (!retried && RetryOnNewSession(idle)) return RunOnce(sql, params, wanted, true);
        Fail(wanted == PGRES_TUPLES_OK ? "query failed" : "the site cannot be written", r.get());
    }
    return r;
}

void PgSession::Fail(const std::string& what, const PGresult* r) const {
    if (PQstatus(conn_) != CONNECTION_OK) {
        throw StoreError(name_ + " cannot be reached: " + LastMessage() + ".", true);
    }
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const bool full = state && std::strcmp(state, "53100") == 0;  // disk_full
    std::string message = pg::MessageText(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
    if (message.empty()) message = LastMessage();
    const Cause cause = full ? Cause::DiskFull : Cause::Other;
    if (what == "query failed") {
        throw StoreError(Problem(ProblemCode::StoreNotRead, {name_}, cause, (full ? "disk full: " : "") + message));
    }
    throw StoreError(Problem(ProblemCode::StoreNotWritten, {name_, what}, cause, message));
}

}  // namespace ombrix
