#pragma once
// PgLayout: the store's layout (store/Schema.h) on a site of a PostgreSQL server. The
// site's schema, its tables, columns and indexes are created or completed (a schema of an
// older version) once per use of a session, inside a transaction under a server-wide
// advisory lock, so that two programs starting together do it once. A schema that holds
// another program's tables is refused and left as it is. The words come from
// store/pg/PgDialect.h, the checks from store/SqlDialect.h.
//
// Ownership: a member of a site's connection (store/pg/PgConnection.h), over that
// connection's session; the session's thread. Errors: StoreError whose text begins with
// the session's Name().

#include <functional>
#include <string>
#include <vector>

#include "store/Filter.h"

namespace ombrix {

class PgSession;

class PgLayout {
public:
    // `beforeWrites` runs before the layout is written (the run's site lock check).
    PgLayout(PgSession& session, std::function<void()> beforeWrites)
        : session_(session), beforeWrites_(std::move(beforeWrites)) {}

    // Makes the site hold the whole layout; a no-op once it did on this session.
    void Ensure();
    // Checks that `table` exists with every one of `columns` and its type.
    void CheckTable(const std::string& table, const std::vector<ColumnInfo>& columns);
    // The session was taken again after a pause: the schema may have changed meanwhile,
    // so the next Ensure looks again.
    void Forget() { ready_ = false; }

private:
    void Create();

    PgSession& session_;
    std::function<void()> beforeWrites_;
    bool ready_ = false;
};

}  // namespace ombrix
