/*
 * Brings a PostgreSQL site's schema up to the store's layout, and checks single tables against the
 * columns a caller expects. Ensure surveys the catalog once per session and refuses a schema that
 * holds another program's tables. It calls Create only when a table, an index or a column count
 * falls short, and ready_ then skips later calls until Forget clears it. Create runs
 * beforeWrites_, then writes the site, tables and indexes in one transaction, rolling back and
 * rethrowing on any failure. CheckTable reads a table's live column names and types and throws
 * whatever fault TableFault reports.
 */
#include "store/pg/PgLayout.h"

#include "store/StoreError.h"
#include "store/pg/PgDialect.h"
#include "store/pg/PgSession.h"
#include "store/pg/PgSiteLock.h"

namespace ombrix {
namespace {

// What the site's schema holds: its tables with their numbers of columns, and how many
// of the layout's indexes.
struct Survey {
    std::vector<std::string> tables;
    size_t ours = 0;           // tables of the layout
    size_t oursColumns = 0;    // the columns of those
    size_t indexes = 0;        // indexes of the layout
};

// From the server's catalog in one query (information_schema's views cost tens of ms).
Survey SurveySite(PgSession& session, const std::vector<TableLayout>& layout) {
    Survey survey;
    session.Query(
        "SELECT c.relname, c.relkind, (SELECT count(*) FROM pg_attribute a WHERE a.attrelid = c.oid AND "
        "a.attnum > 0 AND NOT a.attisdropped) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
        "WHERE n.nspname = ? AND c.relkind IN ('r', 'i', 'p')",
        {SqlParam(session.Location().site)}, [&](const RowReader& row) {
            const std::string_view name = row.Text(0);
            if (row.Text(1) == "i") {
                // Each index row adds one for every layout index whose name matches it, and then
                // returns, so that indexes never land among the tables.
                for (const IndexLayout& index : LayoutIndexes()) survey.indexes += index.Name() == name;
                return;
            }
            survey.tables.emplace_back(name);
            for (const TableLayout& t : layout) {
                if (t.name != name) continue;
                ++survey.ours;
                // Column 2 counts only live user columns: attnum > 0 leaves out system columns,
                // and dropped columns are excluded.
                survey.oursColumns += static_cast<size_t>(row.Int(2));
            }
        });
    return survey;
}

}  // namespace

void PgLayout::Ensure() {
    if (ready_) return;
    const std::vector<TableLayout> tables = AllTables();
    const Survey survey = SurveySite(session_, tables);
    const PgDialect dialect(session_.Schema());
    if (HoldsAnotherProgramsTables(dialect, survey.tables, tables)) {
        throw StoreError(session_.Name() + ": " + dialect.ForeignStoreRefusal() + ".");
    }
    size_t wantedColumns = 0;
    for (const TableLayout& t : tables) wantedColumns += t.columns.size();
    // Columns are compared by total count, not by name. Extra columns never force Create: for
    // example, 10 wanted and 12 found is whole, but 9 found is not.
    const bool whole = survey.ours == tables.size() && survey.indexes == LayoutIndexes().size() &&
                       survey.oursColumns >= wantedColumns;
    if (!whole) Create();
    ready_ = true;
}

void PgLayout::Create() {
    // Runs before Begin, so a throw here leaves no transaction open.
    beforeWrites_();
    session_.Begin();
    try {
        // The transaction-scoped advisory lock makes a second program that creates at the same
        // time wait until this transaction commits or rolls back, and the lock is released then.
        session_.Query("SELECT pg_advisory_xact_lock(?)", {SqlParam(kLayoutLockKey)}, [](const RowReader&) {});
        const PgDialect dialect(session_.Schema());
        for (const std::string& sql : dialect.CreateSite()) session_.Plain(sql);
        for (const TableLayout& t : AllTables()) {
            for (const std::string& sql : dialect.CreateTable(t)) session_.Plain(sql);
        }
        for (const IndexLayout& index : LayoutIndexes()) session_.Plain(dialect.CreateIndex(index));
        session_.Commit();
    } catch (...) {
        session_.Rollback();
        throw;
    }
}

void PgLayout::CheckTable(const std::string& table, const std::vector<ColumnInfo>& columns) {
    FoundColumns found;
    session_.Query(
        "SELECT a.attname, format_type(a.atttypid, NULL) FROM pg_attribute a JOIN pg_class c ON c.oid = "
        "a.attrelid JOIN pg_namespace n ON n.oid = c.relnamespace WHERE n.nspname = ? AND c.relname = ? AND "
        "c.relkind IN ('r', 'p') AND a.attnum > 0 AND NOT a.attisdropped",
        {SqlParam(session_.Location().site), SqlParam(table)},
        [&](const RowReader& row) { found[std::string(row.Text(0))] = std::string(row.Text(1)); });
    if (const auto fault = TableFault(PgDialect(session_.Schema()), table, columns, found)) {
        throw StoreError(session_.Name() + ": " + *fault + ".");
    }
}

}  // namespace ombrix
