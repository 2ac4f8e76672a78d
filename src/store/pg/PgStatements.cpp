/*
 * Prepares each distinct statement once per session, keyed by the parameter key. Each one is named
 * from a per-session counter and set to binary results when every column can be read in binary.
 * Send and Run then send a prepared statement by its name. NumberedPlaceholders turns the store's
 * '?' markers into PostgreSQL's $1, $2, and so on.
 */
#include "store/pg/PgStatements.h"

#include "store/pg/PgSession.h"

namespace ombrix {
namespace {

constexpr size_t kStatementCacheLimit = 200;

}  // namespace

const PgStatements::Statement* PgStatements::Prepared(PgSession& session, const std::string& sql,
                                                      const pg::Params& b, pg::ResultPtr& failure) {
    PGconn* conn = session.Raw();
    auto it = statements_.find(b.key);
    if (it != statements_.end()) return &it->second;
    // When 200 statements are held, all of them are deallocated on the server and forgotten here.
    // emptied_ lets holders of older Statement pointers see that those pointers are now void; the
    // answer to DEALLOCATE ALL is not examined.
    if (statements_.size() >= kStatementCacheLimit) {
        session.Answer(PQsendQuery(conn, "DEALLOCATE ALL") == 1);
        statements_.clear();
        ++emptied_;
    }
    // number_ is never reset, so a new name never repeats an earlier one.
    Statement statement{"ombrix_" + std::to_string(++number_), 0};
    failure = session.Answer(PQsendPrepare(conn, statement.name.c_str(), NumberedPlaceholders(sql).c_str(),
                                           b.Count(), b.types.data()) == 1);
    // PQresultStatus of a null result is PGRES_FATAL_ERROR, so a lost session also returns null
    // here, with `failure` null.
    if (PQresultStatus(failure.get()) != PGRES_COMMAND_OK) return nullptr;
    failure.reset();
    pg::ResultPtr described = session.Answer(PQsendDescribePrepared(conn, statement.name.c_str()) == 1);
    if (PQresultStatus(described.get()) == PGRES_COMMAND_OK && PQnfields(described.get()) > 0) {
        statement.resultFormat = 1;
        for (int c = 0; c < PQnfields(described.get()); ++c) {
            // A single result format covers all columns, so one column that cannot be read in
            // binary makes the whole answer text.
            if (!pg::ReadsInBinary(PQftype(described.get(), c))) statement.resultFormat = 0;
        }
    }
    return &statements_.emplace(b.key, std::move(statement)).first->second;
}

bool PgStatements::Send(PGconn* conn, const Statement& statement, const pg::Params& b) {
    return PQsendQueryPrepared(conn, statement.name.c_str(), b.Count(), b.values.data(), b.lengths.data(),
                               b.formats.data(), statement.resultFormat) == 1;
}

pg::ResultPtr PgStatements::Run(PgSession& session, const Statement& statement, const pg::Params& b) {
    return session.Answer(Send(session.Raw(), statement, b));
}

// "SELECT ? WHERE a = '?' AND b = ?" becomes "SELECT $1 WHERE a = '?' AND b = $2". A doubled quote
// ('') closes the quote and opens it again, so the count stays right.
std::string NumberedPlaceholders(const std::string& sql) {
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

}  // namespace ombrix
