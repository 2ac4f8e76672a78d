#pragma once
// The store's layout (store/Schema.h) in the database file: a new file is given every
// table and index, a file of an older version the tables and indexes added since, and a
// file that is not this program's is refused before anything is written to it. The words
// come from store/SqliteDialect.h, the checks from store/SqlDialect.h.
//
// Thread: the caller's, on a connection (`db`) only it uses. Errors: StoreError whose
// text begins with `file` (and says "disk full" when the disk is); nothing that is there
// is ever dropped, emptied or replaced.

#include <string>
#include <vector>

#include "store/Filter.h"

struct sqlite3;

namespace ombrix {

// Prepares a fresh connection to `file`: a file that holds tables must hold the seven
// tables with their columns, else it is refused (another program's database). Then WAL
// mode; all tables with their indexes when the file holds no table at all (a new or empty
// file); the added tables that a file of an older version lacks; and a check that `table`
// exists with every column of `columns` and its type.
void PrepareDatabase(sqlite3* db, const std::string& file, const std::string& table,
                     const std::vector<ColumnInfo>& columns);

// Whether the file holds the table `table` (its name in any case).
bool TableExists(sqlite3* db, const std::string& file, const std::string& table);

// For a read-only connection: checks that `table` exists with every column of `columns`
// and its type, and writes nothing.
void CheckReadableTable(sqlite3* db, const std::string& file, const std::string& table,
                        const std::vector<ColumnInfo>& columns);

// Creates the added tables and the indexes of the layout that a file made by an older
// version lacks (a one-time cost that grows with the tables).
void EnsureIndexes(sqlite3* db, const std::string& file);

}  // namespace ombrix
