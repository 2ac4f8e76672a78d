#include "store/pg/PgPipeline.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <unordered_set>

#include "store/StoreError.h"
#include "store/pg/PgSession.h"

namespace ombrix {
namespace {

using Write = Connection::Write;

// Statements sent in pipeline mode before the client waits for their answers.
constexpr size_t kPipelineChunk = 1024;
// Updates of one shape carried out by one statement, at most.
constexpr size_t kUpdateRun = 256;

// "UPDATE "t" SET "a"=v."a",... FROM (VALUES (?,...,?),...) AS v("a",...,"ID") WHERE
// "t"."ID"=v."ID" RETURNING "t"."ID"": `rows` updates by ID of `columns` (each row's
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

// A statement of the pipeline: one write, a run of updates by ID, or the trailer's query.
struct Job {
    size_t first = 0, count = 1;  // the writes it carries out
    bool many = false;            // a run of updates (answers the IDs it changed)
    bool trailer = false;
    std::string sql;
    pg::Params bound;
    const PgStatements::Statement* statement = nullptr;
};

// Two updates by ID that one statement carries out side by side: the same table and
// columns, values of the same kinds.
bool SameShape(const Write& a, const Write& b) {
    if (a.kind != b.kind || a.table != b.table || a.columns != b.columns || a.params.size() != b.params.size()) {
        return false;
    }
    for (size_t i = 0; i < a.params.size(); ++i) {
        if (a.params[i].index() != b.params[i].index()) return false;
    }
    return true;
}

// The writes from `i` on that one run of updates carries out: updates by ID of one shape
// on distinct rows (a row updated twice keeps its order); 1 for any other write.
size_t RunLength(const std::vector<Write>& writes, size_t i) {
    const auto update = [&](size_t k) { return writes[k].kind == Write::Kind::UpdateById; };
    if (!update(i)) return 1;
    std::unordered_set<int64_t> rows = {writes[i].id};
    size_t run = 1;
    while (i + run < writes.size() && run < kUpdateRun && update(i + run) && SameShape(writes[i + run], writes[i]) &&
           rows.insert(writes[i + run].id).second) {
        ++run;
    }
    return run;
}

// A run is sent in pieces of sizes that are powers of two, so that few statements are
// prepared: the largest that fits.
size_t PieceOf(size_t run) {
    for (size_t size = kUpdateRun; size >= 2; size /= 2) {
        if (run >= size) return size;
    }
    return 1;
}

Job SingleJob(const PgSession& session, const Write& w, size_t index) {
    Job job;
    job.first = index;
    switch (w.kind) {
        case Write::Kind::Execute: job.sql = w.sql; break;
        case Write::Kind::Insert: job.sql = InsertStatement(w.table, w.columns) + " RETURNING \"ID\""; break;
        case Write::Kind::UpdateById: {
            job.sql = UpdateByIdStatement(w.table, w.columns);
            const SqlParam id(w.id);
            const std::span<const SqlParam> parts[] = {w.params, {&id, 1}};
            job.bound = pg::Bind(job.sql, parts, session.Name());
            return job;
        }
    }
    job.bound = session.Bind(job.sql, w.params);
    return job;
}

Job RunJob(const PgSession& session, const std::vector<Write>& writes, size_t first, size_t count) {
    Job job;
    job.first = first;
    job.count = count;
    job.many = true;
    job.sql = UpdateRows(writes[first].table, writes[first].columns, count);
    std::vector<SqlParam> ids;
    ids.reserve(count);
    for (size_t k = first; k < first + count; ++k) ids.emplace_back(writes[k].id);
    std::vector<std::span<const SqlParam>> parts;
    parts.reserve(2 * count);
    for (size_t k = 0; k < count; ++k) {
        parts.emplace_back(writes[first + k].params);
        parts.emplace_back(&ids[k], 1);
    }
    job.bound = pg::Bind(job.sql, parts, session.Name());
    return job;
}

std::vector<Job> PlanJobs(const PgSession& session, const std::vector<Write>& writes, const PgTrailer* trailer) {
    std::vector<Job> jobs;
    jobs.reserve(writes.size() + 1);
    for (size_t i = 0; i < writes.size();) {
        for (size_t run = RunLength(writes, i); run > 0;) {
            const size_t piece = PieceOf(run);
            jobs.push_back(piece == 1 ? SingleJob(session, writes[i], i) : RunJob(session, writes, i, piece));
            i += piece;
            run -= piece;
        }
    }
    if (trailer && trailer->params) {
        Job job;
        job.trailer = true;
        job.sql = trailer->sql;
        job.bound = session.Bind(job.sql, *trailer->params);
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// One pipeline on the session: its jobs prepared, then sent and answered chunk by chunk.
class Exchange {
public:
    Exchange(PgSession& session, const std::vector<Write>& writes, PgTrailer* trailer)
        : session_(session), conn_(session.Raw()), writes_(writes), trailer_(trailer),
          jobs_(PlanJobs(session, writes, trailer)) {}

    std::vector<int64_t> Run();

private:
    void PrepareAll();
    void RunChunk(size_t first, size_t last);
    bool ReadBegin();
    bool ReadAnswers(size_t first, size_t answers);
    void TakeAnswer(const Job& job, PGresult* r);
    void TakeTrailer(pg::ResultPtr r);
    void NoteError(ExecStatusType status, const PGresult* r);
    void Finish();
    // Each query's results end with a null; anything before it is freed.
    void Drain() {
        while (PGresult* more = session_.NextResult()) PQclear(more);
    }

    PgSession& session_;
    PGconn* conn_;
    const std::vector<Write>& writes_;
    PgTrailer* trailer_;
    std::vector<Job> jobs_;
    std::vector<int64_t> out_;
    std::string error_;    // the first failing statement's reason
    bool failed_ = false;  // the exchange itself broke off
    bool beginAnswered_ = true;
};

std::vector<int64_t> Exchange::Run() {
    PrepareAll();
    out_.assign(writes_.size(), 0);
    if (PQenterPipelineMode(conn_) != 1) session_.Fail("the site cannot be written", nullptr);
    // The transaction's BEGIN, answered before the first statement.
    beginAnswered_ = !session_.BeginPending();
    if (!beginAnswered_ && PQsendQueryParams(conn_, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0) != 1) {
        failed_ = true;
    }
    for (size_t first = 0; first < jobs_.size() && !failed_ && error_.empty(); first += kPipelineChunk) {
        RunChunk(first, std::min(jobs_.size(), first + kPipelineChunk));
    }
    Finish();
    return out_;
}

// Every statement is prepared before the pipeline starts. A statement of this batch is
// void when the cache was emptied on the way: then once more.
void Exchange::PrepareAll() {
    PgStatements& statements = session_.Statements();
    for (int attempt = 0;; ++attempt) {
        const uint64_t emptied = statements.Emptied();
        for (Job& job : jobs_) {
            pg::ResultPtr failure = pg::NoResult();
            job.statement = statements.Prepared(session_, job.sql, job.bound, failure);
            if (!job.statement) session_.Fail("the site cannot be written", failure.get());
        }
        if (emptied == statements.Emptied() || attempt > 0) break;
    }
}

// The chunk's statements (and COMMIT after the last chunk), a sync point, then one result
// and its end per statement (PGRES_PIPELINE_ABORTED after a failure) and the sync's.
void Exchange::RunChunk(size_t first, size_t last) {
    const bool commit = last == jobs_.size() && trailer_ && !trailer_->params;
    bool sent = true;
    for (size_t j = first; j < last && sent; ++j) sent = PgStatements::Send(conn_, *jobs_[j].statement, jobs_[j].bound);
    if (sent && commit) {
        sent = PQsendQueryParams(conn_, trailer_->sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    }
    if (!sent || PQpipelineSync(conn_) != 1) {
        failed_ = true;
        return;
    }
    if (!beginAnswered_ && !ReadBegin()) return;
    if (!ReadAnswers(first, last + (commit ? 1 : 0))) return;
    pg::ResultPtr sync(session_.NextResult(), PQclear);
    if (PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) {
        failed_ = true;
        return;
    }
    Drain();  // nothing is queued after it
}

bool Exchange::ReadBegin() {
    pg::ResultPtr r(session_.NextResult(), PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && error_.empty()) {
        error_ = pg::MessageText(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn_));
    }
    if (!r) {
        failed_ = true;
        return false;
    }
    Drain();
    beginAnswered_ = true;
    if (error_.empty()) session_.BeginAnswered();
    return true;
}

// The answers of the statements from `first` to `answers` (past the jobs: COMMIT's).
bool Exchange::ReadAnswers(size_t first, size_t answers) {
    for (size_t j = first; j < answers; ++j) {
        pg::ResultPtr r(session_.NextResult(), PQclear);
        if (!r) {
            failed_ = true;
            return false;
        }
        if (j >= jobs_.size() || jobs_[j].trailer) {
            TakeTrailer(std::move(r));
        } else {
            TakeAnswer(jobs_[j], r.get());
        }
        Drain();
    }
    return true;
}

void Exchange::TakeAnswer(const Job& job, PGresult* r) {
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK && job.many) {
        std::unordered_set<int64_t> changed;
        for (int row = 0; row < PQntuples(r); ++row) changed.insert(pg::Row(r, row).Int(0));
        for (size_t k = job.first; k < job.first + job.count; ++k) out_[k] = changed.count(writes_[k].id);
    } else if (status == PGRES_COMMAND_OK) {
        out_[job.first] = std::strtoll(PQcmdTuples(r), nullptr, 10);
    } else if (status == PGRES_TUPLES_OK && PQntuples(r) == 1) {
        out_[job.first] = pg::Row(r, 0).Int(0);
    } else {
        NoteError(status, r);
    }
}

// The trailer's answer is the caller's; its failure is reported here.
void Exchange::TakeTrailer(pg::ResultPtr r) {
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != (trailer_->params ? PGRES_TUPLES_OK : PGRES_COMMAND_OK)) NoteError(status, r.get());
    trailer_->result = std::move(r);
}

void Exchange::NoteError(ExecStatusType status, const PGresult* r) {
    if (!error_.empty()) return;
    error_ = pg::MessageText(status == PGRES_PIPELINE_ABORTED ? "a write before it failed" : PQresultErrorMessage(r));
    if (error_.empty()) error_ = session_.LastMessage();
}

void Exchange::Finish() {
    if (failed_ || PQexitPipelineMode(conn_) != 1) {
        session_.Statements().Clear();
        const std::string why = session_.LastMessage();
        // The server went away mid-way: the next use reaches it again (Reconnect).
        if (!session_.Connected()) throw StoreError(session_.Name() + " cannot be reached: " + why + ".", true);
        // A session left in no known state is given up for a new one.
        if (!session_.GaveUp()) session_.Replace();
        throw StoreError(Problem(ProblemCode::StoreNotWritten, {session_.Name(), "the site cannot be written"},
                                 Cause::Other, why));
    }
    if (!error_.empty()) {
        throw StoreError(Problem(ProblemCode::StoreNotWritten, {session_.Name(), "the site cannot be written"},
                                 Cause::Other, error_));
    }
}

}  // namespace

std::vector<int64_t> RunPipeline(PgSession& session, const std::vector<Write>& writes, PgTrailer* trailer) {
    const bool fresh = session.BeginPending();
    // A connection that breaks after COMMIT went out says nothing of whether the server
    // committed: sent again, the writes could be stored twice.
    if (fresh && trailer && !trailer->params) {
        if (!session.Alive()) session.ReconnectNow();
        return Exchange(session, writes, trailer).Run();
    }
    try {
        return Exchange(session, writes, trailer).Run();
    } catch (const StoreError& e) {
        // A server that did not answer in time is not asked again at once.
        if (!fresh || !e.Unreachable() || session.Connected() || session.GaveUp()) throw;
    }
    session.BeginAgain();
    session.ReconnectNow();
    return Exchange(session, writes, trailer).Run();
}

}  // namespace ombrix
