#include "store/SqliteLayout.h"

#include <sqlite3.h>

#include <cerrno>
#include <memory>

#include "store/SqliteDialect.h"
#include "store/StoreError.h"

namespace ombrix {
namespace {

const SqliteDialect kDialect;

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

using StatementPtr = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;

// Every row of a query, each column as text (NULL as "").
std::vector<std::vector<std::string>> QueryRows(sqlite3* db, const std::string& file, const std::string& sql,
                                                const std::string& what) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) Fail(db, file, what);
    StatementPtr stmt(raw, sqlite3_finalize);
    std::vector<std::vector<std::string>> rows;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(raw); ++c) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            row.emplace_back(p ? p : "");
        }
    }
    if (rc != SQLITE_DONE) Fail(db, file, what);
    return rows;
}

// A one-row query's first column as text ("" when there is no row).
std::string QueryText(sqlite3* db, const std::string& file, const std::string& sql, const std::string& what) {
    const auto rows = QueryRows(db, file, sql, what);
    return rows.empty() ? std::string() : rows.front().front();
}

const char* const kCountTables =
    "SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!'";

}  // namespace

bool TableExists(sqlite3* db, const std::string& file, const std::string& table) {
    return QueryText(db, file,
                     "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='" + table +
                         "' COLLATE NOCASE",
                     "the database file cannot be read") != "0";
}

namespace {

// Checks that `table` exists with every column of `columns` and its type.
void CheckTable(sqlite3* db, const std::string& file, const std::string& table,
                const std::vector<ColumnInfo>& columns) {
    FoundColumns found;
    // A declared type, like a name, means the same in any case.
    for (const auto& row : QueryRows(db, file, "PRAGMA table_info(\"" + table + "\")",
                                     "the table [" + table + "] cannot be read")) {
        found[kDialect.NameKey(row[1])] = kDialect.NameKey(row[2]);
    }
    if (const auto fault = TableFault(kDialect, table, columns, found)) Fail(db, file, *fault);
}

// Creates the added tables, with their indexes, that a file of an older version lacks.
void EnsureAddedTables(sqlite3* db, const std::string& file) {
    for (const TableLayout& t : AllTables()) {
        if (!t.added || TableExists(db, file, t.name)) continue;
        Exec(db, file, "BEGIN IMMEDIATE", "the database file is locked");
        try {
            // Another connection may have made it while this one waited.
            if (!TableExists(db, file, t.name)) {
                for (const std::string& sql : kDialect.CreateTable(t)) {
                    Exec(db, file, sql, "the table [" + t.name + "] cannot be created");
                }
                for (const IndexLayout& index : LayoutIndexes()) {
                    if (index.table != t.name) continue;
                    Exec(db, file, kDialect.CreateIndex(index), "the index " + index.Name() + " cannot be created");
                }
            }
            Exec(db, file, "COMMIT", "the table [" + t.name + "] cannot be created");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
}

// A file that holds tables must hold the program's seven, with their columns: anything
// else is another program's database, which is refused before anything is written to it.
// The table being opened is checked first, so its own fault is the one reported. False
// for a file without tables (nothing checked).
bool RequireProgramTables(sqlite3* db, const std::string& file, const std::string& table,
                          const std::vector<ColumnInfo>& columns) {
    std::vector<std::string> present;
    for (auto& row : QueryRows(db, file,
                               "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite!_%' "
                               "ESCAPE '!'",
                               "the database file cannot be read")) {
        present.push_back(std::move(row.front()));
    }
    if (present.empty()) return false;
    std::vector<TableLayout> seven = AllTables();
    std::erase_if(seven, [](const TableLayout& t) { return t.added; });  // made below when missing
    if (HoldsAnotherProgramsTables(kDialect, present, seven)) Fail(db, file, kDialect.ForeignStoreRefusal());
    if (!table.empty()) CheckTable(db, file, table, columns);
    for (const TableLayout& t : seven) CheckTable(db, file, t.name, t.columns);
    return true;
}

// Every table and index in a file that holds no table yet.
void CreateLayout(sqlite3* db, const std::string& file) {
    Exec(db, file, "BEGIN IMMEDIATE", "the database file is locked");
    try {
        // Another connection may have created the tables while this one waited.
        if (QueryText(db, file, kCountTables, "the database file cannot be read") == "0") {
            for (const std::string& sql : kDialect.NewFileStatements()) {
                Exec(db, file, sql, "the tables cannot be created");
            }
        }
        Exec(db, file, "COMMIT", "the tables cannot be created");
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

void CheckReadableTable(sqlite3* db, const std::string& file, const std::string& table,
                        const std::vector<ColumnInfo>& columns) {
    CheckTable(db, file, table, columns);
}

void EnsureIndexes(sqlite3* db, const std::string& file) {
    EnsureAddedTables(db, file);
    for (const IndexLayout& index : LayoutIndexes()) {
        const std::string name = index.Name();
        const std::string found = QueryText(
            db, file, "SELECT count(*) FROM sqlite_master WHERE type='index' AND name='" + name + "'",
            "the database file cannot be read");
        if (found != "0") continue;
        Exec(db, file, kDialect.CreateIndex(index), "the index " + name + " cannot be created");
    }
}

void PrepareDatabase(sqlite3* db, const std::string& file, const std::string& table,
                     const std::vector<ColumnInfo>& columns) {
    // Read-only checks first: a file that is not a database, or not this program's, is
    // refused before anything is written to it. An added table is checked once it is sure
    // to be there (below).
    bool added = false;
    for (const TableLayout& t : AllTables()) added |= t.added && t.name == table;
    const bool checked = RequireProgramTables(db, file, added ? std::string() : table, columns);

    const std::string mode = QueryText(db, file, "PRAGMA journal_mode=WAL", "the database file cannot be read");
    if (sqlite3_stricmp(mode.c_str(), "wal") != 0) {
        Fail(db, file, "the database file cannot be switched to write-ahead logging");
    }
    Exec(db, file, "PRAGMA synchronous=NORMAL", "the database file cannot be set up");

    if (QueryText(db, file, kCountTables, "the database file cannot be read") == "0") CreateLayout(db, file);
    EnsureAddedTables(db, file);
    if (!checked || added) CheckTable(db, file, table, columns);
}

}  // namespace ombrix
