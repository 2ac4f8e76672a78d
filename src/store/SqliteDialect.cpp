#include "store/SqliteDialect.h"

#include <cctype>

namespace ombrix {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string IndexStatement(const IndexLayout& index, bool ifMissing) {
    return std::string("CREATE INDEX ") + (ifMissing ? "IF NOT EXISTS " : "") + "\"" + index.Name() + "\" ON \"" +
           index.table + "\" (" + QuotedColumns(index.columns) + ")";
}

}  // namespace

std::string SqliteDialect::NameKey(const std::string& name) const { return Lower(name); }

std::string SqliteDialect::ColumnType(FieldType type) const {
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

bool SqliteDialect::HasType(const ColumnInfo& column, const std::string& found) const {
    return found == Lower(ColumnType(column.type));
}

std::string SqliteDialect::ForeignStoreRefusal() const {
    return "the file is another program's database, not this program's; it is left as it is";
}

// The ID is the file's row number: it grows and is never given twice.
std::vector<std::string> SqliteDialect::CreateTable(const TableLayout& t) const {
    std::string sql = "CREATE TABLE \"" + t.name + "\" (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
        const ColumnInfo& c = t.columns[i];
        if (i) sql += ", ";
        sql += "\"" + c.name + "\" " + ColumnType(c.type);
        if (i == 0) sql += " PRIMARY KEY AUTOINCREMENT";
        else if (c.type == FieldType::Text) sql += " COLLATE NOCASE";
    }
    return {sql + ")"};
}

std::string SqliteDialect::CreateIndex(const IndexLayout& index) const { return IndexStatement(index, true); }

std::vector<std::string> SqliteDialect::NewFileStatements() const {
    std::vector<std::string> out;
    for (const TableLayout& t : AllTables()) {
        for (std::string& sql : CreateTable(t)) out.push_back(std::move(sql));
    }
    for (const IndexLayout& index : LayoutIndexes()) out.push_back(IndexStatement(index, false));
    return out;
}

}  // namespace ombrix
