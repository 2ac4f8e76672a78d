#include "store/Connection.h"

#include <unistd.h>

#include "store/Recordset.h"

namespace ombrix {

namespace {

StoreLocation& Current() {
    static StoreLocation location;
    return location;
}

}  // namespace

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

void UseStore(const StoreLocation& location) { Current() = location; }

const StoreLocation& CurrentStore() { return Current(); }

std::optional<std::string> CheckSiteName(const std::string& site) {
    if (site.empty() || site.size() > 63) {
        return "the site name \"" + site + "\" is refused: it needs 1 to 63 letters, digits, '_' or '-'.";
    }
    for (unsigned char c : site) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) {
            return "the site name \"" + site + "\" is refused: only letters, digits, '_' and '-' may be used.";
        }
    }
    // The server keeps names beginning with pg_ for itself.
    if (site.rfind("pg_", 0) == 0 || site == "information_schema") {
        return "the site name \"" + site + "\" is refused: the server keeps it for itself.";
    }
    return std::nullopt;
}

std::optional<std::string> MakeStoreLocation(const std::string& database, const std::string& site,
                                             StoreLocation& out) {
    out = StoreLocation{};
    if (database.empty()) {
        if (!site.empty()) return std::string("--site needs --database: sites are kept on a PostgreSQL server.");
        return std::nullopt;
    }
    if (auto error = CheckServerUri(database)) return error;
    std::string name = site;
    if (name.empty()) {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        name = host;
        name = name.substr(0, name.find('.'));  // the host's own name, without its domain
        if (CheckSiteName(name)) {
            return "the host name \"" + std::string(host) + "\" is no site name: give one with --site NAME.";
        }
    }
    if (auto error = CheckSiteName(name)) return error;
    out.server = database;
    out.site = name;
    return std::nullopt;
}

std::shared_ptr<Connection> OpenConnection(const StoreLocation& location, const std::string& file) {
    return location.OnServer() ? OpenPgConnection(location) : OpenSqliteConnection(file);
}

std::shared_ptr<Connection> OpenConnection(const std::string& name) {
    // Only the program's own database moves to the server; another file stays a file.
    if (name == CRecordset::kDatabaseFile) return OpenConnection(CurrentStore(), name);
    return OpenSqliteConnection(name);
}

}  // namespace ombrix
