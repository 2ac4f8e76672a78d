#pragma once
// The database file's layout: the seven tables with their columns in order and the
// indexes that the program's filters use.

#include <string>
#include <vector>

#include "store/Filter.h"

struct sqlite3;

namespace ombrix {

// Prepares a fresh connection to `file`: a file that holds tables must hold the seven
// tables with their columns, else it is refused before anything is written to it (it is
// another program's database). Then WAL mode, and all tables with their indexes when the
// file holds no table at all (a new or empty file), the added tables that a file of an
// older version lacks, and a check that `table` exists with every column of `columns` and
// its type. Throws StoreError (its text says
// "disk full" when the disk is); never drops, empties or replaces anything that is there.
void PrepareDatabase(sqlite3* db, const std::string& file, const std::string& table,
                     const std::vector<ColumnInfo>& columns);

// Creates the indexes of SchemaStatements that a file made by an older version lacks (a
// one-time cost that grows with the tables). Throws StoreError.
void EnsureIndexes(sqlite3* db, const std::string& file);

// The declared SQL type of a column type ("INTEGER", "REAL", "TEXT", "BOOLEAN", "DATETIME").
const char* DeclaredType(FieldType type);

// The statements that create the tables (the seven and the added ones) and their indexes.
std::vector<std::string> SchemaStatements();

// The seven tables with their columns in order, then the tables added to them later (the
// IPv6 paths and visits), and the indexes of the layout (the table, then its columns) with
// their names. A store of an older version is completed with the added tables when it is
// opened; the seven are required as they are.
struct TableLayout {
    std::string name;
    std::vector<ColumnInfo> columns;
    bool added = false;  // one of the tables added to the seven
};
std::vector<TableLayout> AllTables();
const std::vector<std::vector<std::string>>& LayoutIndexes();
std::string IndexName(const std::vector<std::string>& index);

}  // namespace ombrix
