/*
 * Implements the PostgreSQL connection by passing statements to its session and checking the run's
 * site lock before every write, transaction start and batch. Batches inside a transaction go out
 * through RunPipeline, with a trailing query or COMMIT in the same exchange. When the batch is too
 * small to gain from this, or the session has no transaction open or opening, they fall back to
 * the base Connection's path.
 */
#include "store/pg/PgConnection.h"

#include <cstring>

#include "store/StoreError.h"
#include "store/pg/PgPipeline.h"

namespace ombrix {

// Members are built in declaration order, so the layout and the lock receive a session that is
// already constructed.
PgConnection::PgConnection(StoreLocation location, PgSession::Use use)
    : session_(std::move(location), use), layout_(session_, [this] { CheckRunSiteLock(*this); }), lock_(session_, layout_) {}

void PgConnection::Query(const std::string& sql, const std::vector<SqlParam>& params,
                         const std::function<void(const RowReader&)>& row) {
    session_.Query(sql, params, row);
}

int64_t PgConnection::Execute(const std::string& sql, const std::vector<SqlParam>& params) {
    CheckRunSiteLock(*this);
    return session_.Execute(sql, params);
}

int64_t PgConnection::Insert(const std::string& table, const std::vector<std::string>& columns,
                             const std::vector<SqlParam>& values) {
    CheckRunSiteLock(*this);
    int64_t id = 0;
    // RETURNING hands back the new row's ID in the same exchange; id stays 0 if no row returns.
    session_.Query(InsertStatement(table, columns) + " RETURNING \"ID\"", values,
                   [&](const RowReader& row) { id = row.Int(0); });
    return id;
}

void PgConnection::Begin() {
    CheckRunSiteLock(*this);
    session_.Begin();
}

void PgConnection::PrepareTable(const std::string& table, const std::vector<ColumnInfo>& columns) {
    // A read-only session only checks the table; a writer first creates whatever is missing.
    if (!session_.ReadOnly()) layout_.Ensure();
    layout_.CheckTable(table, columns);
}

bool PgConnection::HasTable(const std::string& table) {
    int64_t found = 0;
    session_.Query("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ? "
                   "AND c.relname = ? AND c.relkind IN ('r', 'p')",
                   {SqlParam(session_.Location().site), SqlParam(table)},
                   [&](const RowReader& row) { found = row.Int(0); });
    // relkind 'r' or 'p' counts only plain and partitioned tables, so a view of that name reads as
    // absent.
    return found > 0;
}

void PgConnection::AfterCopy(const std::string& table) {
    const std::string name = session_.Schema() + ".\"" + table + "\"";
    // With is_called false, the next ID drawn is exactly the value set: after a copy of IDs 1 to
    // 40 it is 41, and on an empty table it is 1.
    session_.Query("SELECT setval(pg_get_serial_sequence(?, 'ID'), (SELECT coalesce(max(\"ID\"), 0) + 1 FROM \"" +
                       table + "\"), false)",
                   {SqlParam(name)}, [](const RowReader&) {});
    // The planner's picture of a table that was just filled: without it, the first
    // queries on a copied year may walk whole tables until the server's own statistics
    // run catches up.
    session_.Plain("ANALYZE " + name);
}

std::vector<int64_t> PgConnection::WriteAll(const std::vector<Write>& writes) {
    CheckRunSiteLock(*this);
    // A single write gains nothing from a pipeline.
    if (writes.size() < 2 || !session_.OpenOrOpening()) return Connection::WriteAll(writes);
    return RunPipeline(session_, writes, nullptr);
}

std::vector<int64_t> PgConnection::WriteAllAndQuery(const std::vector<Write>& writes, const std::string& sql,
                                                    const std::vector<SqlParam>& params,
                                                    const std::function<void(const RowReader&)>& row) {
    CheckRunSiteLock(*this);
    if (writes.empty() || !session_.OpenOrOpening()) return Connection::WriteAllAndQuery(writes, sql, params, row);
    PgTrailer query{sql, &params, pg::NoResult()};
    std::vector<int64_t> out = RunPipeline(session_, writes, &query);
    const int n = PQntuples(query.result.get());
    for (int i = 0; i < n; ++i) row(pg::Row(query.result.get(), i));
    return out;
}

std::vector<int64_t> PgConnection::WriteAllAndCommit(const std::vector<Write>& writes) {
    CheckRunSiteLock(*this);
    if (writes.empty() || !session_.OpenOrOpening()) return Connection::WriteAllAndCommit(writes);
    PgTrailer commit{"COMMIT", nullptr, pg::NoResult()};
    std::vector<int64_t> out = RunPipeline(session_, writes, &commit);
    // When a statement in the batch failed, the server answers COMMIT with the status ROLLBACK
    // instead of an error, so this text is what shows the failure.
    if (std::strcmp(PQcmdStatus(commit.result.get()), "ROLLBACK") == 0) {
        throw StoreError(Name() + ": the writes of the batch were not stored: a statement in it had failed.");
    }
    return out;
}

}  // namespace ombrix
