#pragma once
// PgDialect: the store's layout (store/Schema.h) in PostgreSQL's words, inside one site's
// schema. Types: long -> integer, 64-bit long -> bigint, bool -> integer (0 or 1, as in
// the file), double and date -> double precision (a date keeps its meaning: days since 30
// December 1899), text -> text compared without regard to case (an ICU collation of the
// site's schema, as the file's NOCASE), ID -> bigint identity. Each index ends in "ID".
// Every statement creates only what is missing, so a schema of an older version is
// completed by the same statements that make a new one.
//
// Thread: any; it only writes texts.

#include <string>
#include <vector>

#include "store/SqlDialect.h"

namespace ombrix {

class PgDialect final : public SqlDialect {
public:
    // `schema`: the site's schema as a quoted name.
    explicit PgDialect(std::string schema) : schema_(std::move(schema)) {}

    std::string NameKey(const std::string& name) const override { return name; }
    std::string ColumnType(FieldType type) const override;
    // `found`: the type as format_type names it; an ID may be integer or bigint.
    bool HasType(const ColumnInfo& column, const std::string& found) const override;
    std::string ForeignStoreRefusal() const override;
    std::vector<std::string> CreateTable(const TableLayout& table) const override;
    std::string CreateIndex(const IndexLayout& index) const override;

    // The schema and its collation, before any table.
    std::vector<std::string> CreateSite() const;

private:
    std::string schema_;
};

}  // namespace ombrix
