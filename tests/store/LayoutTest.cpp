// The layout written once (store/Schema.h) and spelled by each engine's dialect: both
// stores end up with the same indexes over the same columns, and the shared check of a
// table's columns follows each engine's rules for names and types.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "StoreBackend.h"
#include "TempDir.h"
#include "store/SqliteDialect.h"
#include "store/Tables.h"
#include "store/pg/PgDialect.h"

namespace ombrix {
namespace {

class LayoutTest : public ::testing::TestWithParam<testing::Backend> {
protected:
    void SetUp() override {
        OMBRIX_SKIP_WITHOUT_SERVER(GetParam());
        backend_.emplace(GetParam());
    }
    void TearDown() override { backend_.reset(); }

    testing::TempDir dir_{true};
    std::optional<testing::UseBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Stores, LayoutTest, ::testing::ValuesIn(testing::kBothBackends), testing::BackendName);

using IndexColumns = std::map<std::string, std::vector<std::string>>;  // index name -> columns in order

// The indexes of the store's tables (primary keys left out), from its own catalog.
IndexColumns StoreIndexes(testing::Backend backend, const std::string& site) {
    auto conn = OpenConnection(CRecordset::kDatabaseFile);
    IndexColumns out;
    const auto add = [&](const RowReader& row) { out[std::string(row.Text(0))].emplace_back(row.Text(1)); };
    if (backend == testing::Backend::File) {
        conn->Query("SELECT m.name, i.name FROM sqlite_master m, pragma_index_info(m.name) i WHERE m.type = 'index' "
                    "AND m.name NOT LIKE 'sqlite!_%' ESCAPE '!' ORDER BY m.name, i.seqno",
                    {}, add);
    } else {
        conn->Query("SELECT c.relname, a.attname FROM pg_index x CROSS JOIN LATERAL unnest(x.indkey::int2[]) "
                    "WITH ORDINALITY AS k(attnum, pos) JOIN pg_class c ON c.oid = x.indexrelid JOIN pg_namespace n "
                    "ON n.oid = c.relnamespace JOIN pg_attribute a ON a.attrelid = x.indrelid AND a.attnum = "
                    "k.attnum WHERE n.nspname = ? AND NOT x.indisprimary ORDER BY c.relname, k.pos",
                    {SqlParam(site)}, add);
    }
    return out;
}

// A new store holds every index of the layout and no other; on a server each ends in ID
// (the file's end in the row number implicitly).
TEST_P(LayoutTest, BothStoresHoldTheLayoutsIndexesOverTheirColumns) {
    { CRecordset_VisitSite6 rs; rs.Open(); }
    IndexColumns wanted;
    for (const IndexLayout& index : LayoutIndexes()) {
        std::vector<std::string>& columns = wanted[index.Name()] = index.columns;
        if (GetParam() == testing::Backend::Server) columns.push_back("ID");
    }
    EXPECT_EQ(wanted.size(), LayoutIndexes().size()) << "two indexes of the layout share a name";
    EXPECT_EQ(StoreIndexes(GetParam(), backend_->Location().site), wanted);
}

// The shared check of a table's columns, with each dialect's rules: the file compares
// names and declared types without regard to case; the server compares exactly and
// takes an ID of integer or bigint.
TEST(LayoutCheckTest, EachDialectFindsWhatATableLacks) {
    const SqliteDialect file;
    const PgDialect server("\"site\"");
    const std::vector<ColumnInfo> columns = {{"ID", FieldType::Long}, {"SourceIP", FieldType::Text},
                                             {"AccBytes", FieldType::Long64}};
    const struct {
        const SqlDialect* dialect;
        FoundColumns found;
        std::string fault;  // empty: none
    } cases[] = {
        {&file, {{"id", "integer"}, {"sourceip", "text"}, {"accbytes", "integer"}}, ""},
        {&file, {}, "the table [T] is missing"},
        {&file, {{"id", "integer"}, {"accbytes", "integer"}}, "the column [SourceIP] of [T] is missing"},
        {&file, {{"id", "integer"}, {"sourceip", "real"}, {"accbytes", "integer"}},
         "the column [SourceIP] of [T] has the type real instead of TEXT"},
        {&server, {{"ID", "bigint"}, {"SourceIP", "text"}, {"AccBytes", "bigint"}}, ""},
        {&server, {{"ID", "integer"}, {"SourceIP", "text"}, {"AccBytes", "bigint"}}, ""},
        {&server, {{"ID", "bigint"}, {"sourceip", "text"}, {"AccBytes", "bigint"}},
         "the column [SourceIP] of [T] is missing"},
        {&server, {{"ID", "bigint"}, {"SourceIP", "text"}, {"AccBytes", "integer"}},
         "the column [AccBytes] of [T] has the type integer instead of bigint"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TableFault(*c.dialect, "T", columns, c.found).value_or(""), c.fault)
            << (c.dialect == &file ? "file: " : "server: ") << c.fault;
    }
}

}  // namespace
}  // namespace ombrix
