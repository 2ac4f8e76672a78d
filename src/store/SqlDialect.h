#pragma once
// SqlDialect: how one database engine spells the store's layout (store/Schema.h), and the
// checks of a store's tables against the layout that every engine shares: which tables
// mark another program's store, and what a table of ours lacks. A dialect only writes
// texts; its engine's connection runs them (store/SqliteLayout.h, store/pg/PgLayout.h).
//
// Thread: any; a dialect holds no state that changes.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/Schema.h"

namespace ombrix {

class SqlDialect {
public:
    virtual ~SqlDialect() = default;

    // How the engine compares the names of tables and columns: two names are one when
    // their keys are equal (the file: without regard to case; a server: exactly).
    virtual std::string NameKey(const std::string& name) const = 0;
    // A column type as the dialect declares it ("INTEGER", "double precision", ...).
    virtual std::string ColumnType(FieldType type) const = 0;
    // True when `found`, the type the engine's catalog reports for the column (as the
    // engine's layout reads it), is the column's type.
    virtual bool HasType(const ColumnInfo& column, const std::string& found) const = 0;
    // The refusal of a store holding another program's tables, without its store's name.
    virtual std::string ForeignStoreRefusal() const = 0;

    // The statements that make `table` with all its columns where the store lacks it (on
    // a server: lacks it or some of its columns).
    virtual std::vector<std::string> CreateTable(const TableLayout& table) const = 0;
    // The statement that makes `index` where the store lacks it.
    virtual std::string CreateIndex(const IndexLayout& index) const = 0;
};

// A table's columns as the engine's catalog lists them: NameKey(name) -> type.
using FoundColumns = std::map<std::string, std::string>;

// What `table` lacks of `columns`, given what the catalog lists of it (nothing: the table
// is missing): "the table [T] is missing", "the column [C] of [T] is missing" or "the
// column [C] of [T] has the type X instead of Y", without a full stop; none when it has
// every column with its type. The first fault in column order is the one named.
std::optional<std::string> TableFault(const SqlDialect& dialect, const std::string& table,
                                      const std::vector<ColumnInfo>& columns, const FoundColumns& found);

// True when a store whose tables are `storeTables` holds another program's tables: it
// holds tables, and none of them is one of `ours`. Such a store is refused before
// anything is written to it.
bool HoldsAnotherProgramsTables(const SqlDialect& dialect, const std::vector<std::string>& storeTables,
                                const std::vector<TableLayout>& ours);

// The columns' names, each in double quotes, joined by ", ".
std::string QuotedColumns(const std::vector<std::string>& columns);

}  // namespace ombrix
