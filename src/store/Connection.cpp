/*
 * Builds Connection's shared behaviour on each engine's Query, Execute, Insert and Commit. It
 * turns batched writes into a call per write and makes the common SQL text for inserts and updates
 * by ID. It also chooses which store a database name opens.
 */
#include "store/Connection.h"

#include "store/Recordset.h"
#include "store/StoreBackend.h"

namespace ombrix {

double Connection::QueryNumber(const std::string& sql, const std::vector<SqlParam>& params, double fallback) {
    double value = fallback;
    // Runs for every row, so with several rows the last non-NULL value wins.
    Query(sql, params, [&](const RowReader& row) {
        if (!row.IsNull(0)) value = row.Double(0);
    });
    return value;
}

int64_t Connection::UpdateById(const std::string& table, int64_t id, const std::vector<std::string>& columns,
                               const std::vector<SqlParam>& values) {
    std::vector<SqlParam> params = values;
    // The ID goes last to match the final "?" of WHERE "ID"=?. For example, with columns
    // {"A","B"}, values {x,y} and id 7, the parameters are {x,y,7}.
    params.emplace_back(id);
    return Execute(UpdateByIdStatement(table, columns), params);
}

Connection::Write Connection::Write::Execute(std::string sql, std::vector<SqlParam> params) {
    Write w;
    w.sql = std::move(sql);
    w.params = std::move(params);
    return w;
}

Connection::Write Connection::Write::Insert(std::string table, std::vector<std::string> columns,
                                            std::vector<SqlParam> values) {
    Write w;
    w.kind = Kind::Insert;
    w.table = std::move(table);
    w.columns = std::move(columns);
    w.params = std::move(values);
    return w;
}

Connection::Write Connection::Write::UpdateById(std::string table, int64_t id, std::vector<std::string> columns,
                                                std::vector<SqlParam> values) {
    // Reuses Insert to fill the table, columns and values, then switches the kind and sets the
    // row.
    Write w = Insert(std::move(table), std::move(columns), std::move(values));
    w.kind = Kind::UpdateById;
    w.id = id;
    return w;
}

std::vector<int64_t> Connection::WriteAll(const std::vector<Write>& writes) {
    std::vector<int64_t> out;
    out.reserve(writes.size());
    for (const Write& w : writes) {
        // A throwing write leaves this loop, so the writes after it are never run and the partial
        // results are lost.
        switch (w.kind) {
            case Write::Kind::Execute: out.push_back(Execute(w.sql, w.params)); break;
            case Write::Kind::Insert: out.push_back(Insert(w.table, w.columns, w.params)); break;
            case Write::Kind::UpdateById: out.push_back(UpdateById(w.table, w.id, w.columns, w.params)); break;
        }
    }
    return out;
}

std::vector<int64_t> Connection::WriteAllAndQuery(const std::vector<Write>& writes, const std::string& sql,
                                                  const std::vector<SqlParam>& params,
                                                  const std::function<void(const RowReader&)>& row) {
    std::vector<int64_t> out = WriteAll(writes);
    // Runs only when every write succeeded, because a throw from WriteAll skips it.
    Query(sql, params, row);
    return out;
}

std::vector<int64_t> Connection::WriteAllAndCommit(const std::vector<Write>& writes) {
    std::vector<int64_t> out = WriteAll(writes);
    Commit();
    return out;
}

std::string InsertStatement(const std::string& table, const std::vector<std::string>& columns) {
    std::string sql = "INSERT INTO \"" + table + "\"";
    // No columns gives INSERT INTO "t" DEFAULT VALUES.
    if (columns.empty()) return sql + " DEFAULT VALUES";
    std::string names, marks;
    for (const std::string& c : columns) {
        // Names and marks grow in step. For example, {"A","B"} gives ("A","B") VALUES (?,?).
        names += (names.empty() ? "\"" : ",\"") + c + "\"";
        marks += marks.empty() ? "?" : ",?";
    }
    return sql + " (" + names + ") VALUES (" + marks + ")";
}

std::string UpdateByIdStatement(const std::string& table, const std::vector<std::string>& columns) {
    std::string set;
    // For example, {"A","B"} gives "A"=?,"B"=?. The header requires at least one column.
    for (const std::string& c : columns) set += (set.empty() ? "\"" : ",\"") + c + "\"=?";
    return "UPDATE \"" + table + "\" SET " + set + " WHERE \"ID\"=?";
}

std::shared_ptr<Connection> OpenConnection(const std::string& name) {
    // Only the program's own database moves to the server; another file stays a file.
    if (name == CRecordset::kDatabaseFile) return DefaultStore().Open();
    return OpenSqliteConnection(name);
}

}  // namespace ombrix
