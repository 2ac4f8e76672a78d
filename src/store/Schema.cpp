#include "store/Schema.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <map>
#include <memory>

#include "store/StoreError.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

[[noreturn]] void Fail(sqlite3* db, const std::string& file, const std::string& what) {
    const int code = sqlite3_errcode(db);
    // A full disk shows as SQLITE_FULL, or as an I/O error when a WAL file cannot grow.
    const bool full = (code & 0xff) == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC;
    std::string text = file + ": " + (full ? "disk full: " : "") + what;
    if (code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE) {
        text += " (" + std::string(sqlite3_errmsg(db)) + ")";
    }
    throw StoreError(text + ".");
}

void Exec(sqlite3* db, const std::string& file, const std::string& sql, const std::string& what) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, file, what);
}

// Runs a one-row query and returns its first column as text ("" when there is no row).
std::string QueryText(sqlite3* db, const std::string& file, const std::string& sql,
                      const std::string& what) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) Fail(db, file, what);
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
    const int rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
        return p ? p : "";
    }
    if (rc != SQLITE_DONE) Fail(db, file, what);
    return "";
}

}  // namespace

std::vector<TableLayout> AllTables() {
    std::vector<TableLayout> out;
    auto add = [&](CRecordset&& rs) { out.push_back({rs.TableName(), rs.Columns()}); };
    add(CRecordset_OptionOperation());
    add(CRecordset_OptionIPAlias());
    add(CRecordset_TrafficStatistic());
    add(CRecordset_TrafficPath());
    add(CRecordset_VisitSite());
    add(CRecordset_ViolationLog());
    add(CRecordset_PortStatistic());
    out.push_back({CRecordset_TrafficPath6().TableName(), CRecordset_TrafficPath6().Columns(), true});
    out.push_back({CRecordset_VisitSite6().TableName(), CRecordset_VisitSite6().Columns(), true});
    return out;
}

namespace {

// The indexes behind the program's filters: equality look-ups per step, run (BeginTime)
// filters of the lists and the clean-up, address filters of the lists.
const std::vector<std::vector<std::string>> kIndexes = {
    {"TrafficStatistic", "IP", "BeginTime", "StepTime"},
    {"TrafficStatistic", "BeginTime"},
    {"TrafficStatistic", "StepTime"},
    {"TrafficPath", "SourceIP", "DestinationIP", "BeginTime"},
    {"TrafficPath", "BeginTime"},
    {"TrafficPath", "DestinationIP"},
    {"VisitSite", "BeginTime"},
    {"VisitSite", "SourceIP"},
    {"VisitSite", "DestinationIP"},
    {"ViolationLog", "BeginTime"},
    {"Option_IPAlias", "IP"},
    // The history windows: runs of one address, and the visits of one path in one run.
    {"TrafficPath", "SourceIP", "BeginTime"},
    {"TrafficPath", "DestinationIP", "BeginTime"},
    {"VisitSite", "SourceIP", "DestinationIP", "BeginTime"},
    // The IPv6 paths and visits: the step's path look-up, run filters, a host's paths and
    // visits, the visits of one path.
    {"TrafficPath6", "SourceIP", "DestinationIP", "BeginTime"},
    {"TrafficPath6", "BeginTime"},
    {"TrafficPath6", "HostIP", "BeginTime"},
    {"VisitSite6", "BeginTime"},
    {"VisitSite6", "HostIP"},
    {"VisitSite6", "SourceIP", "DestinationIP", "BeginTime"},
};

std::string IndexColumns(const std::vector<std::string>& index) {
    std::string cols;
    for (size_t i = 1; i < index.size(); ++i) {
        if (i > 1) cols += ", ";
        cols += "\"" + index[i] + "\"";
    }
    return cols;
}

}  // namespace

const std::vector<std::vector<std::string>>& LayoutIndexes() { return kIndexes; }

std::string IndexName(const std::vector<std::string>& index) {
    std::string name = index[0];
    for (size_t i = 1; i < index.size(); ++i) name += "_" + index[i];
    return name;
}

const char* DeclaredType(FieldType type) {
    switch (type) {
        case FieldType::Long:
        case FieldType::Long64: return "INTEGER";
        case FieldType::Bool: return "BOOLEAN";
        case FieldType::Double: return "REAL";
        case FieldType::Text: return "TEXT";
        case FieldType::Date: return "DATETIME";
    }
    return "";
}

namespace {

std::string CreateTableSql(const TableLayout& t) {
    std::string sql = "CREATE TABLE \"" + t.name + "\" (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const ColumnInfo& c = t.columns[i];
        if (i) sql += ", ";
        sql += "\"" + c.name + "\" " + DeclaredType(c.type);
        // Text compares without regard to case, as the program's filters expect.
        if (i == 0) sql += " PRIMARY KEY AUTOINCREMENT";
        else if (c.type == FieldType::Text) sql += " COLLATE NOCASE";
    }
    return sql + ")";
}

bool TableExists(sqlite3* db, const std::string& file, const std::string& table) {
    return QueryText(db, file,
                     "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" + table +
                         "' COLLATE NOCASE",
                     "the database file cannot be read") != "0";
}

// Creates the added tables, with their indexes, that a file of an older version lacks.
void EnsureAddedTables(sqlite3* db, const std::string& file) {
    for (const TableLayout& t : AllTables()) {
        if (!t.added || TableExists(db, file, t.name)) continue;
        Exec(db, file, "BEGIN IMMEDIATE", "the database file is locked");
        try {
            // Another connection may have made it while this one waited.
            if (!TableExists(db, file, t.name)) {
                Exec(db, file, CreateTableSql(t), "the table [" + t.name + "] cannot be created");
                for (const auto& index : kIndexes) {
                    if (index[0] != t.name) continue;
                    Exec(db, file,
                         "CREATE INDEX IF NOT EXISTS \"" + IndexName(index) + "\" ON \"" + index[0] +
                             "\" (" + IndexColumns(index) + ")",
                         "the index " + IndexName(index) + " cannot be created");
                }
            }
            Exec(db, file, "COMMIT", "the table [" + t.name + "] cannot be created");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

}  // namespace

std::vector<std::string> SchemaStatements() {
    std::vector<std::string> out;
    for (const TableLayout& t : AllTables()) out.push_back(CreateTableSql(t));
    for (const auto& index : kIndexes) {
        out.push_back("CREATE INDEX \"" + IndexName(index) + "\" ON \"" + index[0] + "\" (" +
                      IndexColumns(index) + ")");
    }
    return out;
}

void EnsureIndexes(sqlite3* db, const std::string& file) {
    EnsureAddedTables(db, file);
    for (const auto& index : kIndexes) {
        const std::string name = IndexName(index);
        const std::string found = QueryText(
            db, file, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='" + name + "'",
            "the database file cannot be read");
        if (found != "0") continue;
        Exec(db, file,
             "CREATE INDEX IF NOT EXISTS \"" + name + "\" ON \"" + index[0] + "\" (" +
                 IndexColumns(index) + ")",
             "the index " + name + " cannot be created");
    }
}

namespace {

// Checks that `table` exists with every column of `columns` and its type.
void CheckTable(sqlite3* db, const std::string& file, const std::string& table,
                const std::vector<ColumnInfo>& columns) {
    sqlite3_stmt* raw = nullptr;
    const std::string info = "PRAGMA table_info(\"" + table + "\")";
    if (sqlite3_prepare_v2(db, info.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        Fail(db, file, "the table [" + table + "] cannot be read");
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, sqlite3_finalize);
    std::map<std::string, std::string> found;  // lower-case name -> declared type
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(raw, 1));
        const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(raw, 2));
        found[Lower(name ? name : "")] = Lower(type ? type : "");
    }
    if (rc != SQLITE_DONE) Fail(db, file, "the table [" + table + "] cannot be read");
    if (found.empty()) Fail(db, file, "the table [" + table + "] is missing");
    for (const ColumnInfo& c : columns) {
        const auto it = found.find(Lower(c.name));
        if (it == found.end()) Fail(db, file, "the column [" + c.name + "] of [" + table + "] is missing");
        if (it->second != Lower(DeclaredType(c.type))) {
            Fail(db, file, "the column [" + c.name + "] of [" + table + "] has the type " +
                               it->second + " instead of " + DeclaredType(c.type));
        }
    }
}

// A file that holds tables must hold the program's seven: anything else is another
// program's database, which is refused before anything is written to it.
// The table being opened is checked first, so its own fault is the one reported. False
// for a file without tables (nothing checked).
bool RequireProgramTables(sqlite3* db, const std::string& file, const std::string& countSql,
                          const std::string& table, const std::vector<ColumnInfo>& columns) {
    if (QueryText(db, file, countSql, "the database file cannot be read") == "0") return false;
    int ours = 0;
    std::vector<TableLayout> tables = AllTables();
    std::erase_if(tables, [](const TableLayout& t) { return t.added; });  // made below when missing
    for (const TableLayout& t : tables) {
        const std::string found = QueryText(
            db, file, "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" + t.name + "' COLLATE NOCASE",
            "the database file cannot be read");
        if (found != "0") ++ours;
    }
    if (ours == 0) Fail(db, file, "the file is another program's database, not this program's; it is left as it is");
    if (!table.empty()) CheckTable(db, file, table, columns);
    for (const TableLayout& t : tables) CheckTable(db, file, t.name, t.columns);
    return true;
}

}  // namespace

void PrepareDatabase(sqlite3* db, const std::string& file, const std::string& table,
                     const std::vector<ColumnInfo>& columns) {
    const std::string countSql =
        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'";
    // Read-only checks first: a file that is not a database, or not this program's, is
    // refused before anything is written to it.
    // An added table is checked once it is sure to be there (below).
    bool added = false;
    for (const TableLayout& t : AllTables()) added |= t.added && t.name == table;
    const bool checked =
        RequireProgramTables(db, file, countSql, added ? std::string() : table, columns);

    const std::string mode =
        QueryText(db, file, "PRAGMA journal_mode=WAL", "the database file cannot be read");
    if (Lower(mode) != "wal") {
        Fail(db, file, "the database file cannot be switched to write-ahead logging");
    }
    Exec(db, file, "PRAGMA synchronous=NORMAL", "the database file cannot be set up");

    if (QueryText(db, file, countSql, "the database file cannot be read") == "0") {
        Exec(db, file, "BEGIN IMMEDIATE", "the database file is locked");
        try {
            // Another connection may have created the tables while this one waited.
            if (QueryText(db, file, countSql, "the database file cannot be read") == "0") {
                for (const std::string& sql : SchemaStatements()) {
                    Exec(db, file, sql, "the tables cannot be created");
                }
            }
            Exec(db, file, "COMMIT", "the tables cannot be created");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    EnsureAddedTables(db, file);
    if (!checked || added) CheckTable(db, file, table, columns);
}

}  // namespace ombrix
