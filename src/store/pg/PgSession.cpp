#include "store/pg/PgSession.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "store/StoreError.h"
#include "store/pg/PgUri.h"

namespace ombrix {
namespace {

constexpr std::chrono::seconds kReconnectPause{2};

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
    const char* keys[] = {"fallback_application_name", "connect_timeout", "dbname", "client_encoding", nullptr};
    const char* values[] = {application.c_str(), "10", location_.server.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    name_ = DescribeSite(location_);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        throw StoreError(
            name_ + " cannot be reached: " + pg::MessageText(conn_ ? PQerrorMessage(conn_) : "out of memory") + ".",
            true);
    }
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
    pg::ResultPtr r(PQexec(conn_, "COMMIT"), PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail("the site cannot be written", r.get());
    // COMMIT of a transaction that a failed statement ended answers ROLLBACK.
    if (std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0) {
        throw StoreError(name_ + ": the writes of the batch were not stored: a statement in it had failed.");
    }
}

void PgSession::Rollback() noexcept {
    beginPending_ = false;
    if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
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
    PQreset(conn_);
    statements_.Clear();
    if (PQstatus(conn_) != CONNECTION_OK) {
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
    PQreset(conn_);
    statements_.Clear();
}

void PgSession::Replace() {
    statements_.Clear();
    if (PQstatus(conn_) == CONNECTION_OK) PQreset(conn_);
    if (PQstatus(conn_) == CONNECTION_OK) SetSearchPath();
}

// BEGIN must not wait for the search path: the path outlasts any transaction.
void PgSession::SetSearchPath() {
    const bool pending = beginPending_;
    beginPending_ = false;
    Plain("SET search_path TO " + schema_);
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
    if (!wasIdle || PQstatus(conn_) == CONNECTION_OK) return false;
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
    pg::ResultPtr r(PQexec(conn_, sql.c_str()), PQclear);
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
    pg::ResultPtr begin(sent ? PQgetResult(conn_) : nullptr, PQclear);
    // Each query's results end with a null; anything before it is freed.
    const auto drain = [this] {
        while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    };
    if (begin) drain();
    pg::ResultPtr answer(begin ? PQgetResult(conn_) : nullptr, PQclear);
    if (answer) drain();
    pg::ResultPtr sync(answer ? PQgetResult(conn_) : nullptr, PQclear);
    const bool done = PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
    if (done) drain();
    if (!done || PQexitPipelineMode(conn_) != 1) {
        Replace();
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
    const PgStatements::Statement* statement = statements_.Prepared(conn_, sql, b, failure);
    if (!statement) {
        if (!retried && RetryOnNewSession(idle)) return RunOnce(sql, params, wanted, true);
        Fail("query failed", failure.get());
    }
    pg::ResultPtr r = beginPending_ ? BeginAndRun(*statement, b) : PgStatements::Run(conn_, *statement, b);
    if (!r && !retried) {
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
