#include "store/Connection.h"

namespace ombrix {

double Connection::QueryNumber(const std::string& sql, const std::vector<SqlParam>& params, double fallback) {
    double value = fallback;
    Query(sql, params, [&](const RowReader& row) {
        if (!row.IsNull(0)) value = row.Double(0);
    });
    return value;
}

std::shared_ptr<Connection> OpenConnection(const std::string& name) { return OpenSqliteConnection(name); }

}  // namespace ombrix
