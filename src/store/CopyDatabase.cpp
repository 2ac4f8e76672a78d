/*
 * Copies every table of the layout from a source store into an empty target store inside one
 * target transaction. ReadCopyEnds turns the two command-line texts into StoreEnds: one must be a
 * file and the other a server site. CopyDatabase then locks both stores, opens both, prepares each
 * table on each side and refuses a target that already holds rows. It then streams each table in
 * ID order, in batches of kBatchRows, with each batch sent as one WriteAll.
 */
#include "store/CopyDatabase.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "store/DatabaseLock.h"
#include "store/Schema.h"
#include "store/StoreError.h"

namespace ombrix {
namespace {

// Rows read and written per batch; a batch shorter than this ends a table. With 12,000 rows the
// batches hold 5,000, 5,000 and 2,000, and the copy stops after the third. With exactly 10,000
// rows, a third, empty batch is read before it stops.
constexpr int64_t kBatchRows = 5000;

// Only a scheme at the very start counts: rfind from position 0 tests a prefix. Either spelling
// marks a server, and any other text is taken as a file path.
bool IsServer(const std::string& text) {
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

}  // namespace

std::optional<std::string> ReadCopyEnds(const std::string& from, const std::string& to, const std::string& site,
                                        StoreEnd& source, StoreEnd& target) {
    // Exactly one end must be a server: two files or two server URIs compare equal here and are
    // refused.
    if (IsServer(from) == IsServer(to)) {
        return std::string(
            "--copy-database copies between a database file and a site of a PostgreSQL server: give one file "
            "and one postgresql:// URI.");
    }
    // Each end is reset before it is filled, so a StoreEnd passed in keeps none of its old values.
    // The first refusal returns at once and can leave the later end untouched.
    for (auto [text, end] : {std::pair{&from, &source}, std::pair{&to, &target}}) {
        *end = StoreEnd{};
        if (IsServer(*text)) {
            if (auto error = MakeStoreLocation(*text, site, end->location)) return error;
        } else {
            if (text->empty()) return std::string("--copy-database needs a database file.");
            end->file = *text;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CopyDatabase(const StoreEnd& source, const StoreEnd& target,
                                        const std::function<void(const std::string&, int64_t)>& progress) {
    // A missing source file is reported before either store is locked or opened.
    if (!source.location.OnServer() && !std::filesystem::exists(source.file)) {
        return "there is no database file " + source.file + " to copy.";
    }
    const std::shared_ptr<StoreBackend> sourceStore = source.Store(), targetStore = target.Store();
    Problem refusal;
    const auto sourceLock = sourceStore->Lock(refusal);
    if (!sourceLock) return EnglishText(refusal);
    const auto targetLock = targetStore->Lock(refusal);
    if (!targetLock) return EnglishText(refusal);
    try {
        const auto from = sourceStore->Open();
        const auto to = targetStore->Open();
        const std::vector<TableLayout> tables = AllTables();
        for (const TableLayout& t : tables) {
            from->PrepareTable(t.name, t.columns);
            to->PrepareTable(t.name, t.columns);
        }
        for (const TableLayout& t : tables) {
            // Every table of the target is checked before Begin, so a refusal for any one table
            // happens before a single row has been copied.
            if (to->QueryNumber("SELECT count(*) FROM \"" + t.name + "\"", {}, 0) > 0) {
                return targetStore->Describe() + " already holds rows in [" + t.name +
                       "]; nothing was copied (a copy would mix two histories).";
            }
        }
        to->Begin();
        try {
            for (const TableLayout& t : tables) {
                std::string select;
                for (const ColumnInfo& c : t.columns) select += (select.empty() ? "\"" : ",\"") + c.name + "\"";
                const std::string sql =
                    "SELECT " + select + " FROM \"" + t.name + "\" WHERE \"ID\" > ? ORDER BY \"ID\" LIMIT ?";
                // Keyset paging: each query asks for IDs above the last one read, so starting at
                // INT64_MIN makes the first batch begin at the lowest ID.
                int64_t last = INT64_MIN, copied = 0;
                for (;;) {
                    std::vector<std::pair<std::vector<std::string>, std::vector<SqlParam>>> rows;
                    from->Query(sql, {SqlParam(last), SqlParam(kBatchRows)}, [&](const RowReader& row) {
                        std::vector<std::string> names;
                        std::vector<SqlParam> values;
                        for (size_t k = 0; k < t.columns.size(); ++k) {
                            const int col = static_cast<int>(k);
                            if (row.IsNull(col)) continue;  // stays empty
                            names.push_back(t.columns[k].name);
                            switch (t.columns[k].type) {
                                case FieldType::Long:
                                case FieldType::Long64:
                                case FieldType::Bool: values.emplace_back(row.Int(col)); break;
                                case FieldType::Double:
                                case FieldType::Date: values.emplace_back(row.Double(col)); break;
                                case FieldType::Text: values.emplace_back(std::string(row.Text(col))); break;
                            }
                        }
                        // The paging key is read from column 0 while the WHERE tests "ID", so each
                        // layout must list "ID" as its first column for the two to agree.
                        last = row.Int(0);
                        rows.emplace_back(std::move(names), std::move(values));
                    });
                    // One exchange with a server per batch, not one per row.
                    std::vector<Connection::Write> writes;
                    writes.reserve(rows.size());
                    for (auto& [names, values] : rows) writes.push_back(Connection::Write::Insert(t.name, std::move(names), std::move(values)));
                    to->WriteAll(writes);
                    copied += static_cast<int64_t>(rows.size());
                    if (static_cast<int64_t>(rows.size()) < kBatchRows) break;
                }
                to->AfterCopy(t.name);
                // progress hears of a table only after all its batches are written, with that
                // table's total row count.
                if (progress) progress(t.name, copied);
            }
            to->Commit();
        } catch (...) {
            to->Rollback();
            throw;
        }
    } catch (const StoreError& e) {
        return std::string(e.what()) + " Nothing was copied.";
    }
    return std::nullopt;
}

}  // namespace ombrix
