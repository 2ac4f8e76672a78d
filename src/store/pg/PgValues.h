#pragma once
// How values travel between the table objects and a PostgreSQL server (libpq): a
// statement's parameters, the rows of its answer, and libpq's own messages. Numbers go in
// binary both ways (network byte order): neither side writes or parses number text, and a
// double arrives exactly as it was stored. Texts go as they are.
//
// Thread: none of its own; a Row is read on the thread that holds its result.

#include <libpq-fe.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "store/Connection.h"

namespace ombrix::pg {

// A result of libpq, freed with it.
using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;
inline ResultPtr NoResult() { return ResultPtr(nullptr, PQclear); }

// A message of libpq or the server (null: none) as a part of a sentence: without the line
// break and blanks it ends in.
std::string MessageText(const char* message);

// A statement's parameters as libpq sends them: numbers in binary and typed (bigint,
// double precision), texts as text of the column's type.
struct Params {
    // The values, one after the other (texts end in NUL). A vector, not a string: its
    // bytes stay where `values` points when the Params move.
    std::vector<char> storage;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
    // Names the statement prepared for these parameters: its text and the kinds of its
    // values.
    std::string key;

    int Count() const { return static_cast<int>(values.size()); }
};

// The values of `parts`, one list after the other, for `sql`. A text holding a NUL
// character cannot be sent: StoreError, its text beginning with `store`.
Params Bind(const std::string& sql, std::span<const std::span<const SqlParam>> parts, const std::string& store);
Params Bind(const std::string& sql, const std::vector<SqlParam>& params, const std::string& store);

// A result column type that Row reads in binary; a statement answering other types is
// answered as text.
bool ReadsInBinary(Oid type);

// One row of a result, in binary or text columns. Text() of a number column writes it out
// into the reader (valid until its next Text).
class Row final : public RowReader {
public:
    Row(const PGresult* r, int row) : r_(r), row_(row) {}
    bool IsNull(int c) const override;
    int64_t Int(int c) const override;
    double Double(int c) const override;
    std::string_view Text(int c) const override;

private:
    std::string_view Written(const char* end) const;

    const PGresult* r_;
    int row_;
    mutable char number_[32] = {};
};

}  // namespace ombrix::pg
