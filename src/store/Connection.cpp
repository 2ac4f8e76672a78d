#include "store/Connection.h"

#include "store/Recordset.h"
#include "store/StoreBackend.h"

namespace ombrix {

double Connection::QueryNumber(const std::string& sql, const std::vector<SqlParam>& params, double fallback) {
    double value = fallback;
    Query(sql, params, [&](const RowReader& row) {
        if (!row.IsNull(0)) value = row.Double(0);
    });
    return value;
}

std::vector<int64_t> Connection::WriteAll(const std::vector<Write>& writes) {
    std::vector<int64_t> out;
    out.reserve(writes.size());
    for (const Write& w : writes) {
        out.push_back(w.sql.empty() ? Insert(w.table, w.columns, w.params) : Execute(w.sql, w.params));
    }
    return out;
}

std::vector<int64_t> Connection::WriteAllAndQuery(const std::vector<Write>& writes, const std::string& sql,
                                                  const std::vector<SqlParam>& params,
                                                  const std::function<void(const RowReader&)>& row) {
    std::vector<int64_t> out = WriteAll(writes);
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
    if (columns.empty()) return sql + " DEFAULT VALUES";
    std::string names, marks;
    for (const std::string& c : columns) {
        names += (names.empty() ? "\"" : ",\"") + c + "\"";
        marks += marks.empty() ? "?" : ",?";
    }
    return sql + " (" + names + ") VALUES (" + marks + ")";
}

std::shared_ptr<Connection> OpenConnection(const std::string& name) {
    // Only the program's own database moves to the server; another file stays a file.
    if (name == CRecordset::kDatabaseFile) return DefaultStore().Open();
    return OpenSqliteConnection(name);
}

}  // namespace ombrix
