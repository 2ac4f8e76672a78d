#pragma once
// Connection: the one place where the store meets a database engine. The table objects and
// the history look-ups speak a small common SQL (double-quoted names, '?' for every value,
// no literals) through it; each engine (the SQLite file, a PostgreSQL server) has one
// implementation behind it.
//
// Thread: one thread at a time. Errors: every failing call throws StoreError whose text
// begins with Name().

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/Filter.h"

namespace ombrix {

// One row of a result, read by column number (0 first).
class RowReader {
public:
    virtual bool IsNull(int column) const = 0;
    virtual int64_t Int(int column) const = 0;
    virtual double Double(int column) const = 0;
    virtual std::string_view Text(int column) const = 0;

protected:
    ~RowReader() = default;
};

class Connection {
public:
    virtual ~Connection() = default;

    // What the messages name: the file, or the site and its server.
    virtual const std::string& Name() const = 0;

    // Runs a query; `row` is called once per result row, in order.
    virtual void Query(const std::string& sql, const std::vector<SqlParam>& params,
                       const std::function<void(const RowReader&)>& row) = 0;
    // Runs a statement that returns no rows; the number of rows it changed.
    virtual int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params) = 0;
    // Adds a row with the given columns (none: every column empty); the ID the store gave it.
    virtual int64_t Insert(const std::string& table, const std::vector<std::string>& columns,
                           const std::vector<SqlParam>& values) = 0;

    // Sets `columns` of the row `id` of `table` to `values`; the rows it changed: 1, or 0
    // when the row is gone.
    int64_t UpdateById(const std::string& table, int64_t id, const std::vector<std::string>& columns,
                       const std::vector<SqlParam>& values);

    // One write of WriteAll, made by one of its three forms:
    //  - Execute: `sql` with `params`; answers the number of rows it changed;
    //  - Insert: a row of `table` with `columns` set to `params` (none: every column
    //    empty); answers the ID the store gave it;
    //  - UpdateById: the row `id` of `table`, its `columns` set to `params`; answers what
    //    UpdateById does. A server carries out a run of them of one shape (table, columns,
    //    kinds of values) on distinct rows as one statement.
    struct Write {
        enum class Kind { Execute, Insert, UpdateById };
        Kind kind = Kind::Execute;
        std::string sql;                   // Execute
        std::string table;                 // Insert, UpdateById
        std::vector<std::string> columns;  // Insert, UpdateById
        std::vector<SqlParam> params;      // Execute: the statement's; else the columns' values
        int64_t id = 0;                    // UpdateById

        static Write Execute(std::string sql, std::vector<SqlParam> params);
        static Write Insert(std::string table, std::vector<std::string> columns, std::vector<SqlParam> values);
        static Write UpdateById(std::string table, int64_t id, std::vector<std::string> columns,
                                std::vector<SqlParam> values);
    };
    // Runs the writes in order and gives, per write, what Execute, Insert or UpdateById
    // would have returned. A server receives them together and answers them together,
    // instead of one exchange per write. The first failing write is thrown; the writes
    // after it are not carried out (inside a transaction on a server, the transaction is
    // over too).
    virtual std::vector<int64_t> WriteAll(const std::vector<Write>& writes);
    // WriteAll, then Query or Commit, in the same exchange with a server. The writes'
    // failure is thrown first (the query or the commit is then not carried out).
    virtual std::vector<int64_t> WriteAllAndQuery(const std::vector<Write>& writes, const std::string& sql,
                                                  const std::vector<SqlParam>& params,
                                                  const std::function<void(const RowReader&)>& row);
    virtual std::vector<int64_t> WriteAllAndCommit(const std::vector<Write>& writes);

    // One transaction. A failed statement inside it ends it on the server without
    // committing; on the file the rows written before stay and are committed.
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    virtual bool InTransaction() const = 0;

    // Makes the tables of the layout (store/Schema.h) ready: all of them created when the
    // store holds none, the ones added since an older version created when it lacks them.
    // Then checks that `table` has every one of `columns` with its type. Refuses another
    // program's database before anything is written to it.
    virtual void PrepareTable(const std::string& table, const std::vector<ColumnInfo>& columns) = 0;
    // Creates the indexes of the layout that a store made by an older version lacks.
    virtual void EnsureIndexes() = 0;
    // Whether the store holds the table `table` (a name as the layout spells it). A store
    // of an older version may lack the added tables; a read-only look asks before it reads.
    virtual bool HasTable(const std::string& table) = 0;
    // After rows were added with their own IDs: the IDs the store gives from now on come
    // after them, and the store knows the table's new size when it plans queries.
    virtual void AfterCopy(const std::string& /*table*/) {}

    // The one-row, one-column query's value as a number; `fallback` without a row or on NULL.
    double QueryNumber(const std::string& sql, const std::vector<SqlParam>& params, double fallback);
};

// "INSERT INTO "table" ("a","b") VALUES (?,?)", or with DEFAULT VALUES when there are no
// columns.
std::string InsertStatement(const std::string& table, const std::vector<std::string>& columns);
// "UPDATE "table" SET "a"=?,"b"=? WHERE "ID"=?": its values are the columns' values, then
// the row's ID. REQUIRES: columns is not empty.
std::string UpdateByIdStatement(const std::string& table, const std::vector<std::string>& columns);

// Opens the store that the table objects' default database name means: the default
// store (store/StoreBackend.h) for the program's database, or the database file `name`.
std::shared_ptr<Connection> OpenConnection(const std::string& name);

// The database file's implementation (store/SqliteConnection.cpp).
std::shared_ptr<Connection> OpenSqliteConnection(const std::string& file);
// The same, read-only (store/StoreReader.h): the file is opened with SQLITE_OPEN_READONLY,
// never created, and PrepareTable only checks the table (EnsureIndexes does nothing).
// A missing file throws StoreError.
std::shared_ptr<Connection> OpenSqliteReader(const std::string& file);

}  // namespace ombrix
