// A site on a PostgreSQL server, over libpq: one server connection per object, the site's
// schema as the only search path, '?' turned into $n, every value sent as a parameter (in
// the forms of store/PgValues.h) and statements prepared once per connection.
//
// Types on the server: long -> integer, 64-bit long -> bigint, bool -> integer (0 or 1, as
// in the file), double and date -> double precision (a date keeps its meaning: days since
// 30 December 1899), text -> text compared without regard to case (an ICU collation of the
// site's schema, as the file's NOCASE), ID -> bigint identity.

#include <libpq-fe.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "store/Connection.h"
#include "store/PgValues.h"
#include "store/Schema.h"
#include "store/ServerStore.h"
#include "store/StoreError.h"

namespace ombrix {
namespace {

constexpr size_t kStatementCacheLimit = 200;
// The first half of the key of the site's advisory lock ("ombr"); the second is the
// schema's object id, unique on the server's database.
constexpr int64_t kLockClass = 0x6F6D6272;
constexpr const char* kCollation = "ombrix_nocase";
constexpr std::chrono::seconds kReconnectPause{2};
// Statements sent in pipeline mode before the client waits for their answers.
constexpr size_t kPipelineChunk = 1024;
// Updates of one shape carried out by one statement, at most.
constexpr size_t kUpdateRun = 256;

const char* PgType(FieldType type) {
    switch (type) {
        case FieldType::Long:
        case FieldType::Bool: return "integer";
        case FieldType::Long64: return "bigint";
        case FieldType::Double:
        case FieldType::Date: return "double precision";
        case FieldType::Text: return "text";
    }
    return "";
}

std::string Trim(const char* s) {
    std::string t = s ? s : "";
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
    return t;
}

// The keyword values of a connection string (URI or key=value), empty when unparsable.
std::map<std::string, std::string> ParseConninfo(const std::string& uri, std::string* error) {
    std::map<std::string, std::string> out;
    char* message = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &message);
    if (!options) {
        if (error) *error = Trim(message);
        PQfreemem(message);
        return out;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (o->val) out[o->keyword] = o->val;
    }
    PQconninfoFree(options);
    return out;
}

std::string ServerText(const std::string& host, const std::string& port, const std::string& db) {
    std::string text = "the PostgreSQL server " + (host.empty() ? std::string("on the local socket") : host);
    if (!port.empty()) text += (host.empty() ? " " : ":") + port;
    if (!db.empty()) text += " (database " + db + ")";
    return text;
}

std::string Quoted(PGconn* conn, const std::string& name) {
    char* q = PQescapeIdentifier(conn, name.data(), name.size());
    if (!q) throw StoreError("the name " + name + " cannot be quoted: " + Trim(PQerrorMessage(conn)));
    std::string out(q);
    PQfreemem(q);
    return out;
}

// '?' outside quotes becomes $1, $2, ...
std::string Numbered(const std::string& sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    char quote = 0;
    for (char c : sql) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?') {
            out += "$" + std::to_string(++n);
            continue;
        }
        out += c;
    }
    return out;
}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

class PgConnection;
// Before a write to a site whose lock this process holds for its run: throws when the
// lock was lost (the server restarted) and cannot be taken again.
void CheckSiteLock(const PgConnection& writer);

// The refusal when another session holds a site's lock; `holder` is that session's
// application name ("ombrixview PID@HOST" when it is this program).
std::string LockRefusal(const std::string& holder, const std::string& site, bool retaking) {
    const std::string prefix = "ombrixview ";
    std::string who;
    if (holder.rfind(prefix, 0) == 0) {
        const std::string rest = holder.substr(prefix.size());
        const size_t at = rest.find('@');
        who = at == std::string::npos ? "process " + rest : "process " + rest.substr(0, at) + " on " + rest.substr(at + 1);
    }
    const std::string other = who.empty() ? "another program" : "another copy of ombrixview (" + who + ")";
    if (retaking) {
        return other + " took " + site +
               " while the server was away; this program does not write into it beside another, and its rows "
               "wait in memory until the site is free again.";
    }
    return other + " is already using " + site + "; only one may run on it.";
}

// "UPDATE "t" SET "a"=v."a",... FROM (VALUES (?,...,?),...) AS v("a",...,"ID") WHERE
// "t"."ID"=v."ID" RETURNING "t"."ID"": `rows` single-row updates of `columns` (each row's
// values, then its ID) as one statement, answering the IDs of the rows it changed.
std::string UpdateRows(const std::string& table, const std::vector<std::string>& columns, size_t rows) {
    std::string set, names, marks;
    for (const std::string& c : columns) {
        set += (set.empty() ? "\"" : ",\"") + c + "\"=v.\"" + c + "\"";
        names += "\"" + c + "\",";
        marks += "?,";
    }
    marks = "(" + marks + "?)";
    std::string values;
    for (size_t i = 0; i < rows; ++i) values += (i ? "," : "") + marks;
    return "UPDATE \"" + table + "\" SET " + set + " FROM (VALUES " + values + ") AS v(" + names + "\"ID\") WHERE \"" +
           table + "\".\"ID\"=v.\"ID\" RETURNING \"" + table + "\".\"ID\"";
}

class PgConnection final : public Connection {
public:
    explicit PgConnection(StoreLocation location) : location_(std::move(location)) {}
    ~PgConnection() override {
        if (conn_) PQfinish(conn_);
    }

    void Open() {
        // The program's own name first, so that the URI's own settings win; UTF-8 always.
        const std::string application = "ombrixview " + std::to_string(getpid()) + "@" + HostName();
        const char* keys[] = {"fallback_application_name", "connect_timeout", "dbname", "client_encoding", nullptr};
        const char* values[] = {application.c_str(), "10", location_.server.c_str(), "UTF8", nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        const auto parsed = ParseConninfo(location_.server, nullptr);
        auto get = [&](const char* k) {
            auto it = parsed.find(k);
            return it == parsed.end() ? std::string() : it->second;
        };
        name_ = "the site " + location_.site + " on " + ServerText(get("host"), get("port"), get("dbname"));
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            throw StoreError(name_ + " cannot be reached: " + Trim(conn_ ? PQerrorMessage(conn_) : "out of memory") + ".",
                             true);
        }
        name_ = "the site " + location_.site + " on " + ServerText(PQhost(conn_), PQport(conn_), PQdb(conn_));
        // The server's notices ("... already exists, skipping") are not the user's business.
        PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
        schema_ = Quoted(conn_, location_.site);
        SetSearchPath();
    }

    const std::string& Name() const override { return name_; }

    void Query(const std::string& sql, const std::vector<SqlParam>& params,
               const std::function<void(const RowReader&)>& row) override {
        ResultPtr r = Run(sql, params, PGRES_TUPLES_OK);
        const int n = PQntuples(r.get());
        for (int i = 0; i < n; ++i) row(pg::Row(r.get(), i));
    }

    int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params) override {
        CheckSiteLock(*this);
        ResultPtr r = Run(sql, params, PGRES_COMMAND_OK);
        return std::strtoll(PQcmdTuples(r.get()), nullptr, 10);
    }

    int64_t Insert(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<SqlParam>& values) override {
        CheckSiteLock(*this);
        const std::string sql = InsertStatement(table, columns);
        int64_t id = 0;
        Query(sql + " RETURNING \"ID\"", values, [&](const RowReader& row) { id = row.Int(0); });
        return id;
    }

    // BEGIN goes to the server with the transaction's first statement, in one exchange.
    void Begin() override {
        CheckSiteLock(*this);
        beginPending_ = true;
    }
    void Commit() override {
        if (beginPending_) {  // nothing was sent
            beginPending_ = false;
            return;
        }
        ResultPtr r(PQexec(conn_, "COMMIT"), PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail("the site cannot be written", r.get());
        // COMMIT of a transaction that a failed statement ended answers ROLLBACK.
        if (std::strcmp(PQcmdStatus(r.get()), "ROLLBACK") == 0) {
            throw StoreError(name_ + ": the writes of the batch were not stored: a statement in it had failed.");
        }
    }
    void Rollback() noexcept override {
        beginPending_ = false;
        if (conn_ && PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
    }
    bool InTransaction() const override {
        const PGTransactionStatusType s = PQtransactionStatus(conn_);
        return beginPending_ || s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
    }

    void PrepareTable(const std::string& table, const std::vector<ColumnInfo>& columns) override {
        EnsureLayout();
        CheckTable(table, columns);
    }
    void EnsureIndexes() override { EnsureLayout(); }
    void AfterCopy(const std::string& table) override {
        Query("SELECT setval(pg_get_serial_sequence(?, 'ID'), (SELECT coalesce(max(\"ID\"), 0) + 1 FROM \"" + table +
                  "\"), false)",
              {SqlParam(schema_ + ".\"" + table + "\"")}, [](const RowReader&) {});
        // The planner's picture of a table that was just filled: without it, the first
        // queries on a copied year may walk whole tables until the server's own
        // statistics run catches up.
        Plain("ANALYZE " + schema_ + ".\"" + table + "\"");
    }

    const StoreLocation& Location() const { return location_; }

    // A session whose object closed: reusable when it is connected and idle (a
    // transaction left open is rolled back).
    bool Reusable() {
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK || PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) return false;
        Rollback();
        return PQtransactionStatus(conn_) == PQTRANS_IDLE;
    }
    // Taken again: the site's layout is checked afresh at the next PrepareTable (the
    // schema may have changed meanwhile); a session the server ended meanwhile is
    // replaced at its next statement.
    void Renew() { layoutReady_ = false; }

    // For the connection that holds the site's lock: true when its session still holds
    // it. A session the server ended shows on its socket (the server's farewell, then
    // its end), without a round trip.
    bool LockSessionAlive() { return lockHeld_ && SessionAlive(); }
    bool SessionAlive() {
        if (PQstatus(conn_) != CONNECTION_OK) return false;
        for (int i = 0; i < 2; ++i) {
            if (PQconsumeInput(conn_) != 1 || PQstatus(conn_) != CONNECTION_OK) return false;
        }
        return true;
    }
    // A new session that takes the lock again; throws when the server cannot be reached
    // (attempts a few seconds apart) or another session holds the lock now.
    void RetakeLock() {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastAttempt_ < kReconnectPause) throw StoreError(lastError_, lastErrorUnreachable_);
        lastAttempt_ = now;
        const bool reset = !SessionAlive();
        if (reset) {
            PQreset(conn_);
            statements_.clear();
        }
        if (PQstatus(conn_) != CONNECTION_OK) {
            lastErrorUnreachable_ = true;
            lastError_ = name_ + " cannot be reached: " + Trim(PQerrorMessage(conn_)) + ".";
            throw StoreError(lastError_, true);
        }
        std::string holder;
        bool locked = false;
        try {
            if (reset) SetSearchPath();
            locked = TryLock(holder);
        } catch (const StoreError& e) {
            lastErrorUnreachable_ = e.Unreachable();
            lastError_ = e.what();
            throw;
        }
        if (!locked) {
            // Said as a store that cannot be reached: the rows wait, nothing is dropped.
            lastErrorUnreachable_ = true;
            lastError_ = LockRefusal(holder, name_, true);
            throw StoreError(lastError_, true);
        }
        lastAttempt_ = {};
    }

    // Takes the site's advisory lock for the life of the session; false when another
    // session holds it, with `holder` naming that session's program when it can.
    bool TryLock(std::string& holder) {
        const int64_t key = LockKey();
        bool locked = false;
        Query("SELECT pg_try_advisory_lock(?)", {SqlParam(key)}, [&](const RowReader& row) { locked = row.Int(0) != 0; });
        lockHeld_ = locked;
        if (locked) return true;
        Query("SELECT a.application_name FROM pg_locks l JOIN pg_stat_activity a ON a.pid = l.pid "
              "WHERE l.locktype = 'advisory' AND l.granted AND l.classid = ? AND l.objid = ? AND l.objsubid = 1",
              {SqlParam(key >> 32), SqlParam(key & 0xFFFFFFFF)},
              [&](const RowReader& row) { holder = std::string(row.Text(0)); });
        return false;
    }

private:
    static std::string HostName() {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        return host;
    }

    void SetSearchPath() {
        const bool pending = beginPending_;
        beginPending_ = false;
        Plain("SET search_path TO " + schema_);
        beginPending_ = pending;
    }

    int64_t LockKey() {
        EnsureLayout();
        double oid = -1;
        Query("SELECT oid::bigint FROM pg_namespace WHERE nspname = ?", {SqlParam(location_.site)},
              [&](const RowReader& row) { oid = row.Double(0); });
        if (oid < 0) throw StoreError(name_ + ": the site's schema is missing.");
        return (kLockClass << 32) | static_cast<int64_t>(oid);
    }

    // After the server went away: one new connection when no transaction was open (a
    // transaction's writes are lost with the old session, which the caller learns from the
    // error), with the prepared statements of the old one forgotten.
    // Attempts are a few seconds apart, so that a server that does not answer does not
    // hold up every operation of the program for its connect timeout.
    void Reconnect() {
        if (PQstatus(conn_) == CONNECTION_OK) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastAttempt_ < kReconnectPause) {
            throw StoreError(name_ + " cannot be reached: " + lastError_, true);
        }
        lastAttempt_ = now;
        PQreset(conn_);
        statements_.clear();
        if (PQstatus(conn_) != CONNECTION_OK) {
            lastError_ = Trim(PQerrorMessage(conn_)) + ".";
            throw StoreError(name_ + " cannot be reached: " + lastError_, true);
        }
        SetSearchPath();
    }

    // A session that the server ended since its last use (a restart) is noticed only by
    // the next statement: outside a transaction that statement is run once more on a new
    // session; inside one, the transaction's writes are gone and the caller hears of it.
    bool RetryOnNewSession(bool wasIdle) {
        if (!wasIdle || PQstatus(conn_) == CONNECTION_OK) return false;
        lastAttempt_ = {};
        Reconnect();
        return true;
    }

    // A statement without values. Inside a transaction whose BEGIN waits, BEGIN goes
    // first (SetSearchPath, which must outlast any transaction, never waits for it).
    void Plain(const std::string& sql, bool retried = false) {
        Reconnect();
        if (beginPending_) {
            beginPending_ = false;
            Plain("BEGIN");
        }
        const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
        ResultPtr r(PQexec(conn_, sql.c_str()), PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            if (!retried && RetryOnNewSession(idle)) return Plain(sql, true);
            Fail("the site cannot be set up", r.get());
        }
    }

    pg::Params Bind(const std::string& sql, const std::vector<SqlParam>& params) const {
        return pg::Bind(sql, params, name_);
    }

    // A statement prepared on this session, and whether its answers come in binary (when
    // every column is of a type pg::Row reads so).
    struct Statement {
        std::string name;
        int resultFormat = 0;
    };

    // The statement prepared for `b` on this session, prepared now when it is new; null
    // with the server's answer in `failure` when preparing failed. A full cache is
    // emptied first (every statement handed out before is then void: `forgotten` counts it).
    const Statement* Prepared(const std::string& sql, const pg::Params& b, ResultPtr& failure) {
        auto it = statements_.find(b.key);
        if (it != statements_.end()) return &it->second;
        if (statements_.size() >= kStatementCacheLimit) {
            ResultPtr d(PQexec(conn_, "DEALLOCATE ALL"), PQclear);
            statements_.clear();
            ++forgotten_;
        }
        Statement statement{"ombrix_" + std::to_string(++statementNumber_), 0};
        failure.reset(PQprepare(conn_, statement.name.c_str(), Numbered(sql).c_str(), b.Count(), b.types.data()));
        if (PQresultStatus(failure.get()) != PGRES_COMMAND_OK) return nullptr;
        failure.reset();
        ResultPtr described(PQdescribePrepared(conn_, statement.name.c_str()), PQclear);
        if (PQresultStatus(described.get()) == PGRES_COMMAND_OK && PQnfields(described.get()) > 0) {
            statement.resultFormat = 1;
            for (int c = 0; c < PQnfields(described.get()); ++c) {
                if (!pg::ReadsInBinary(PQftype(described.get(), c))) statement.resultFormat = 0;
            }
        }
        return &statements_.emplace(b.key, std::move(statement)).first->second;
    }

    // Sends a prepared statement with its values (pipeline mode), or runs it.
    bool Send(const Statement& statement, const pg::Params& b) {
        return PQsendQueryPrepared(conn_, statement.name.c_str(), b.Count(), b.values.data(), b.lengths.data(),
                                   b.formats.data(), statement.resultFormat) == 1;
    }
    ResultPtr RunPrepared(const Statement& statement, const pg::Params& b) {
        return ResultPtr(PQexecPrepared(conn_, statement.name.c_str(), b.Count(), b.values.data(), b.lengths.data(),
                                        b.formats.data(), statement.resultFormat),
                         PQclear);
    }

    // Inside a transaction on the server, or one whose BEGIN waits for its first statement.
    bool OpenOrOpening() const { return beginPending_ || PQtransactionStatus(conn_) == PQTRANS_INTRANS; }

    // The transaction's BEGIN and its first statement in one exchange (pipeline mode);
    // the statement's answer, or BEGIN's when BEGIN failed. A session that cannot finish
    // the exchange answers nothing (null) and is given up for a new one at its next use.
    ResultPtr BeginAndRun(const Statement& statement, const pg::Params& b) {
        ResultPtr none(nullptr, PQclear);
        if (PQenterPipelineMode(conn_) != 1) return none;
        const bool sent = PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 &&
                          Send(statement, b) &&
                          PQpipelineSync(conn_) == 1;
        ResultPtr begin(sent ? PQgetResult(conn_) : nullptr, PQclear);
        // Each query's results end with a null; anything before it is freed.
        const auto drain = [this] {
            while (PGresult* more = PQgetResult(conn_)) PQclear(more);
        };
        if (begin) drain();
        ResultPtr answer(begin ? PQgetResult(conn_) : nullptr, PQclear);
        if (answer) drain();
        ResultPtr sync(answer ? PQgetResult(conn_) : nullptr, PQclear);
        const bool done = PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
        if (done) {
            while (PGresult* more = PQgetResult(conn_)) PQclear(more);
        }
        if (!done || PQexitPipelineMode(conn_) != 1) {
            statements_.clear();
            if (PQstatus(conn_) == CONNECTION_OK) PQreset(conn_);  // no known state: a new session
            if (PQstatus(conn_) == CONNECTION_OK) SetSearchPath();
            return none;
        }
        if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK) return begin;
        beginPending_ = false;
        return answer;
    }

    ResultPtr Run(const std::string& sql, const std::vector<SqlParam>& params, ExecStatusType wanted,
                  bool retried = false) {
        if (PQtransactionStatus(conn_) == PQTRANS_UNKNOWN || PQstatus(conn_) != CONNECTION_OK) Reconnect();
        const bool idle = PQtransactionStatus(conn_) == PQTRANS_IDLE;
        const pg::Params b = Bind(sql, params);
        ResultPtr failure(nullptr, PQclear);
        const Statement* statement = Prepared(sql, b, failure);
        if (!statement) {
            if (!retried && RetryOnNewSession(idle)) return Run(sql, params, wanted, true);
            Fail("query failed", failure.get());
        }
        ResultPtr r = beginPending_ ? BeginAndRun(*statement, b) : RunPrepared(*statement, b);
        if (!r && !retried) {
            // The exchange with BEGIN did not finish (a session the server had ended): once
            // more on a new session.
            lastAttempt_ = {};
            Reconnect();
            return Run(sql, params, wanted, true);
        }
        if (PQresultStatus(r.get()) != wanted) {
            if (PQstatus(conn_) != CONNECTION_OK) statements_.clear();
            if (!retried && RetryOnNewSession(idle)) return Run(sql, params, wanted, true);
            Fail(wanted == PGRES_TUPLES_OK ? "query failed" : "the site cannot be written", r.get());
        }
        return r;
    }

public:
    // Inside a transaction the writes go out in libpq's pipeline mode: sent one after the
    // other without waiting, answered together at each sync point. A sync inside a
    // transaction commits nothing; a failed write ends the transaction (its COMMIT answers
    // ROLLBACK), and the writes after it are skipped by the server. Runs of updates of one
    // shape (table and columns) on distinct rows go as one statement each, which costs the
    // server a fraction of one statement per row.
    std::vector<int64_t> WriteAll(const std::vector<Write>& writes) override {
        CheckSiteLock(*this);
        if (writes.size() < 2 || !OpenOrOpening()) return Connection::WriteAll(writes);
        return PipelineOnLiveSession(writes, nullptr);
    }
    // The same, with the query or the commit in the same exchange.
    std::vector<int64_t> WriteAllAndQuery(const std::vector<Write>& writes, const std::string& sql,
                                          const std::vector<SqlParam>& params,
                                          const std::function<void(const RowReader&)>& row) override {
        CheckSiteLock(*this);
        if (writes.empty() || !OpenOrOpening()) {
            return Connection::WriteAllAndQuery(writes, sql, params, row);
        }
        Trailer query{sql, &params, ResultPtr(nullptr, PQclear)};
        std::vector<int64_t> out = PipelineOnLiveSession(writes, &query);
        const int n = PQntuples(query.result.get());
        for (int i = 0; i < n; ++i) row(pg::Row(query.result.get(), i));
        return out;
    }
    std::vector<int64_t> WriteAllAndCommit(const std::vector<Write>& writes) override {
        CheckSiteLock(*this);
        if (writes.empty() || !OpenOrOpening()) return Connection::WriteAllAndCommit(writes);
        Trailer commit{"COMMIT", nullptr, ResultPtr(nullptr, PQclear)};
        std::vector<int64_t> out = PipelineOnLiveSession(writes, &commit);
        if (std::strcmp(PQcmdStatus(commit.result.get()), "ROLLBACK") == 0) {
            throw StoreError(name_ + ": the writes of the batch were not stored: a statement in it had failed.");
        }
        return out;
    }

private:
    // A statement sent after the writes of a pipeline: a query (params given) or COMMIT;
    // its answer is kept for the caller.
    struct Trailer {
        std::string sql;
        const std::vector<SqlParam>* params;
        ResultPtr result;
    };

    // A transaction that begins with these writes began on a session the server may
    // have ended since its last use (a restart): nothing of it was lost, so it is sent
    // once more on a new session.
    std::vector<int64_t> PipelineOnLiveSession(const std::vector<Write>& writes, Trailer* trailer) {
        const bool fresh = beginPending_;
        try {
            return Pipeline(writes, trailer);
        } catch (const StoreError& e) {
            if (!fresh || !e.Unreachable() || PQstatus(conn_) == CONNECTION_OK) throw;
        }
        beginPending_ = true;
        lastAttempt_ = {};
        Reconnect();
        return Pipeline(writes, trailer);
    }

    // The statements of a pipeline: one per write, or one per run of updates.
    struct Job {
        size_t first = 0, count = 1;  // the writes it carries out
        bool many = false;            // a run of updates (answers the IDs it changed)
        bool trailer = false;
        std::string sql;
        pg::Params bound;
        const Statement* statement = nullptr;
    };

    // The row an update names (its last value), or none.
    static const int64_t* RowOf(const Write& w) {
        return w.update && !w.params.empty() ? std::get_if<int64_t>(&w.params.back()) : nullptr;
    }
    // Two writes that one prepared statement carries out: the same text, values of the
    // same kinds.
    static bool SameShape(const Write& a, const Write& b) {
        if (a.sql != b.sql || a.params.size() != b.params.size()) return false;
        for (size_t i = 0; i < a.params.size(); ++i) {
            if (a.params[i].index() != b.params[i].index()) return false;
        }
        return true;
    }

    std::vector<Job> Jobs(const std::vector<Write>& writes, const Trailer* trailer) const {
        std::vector<Job> jobs;
        jobs.reserve(writes.size() + 1);
        std::unordered_set<int64_t> rows;
        for (size_t i = 0; i < writes.size();) {
            size_t run = 1;
            rows.clear();
            if (const int64_t* row = RowOf(writes[i])) {
                rows.insert(*row);
                while (i + run < writes.size() && run < kUpdateRun && RowOf(writes[i + run]) &&
                       SameShape(writes[i + run], writes[i]) && rows.insert(*RowOf(writes[i + run])).second) {
                    ++run;
                }
            }
            // A run in pieces of sizes that are powers of two, so that few statements are
            // prepared.
            while (run > 0) {
                size_t piece = 1;
                for (size_t size = kUpdateRun; size >= 2; size /= 2) {
                    if (run >= size) {
                        piece = size;
                        break;
                    }
                }
                Job job;
                job.first = i;
                job.count = piece;
                const Write& w = writes[i];
                if (piece == 1) {
                    job.sql = w.sql.empty() ? InsertStatement(w.table, w.columns) + " RETURNING \"ID\"" : w.sql;
                    job.bound = Bind(job.sql, w.params);
                } else {
                    job.many = true;
                    job.sql = UpdateRows(w.table, w.columns, piece);
                    std::vector<std::span<const SqlParam>> parts;
                    parts.reserve(piece);
                    for (size_t k = i; k < i + piece; ++k) parts.emplace_back(writes[k].params);
                    job.bound = pg::Bind(job.sql, parts, name_);
                }
                jobs.push_back(std::move(job));
                i += piece;
                run -= piece;
            }
        }
        if (trailer && trailer->params) {
            Job job;
            job.trailer = true;
            job.sql = trailer->sql;
            job.bound = Bind(job.sql, *trailer->params);
            jobs.push_back(std::move(job));
        }
        return jobs;
    }

    std::vector<int64_t> Pipeline(const std::vector<Write>& writes, Trailer* trailer) {
        std::vector<Job> jobs = Jobs(writes, trailer);
        // Every statement prepared before the pipeline starts (a statement of this batch
        // could be void when the cache is emptied on the way: then once more).
        for (int attempt = 0;; ++attempt) {
            const uint64_t forgotten = forgotten_;
            for (Job& job : jobs) {
                ResultPtr failure(nullptr, PQclear);
                job.statement = Prepared(job.sql, job.bound, failure);
                if (!job.statement) Fail("the site cannot be written", failure.get());
            }
            if (forgotten == forgotten_ || attempt > 0) break;
        }
        std::vector<int64_t> out(writes.size(), 0);
        if (PQenterPipelineMode(conn_) != 1) Fail("the site cannot be written", nullptr);
        std::string error;
        bool failed = false;
        if (beginPending_) {
            // The transaction's BEGIN, answered before the first statement.
            if (PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) failed = true;
        }
        bool beginAnswered = !beginPending_;
        for (size_t first = 0; first < jobs.size() && !failed; first += kPipelineChunk) {
            const size_t last = std::min(jobs.size(), first + kPipelineChunk);
            bool sent = true;
            for (size_t j = first; j < last && sent; ++j) sent = Send(*jobs[j].statement, jobs[j].bound);
            const bool end = last == jobs.size();
            if (sent && end && trailer && !trailer->params) {
                sent = PQsendQueryParams(conn_, trailer->sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
            }
            if (!sent || PQpipelineSync(conn_) != 1) {
                failed = true;
                break;
            }
            // One result and its end per statement (PGRES_PIPELINE_ABORTED after a
            // failure), then the sync point.
            if (!beginAnswered) {
                ResultPtr r(PQgetResult(conn_), PQclear);
                if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && error.empty()) {
                    error = Trim(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_));
                }
                if (!r) {
                    failed = true;
                    break;
                }
                while (PGresult* more = PQgetResult(conn_)) PQclear(more);
                beginAnswered = true;
                if (error.empty()) beginPending_ = false;
            }
            const size_t answers = last + (end && trailer && !trailer->params ? 1 : 0);
            for (size_t j = first; j < answers; ++j) {
                ResultPtr r(PQgetResult(conn_), PQclear);
                if (!r) {
                    failed = true;
                    break;
                }
                const ExecStatusType status = PQresultStatus(r.get());
                if (j >= jobs.size() || jobs[j].trailer) {
                    // The trailer: its answer is the caller's; a failure is reported here.
                    const ExecStatusType wanted = trailer->params ? PGRES_TUPLES_OK : PGRES_COMMAND_OK;
                    if (status != wanted && error.empty()) {
                        error = Trim(status == PGRES_PIPELINE_ABORTED ? "a write before it failed"
                                                                      : PQresultErrorMessage(r.get()));
                        if (error.empty()) error = Trim(PQerrorMessage(conn_));
                    }
                    trailer->result = std::move(r);
                    while (PGresult* more = PQgetResult(conn_)) PQclear(more);
                    continue;
                }
                const Job& job = jobs[j];
                if (status == PGRES_TUPLES_OK && job.many) {
                    std::unordered_set<int64_t> changed;
                    for (int row = 0; row < PQntuples(r.get()); ++row) changed.insert(pg::Row(r.get(), row).Int(0));
                    for (size_t k = job.first; k < job.first + job.count; ++k) {
                        out[k] = changed.count(*RowOf(writes[k]));
                    }
                } else if (status == PGRES_COMMAND_OK) {
                    out[job.first] = std::strtoll(PQcmdTuples(r.get()), nullptr, 10);
                } else if (status == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
                    out[job.first] = pg::Row(r.get(), 0).Int(0);
                } else if (error.empty()) {
                    error = Trim(status == PGRES_PIPELINE_ABORTED ? "a write before it failed"
                                                                  : PQresultErrorMessage(r.get()));
                    if (error.empty()) error = Trim(PQerrorMessage(conn_));
                }
                while (PGresult* more = PQgetResult(conn_)) PQclear(more);
            }
            if (failed) break;
            ResultPtr sync(PQgetResult(conn_), PQclear);
            if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
                failed = true;
                break;
            }
            while (PGresult* more = PQgetResult(conn_)) PQclear(more);  // nothing is queued after it
            if (!error.empty()) break;
        }
        if (failed || PQexitPipelineMode(conn_) != 1) {
            statements_.clear();
            const std::string why = Trim(PQerrorMessage(conn_));
            // The server went away mid-way: the next use reaches it again (Reconnect).
            if (PQstatus(conn_) != CONNECTION_OK) throw StoreError(name_ + " cannot be reached: " + why + ".", true);
            // A session left in no known state is given up for a new one.
            PQreset(conn_);
            if (PQstatus(conn_) == CONNECTION_OK) SetSearchPath();
            throw StoreError(name_ + ": the site cannot be written: " + why);
        }
        if (!error.empty()) throw StoreError(name_ + ": the site cannot be written: " + error);
        return out;
    }

private:
    [[noreturn]] void Fail(const std::string& what, const PGresult* r) const {
        if (PQstatus(conn_) != CONNECTION_OK) {
            throw StoreError(name_ + " cannot be reached: " + Trim(PQerrorMessage(conn_)) + ".", true);
        }
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const bool full = state && std::strcmp(state, "53100") == 0;  // disk_full
        std::string message = Trim(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_));
        if (message.empty()) message = Trim(PQerrorMessage(conn_));
        throw StoreError(name_ + ": " + what + ": " + (full ? "disk full: " : "") + message);
    }

    // The seven tables, their columns and indexes; created or completed (a schema of an
    // older version) under a lock, so that two programs starting together do it once.
    void EnsureLayout() {
        if (layoutReady_) return;
        const std::vector<TableLayout> tables = AllTables();
        size_t ours = 0, all = 0, columns = 0, indexes = 0;
        // The schema's tables with their number of columns, and its indexes, from the
        // server's catalog in one query (information_schema's views cost tens of ms).
        Query("SELECT c.relname, c.relkind, (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND "
              "a.attnum > 0 AND NOT a.attisdropped) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
              "WHERE n.nspname = ? AND c.relkind IN ('r', 'i', 'p')",
              {SqlParam(location_.site)}, [&](const RowReader& row) {
                  const std::string_view name = row.Text(0);
                  if (row.Text(1) == "i") {
                      for (const auto& index : LayoutIndexes()) indexes += IndexName(index) == name;
                      return;
                  }
                  ++all;
                  for (const TableLayout& t : tables) {
                      if (t.name != name) continue;
                      ++ours;
                      columns += static_cast<size_t>(row.Int(2));
                  }
              });
        size_t wantedColumns = 0;
        for (const TableLayout& t : tables) wantedColumns += t.columns.size();
        if (all > 0 && ours == 0) {
            throw StoreError(name_ + ": the schema holds another program's tables, not this program's; it is left as it is.");
        }
        if (ours == tables.size() && indexes == LayoutIndexes().size() && columns >= wantedColumns) {
            layoutReady_ = true;
            return;
        }
        Begin();
        try {
            Query("SELECT pg_advisory_xact_lock(?)", {SqlParam((kLockClass << 32) | 0xFFFFFFFFLL)}, [](const RowReader&) {});
            Plain("CREATE SCHEMA IF NOT EXISTS " + schema_);
            Plain("CREATE COLLATION IF NOT EXISTS " + schema_ + "." + kCollation +
                  " (provider = icu, locale = 'und-u-ks-level2', deterministic = false)");
            for (const TableLayout& t : tables) {
                Plain("CREATE TABLE IF NOT EXISTS " + schema_ + ".\"" + t.name +
                      "\" (\"ID\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY)");
                for (size_t i = 1; i < t.columns.size(); ++i) {
                    const ColumnInfo& c = t.columns[i];
                    std::string type = PgType(c.type);
                    if (c.type == FieldType::Text) type += " COLLATE " + schema_ + "." + kCollation;
                    Plain("ALTER TABLE " + schema_ + ".\"" + t.name + "\" ADD COLUMN IF NOT EXISTS \"" + c.name +
                          "\" " + type);
                }
            }
            // Each index ends in "ID", as the file's do implicitly: a filtered walk in ID
            // order (the table objects' read-ahead) is then one index range, not a scan.
            for (const auto& index : LayoutIndexes()) {
                std::string cols;
                for (size_t i = 1; i < index.size(); ++i) cols += (i > 1 ? ", \"" : "\"") + index[i] + "\"";
                cols += ", \"ID\"";
                Plain("CREATE INDEX IF NOT EXISTS \"" + IndexName(index) + "\" ON " + schema_ + ".\"" + index[0] +
                      "\" (" + cols + ")");
            }
            Commit();
        } catch (...) {
            Rollback();
            throw;
        }
        layoutReady_ = true;
    }

    void CheckTable(const std::string& table, const std::vector<ColumnInfo>& columns) {
        std::map<std::string, std::string> found;
        Query("SELECT a.attname, format_type(a.atttypid, NULL) FROM pg_attribute a JOIN pg_class c ON c.oid = "
              "a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ? AND c.relname = ? AND "
              "c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped",
              {SqlParam(location_.site), SqlParam(table)},
              [&](const RowReader& row) { found[std::string(row.Text(0))] = std::string(row.Text(1)); });
        if (found.empty()) throw StoreError(name_ + ": the table [" + table + "] is missing.");
        for (const ColumnInfo& c : columns) {
            const auto it = found.find(c.name);
            if (it == found.end()) {
                throw StoreError(name_ + ": the column [" + c.name + "] of [" + table + "] is missing.");
            }
            const bool id = c.name == "ID" && (it->second == "bigint" || it->second == "integer");
            if (!id && it->second != PgType(c.type)) {
                throw StoreError(name_ + ": the column [" + c.name + "] of [" + table + "] has the type " + it->second +
                                 " instead of " + PgType(c.type) + ".");
            }
        }
    }

    StoreLocation location_;
    PGconn* conn_ = nullptr;
    std::string name_;
    std::string schema_;
    bool layoutReady_ = false;
    std::chrono::steady_clock::time_point lastAttempt_{};
    std::string lastError_;
    bool lastErrorUnreachable_ = true;
    bool lockHeld_ = false;  // this session holds the site's advisory lock
    bool beginPending_ = false;  // Begin was called; BEGIN goes with the next statement
    std::unordered_map<std::string, Statement> statements_;
    uint64_t statementNumber_ = 0;
    uint64_t forgotten_ = 0;  // times the statement cache was emptied
};

// The site lock this process holds for its run (HoldSiteLockForWrites), which the
// process's other connections to that site check before they write.
struct HeldSiteLock {
    std::mutex mutex;
    std::weak_ptr<PgConnection> holder;
};

HeldSiteLock& Held() {
    static HeldSiteLock held;
    return held;
}

void CheckSiteLock(const PgConnection& writer) {
    HeldSiteLock& held = Held();
    const std::lock_guard<std::mutex> guard(held.mutex);
    const std::shared_ptr<PgConnection> holder = held.holder.lock();
    if (!holder || holder.get() == &writer) return;
    const StoreLocation& a = holder->Location();
    const StoreLocation& b = writer.Location();
    if (a.server != b.server || a.site != b.site) return;
    if (!holder->LockSessionAlive()) holder->RetakeLock();
}

}  // namespace

void HoldSiteLockForWrites(const std::shared_ptr<Connection>& site) {
    HeldSiteLock& held = Held();
    const std::lock_guard<std::mutex> guard(held.mutex);
    held.holder = std::dynamic_pointer_cast<PgConnection>(site);
}

namespace {

// Sessions of table objects that were closed, kept for the next ones to the same site
// (a new session costs the server a process and cold caches: tens of ms each, several
// per window). At most kIdleSessions (the table objects of one window), the oldest
// given up first, so that a desktop program keeps few sessions on the server.
struct IdleSessions {
    std::mutex mutex;
    std::deque<std::unique_ptr<PgConnection>> idle;
};
constexpr size_t kIdleSessions = 6;

IdleSessions& Idle() {
    static IdleSessions sessions;
    return sessions;
}

void GiveBack(PgConnection* connection) {
    std::unique_ptr<PgConnection> owned(connection);
    if (!owned->Reusable()) return;
    std::unique_ptr<PgConnection> oldest;
    IdleSessions& sessions = Idle();
    const std::lock_guard<std::mutex> guard(sessions.mutex);
    sessions.idle.push_back(std::move(owned));
    if (sessions.idle.size() > kIdleSessions) {
        oldest = std::move(sessions.idle.front());
        sessions.idle.pop_front();
    }
}

}  // namespace

std::shared_ptr<Connection> OpenPgConnection(const StoreLocation& location) {
    std::unique_ptr<PgConnection> connection;
    {
        IdleSessions& sessions = Idle();
        const std::lock_guard<std::mutex> guard(sessions.mutex);
        for (auto it = sessions.idle.rbegin(); it != sessions.idle.rend(); ++it) {
            const StoreLocation& l = (*it)->Location();
            if (l.server != location.server || l.site != location.site) continue;
            connection = std::move(*it);
            sessions.idle.erase(std::next(it).base());
            break;
        }
    }
    if (connection) {
        connection->Renew();
    } else {
        connection = std::make_unique<PgConnection>(location);
        connection->Open();
    }
    return std::shared_ptr<Connection>(connection.release(), [](Connection* c) { GiveBack(static_cast<PgConnection*>(c)); });
}

std::shared_ptr<Connection> LockSite(const StoreLocation& location, std::string& error) {
    try {
        auto connection = std::make_shared<PgConnection>(location);
        connection->Open();
        std::string holder;
        if (connection->TryLock(holder)) return connection;
        error = LockRefusal(holder, connection->Name(), false);
        return nullptr;
    } catch (const StoreError& e) {
        error = e.what();
        return nullptr;
    }
}

std::optional<std::string> CheckServerUri(const std::string& uri) {
    if (uri.rfind("postgresql://", 0) != 0 && uri.rfind("postgres://", 0) != 0) {
        return "--database takes a postgresql:// URI (without it, the database file " + std::string("Ombrix_DB.mdb") +
               " of the working folder is used): " + uri;
    }
    std::string error;
    const auto parsed = ParseConninfo(uri, &error);
    if (parsed.empty()) return "the database URI cannot be read: " + error;
    const auto password = parsed.find("password");
    if (password != parsed.end() && !password->second.empty()) {
        return "a password in the database URI is refused: every user of this machine can read a program's "
               "command line. Put it in ~/.pgpass (or the file PGPASSFILE names), or use a service of "
               "~/.pg_service.conf.";
    }
    return std::nullopt;
}

std::string DescribeSite(const StoreLocation& location) {
    const auto parsed = ParseConninfo(location.server, nullptr);
    auto get = [&](const char* k) {
        auto it = parsed.find(k);
        return it == parsed.end() ? std::string() : it->second;
    };
    return "the site " + location.site + " on " + ServerText(get("host"), get("port"), get("dbname"));
}

}  // namespace ombrix
