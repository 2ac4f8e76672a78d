#pragma once
// The write pipeline of a site: the writes of a transaction sent in libpq's pipeline
// mode, one after the other without waiting, and answered together at each sync point (a
// sync inside a transaction commits nothing). A failed write ends the transaction (its
// COMMIT answers ROLLBACK) and the server skips the writes after it. Runs of updates by ID
// of one shape (table, columns, kinds of values) on distinct rows go as one statement
// each, which costs the server a fraction of one statement per row.
//
// Thread: the session's. Errors: StoreError whose text begins with the session's Name();
// the first failing write's reason is the one thrown.

#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/pg/PgValues.h"

namespace ombrix {

class PgSession;

// A statement sent after the writes, in the same exchange: a query (`params` given), or
// COMMIT (`params` null). Its answer is left in `result` for the caller.
struct PgTrailer {
    std::string sql;
    const std::vector<SqlParam>* params = nullptr;
    pg::ResultPtr result = pg::NoResult();
};

// Carries out `writes`, then the trailer when there is one, on `session`, whose
// transaction is open or opening (its BEGIN then goes first). Per write, what
// Connection::WriteAll answers. A transaction that begins with these writes on a session
// the server has ended since its last use (a restart) lost nothing: it is sent once more
// on a new session. With COMMIT in the exchange it never is (the server may have
// committed before the connection broke: the caller hears that the server cannot be
// reached); a session whose end shows on its socket is replaced before it instead.
std::vector<int64_t> RunPipeline(PgSession& session, const std::vector<Connection::Write>& writes,
                                 PgTrailer* trailer);

}  // namespace ombrix
