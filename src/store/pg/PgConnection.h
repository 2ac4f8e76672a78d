#pragma once
// PgConnection: the Connection (store/Connection.h) of a site on a PostgreSQL server. It
// puts together the site's session (store/pg/PgSession.h), its layout
// (store/pg/PgLayout.h), the write pipeline (store/pg/PgPipeline.h) and, for the
// connection that holds it, the site's lock (store/pg/PgSiteLock.h); before each write it
// checks the run's site lock (CheckRunSiteLock).
//
// Ownership: the program's table objects share one, through handles on the writer
// session (store/pg/PgWriterSession.h); readers borrow theirs from the reader sessions
// (store/pg/PgReaders.h); --copy-database's come from the session pool
// (store/pg/PgSessionPool.h); the site lock's connection is owned by the run's lock.
// Thread: one at a time, as every Connection.

#include <string>
#include <vector>

#include "store/Connection.h"
#include "store/ServerStore.h"
#include "store/pg/PgLayout.h"
#include "store/pg/PgSession.h"
#include "store/pg/PgSiteLock.h"

namespace ombrix {

class PgConnection final : public Connection {
public:
    // A reader's connection (PgSession::Use::Reader) only checks the layout: PrepareTable
    // checks the table, EnsureIndexes does nothing, and the server refuses its writes.
    explicit PgConnection(StoreLocation location, PgSession::Use use = PgSession::Use::Writer);

    // Connects. Throws StoreError (unreachable).
    void Open() { session_.Open(); }

    const std::string& Name() const override { return session_.Name(); }
    void Query(const std::string& sql, const std::vector<SqlParam>& params,
               const std::function<void(const RowReader&)>& row) override;
    int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params) override;
    int64_t Insert(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<SqlParam>& values) override;

    // Inside a transaction, two writes or more go out in pipeline mode, with the query or
    // the commit in the same exchange.
    std::vector<int64_t> WriteAll(const std::vector<Write>& writes) override;
    std::vector<int64_t> WriteAllAndQuery(const std::vector<Write>& writes, const std::string& sql,
                                          const std::vector<SqlParam>& params,
                                          const std::function<void(const RowReader&)>& row) override;
    std::vector<int64_t> WriteAllAndCommit(const std::vector<Write>& writes) override;

    void Begin() override;
    void Commit() override { session_.Commit(); }
    void Rollback() noexcept override { session_.Rollback(); }
    bool InTransaction() const override { return session_.InTransaction(); }

    void PrepareTable(const std::string& table, const std::vector<ColumnInfo>& columns) override;
    void EnsureIndexes() override {
        if (!session_.ReadOnly()) layout_.Ensure();
    }
    bool HasTable(const std::string& table) override;
    void AfterCopy(const std::string& table) override;

    const StoreLocation& Location() const { return session_.Location(); }
    // For the pool: a closed object's session that may serve the next (store/pg/PgSession.h).
    bool Reusable() { return session_.Reusable(); }
    // Taken again from the pool: the layout is checked afresh at the next PrepareTable; a
    // session the server ended meanwhile is replaced at its next statement.
    void Renew() { layout_.Forget(); }
    PgSiteLock& SiteLock() { return lock_; }

private:
    PgSession session_;
    PgLayout layout_;
    PgSiteLock lock_;
};

}  // namespace ombrix
