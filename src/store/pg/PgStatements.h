#pragma once
// PgStatements: the statements prepared on one server session, by the text of the
// statement and the kinds of its values (pg::Params::key). A statement is prepared once
// per session and then sent by its name: the server parses and plans it once.
//
// Ownership: a member of its session (store/pg/PgSession.h), used on the session's
// thread. A Statement handed out stays valid until Clear or until a later Prepared empties
// the full cache (Emptied() tells that it happened). Never throws: a failure is the
// server's answer in `failure`.

#include <libpq-fe.h>

#include <cstdint>
#include <string>
#include <unordered_map>

#include "store/pg/PgValues.h"

namespace ombrix {

class PgSession;

class PgStatements {
public:
    // A statement prepared on the session, and whether its answers come in binary (when
    // every column is of a type pg::Row reads so).
    struct Statement {
        std::string name;
        int resultFormat = 0;
    };

    // The statement prepared for `sql` with the values `b` on `session`, prepared now when
    // it is new; null with the server's answer in `failure` when preparing failed (null
    // too when the session went: see PgSession::Answer).
    const Statement* Prepared(PgSession& session, const std::string& sql, const pg::Params& b,
                              pg::ResultPtr& failure);
    // The session was replaced: nothing prepared on the old one exists on the new.
    void Clear() { statements_.clear(); }
    // The times a full cache was emptied (every statement handed out before is then void).
    uint64_t Emptied() const { return emptied_; }

    // Sends a prepared statement with its values (pipeline mode), or runs it and waits.
    static bool Send(PGconn* conn, const Statement& statement, const pg::Params& b);
    static pg::ResultPtr Run(PgSession& session, const Statement& statement, const pg::Params& b);

private:
    std::unordered_map<std::string, Statement> statements_;
    uint64_t number_ = 0;
    uint64_t emptied_ = 0;
};

// The store's common SQL in the server's: each '?' outside quotes becomes $1, $2, ...
std::string NumberedPlaceholders(const std::string& sql);

}  // namespace ombrix
