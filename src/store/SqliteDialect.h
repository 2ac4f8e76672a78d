#pragma once
// SqliteDialect: the store's layout (store/Schema.h) in SQLite's words, for the database
// file. Declared types are those of the first version's file ("INTEGER", "BOOLEAN",
// "REAL", "TEXT", "DATETIME"); text compares without regard to case (COLLATE NOCASE), as
// the program's filters expect; names compare without regard to case.
//
// Thread: any; it only writes texts.

#include <string>
#include <vector>

#include "store/SqlDialect.h"

namespace ombrix {

class SqliteDialect final : public SqlDialect {
public:
    std::string NameKey(const std::string& name) const override;
    std::string ColumnType(FieldType type) const override;
    // `found`: the declared type, in its NameKey form (a type means the same in any case).
    bool HasType(const ColumnInfo& column, const std::string& found) const override;
    std::string ForeignStoreRefusal() const override;
    std::vector<std::string> CreateTable(const TableLayout& table) const override;
    std::string CreateIndex(const IndexLayout& index) const override;

    // The statements that make a new file: every table, then every index.
    std::vector<std::string> NewFileStatements() const;
};

}  // namespace ombrix
