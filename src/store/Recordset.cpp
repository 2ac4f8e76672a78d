/*
 * Binds a table class's members to columns, opens and closes its connection, and converts between
 * bound members and Value records. BindFields runs lazily, on the first FieldCount, Columns or
 * open, and fills fields_, columns_, selectList_ and table_ from DoFieldExchange and
 * GetDefaultSQL. Every Open overload funnels into OpenOn, which prepares the table and runs
 * Requery, and closes again if either throws. Close tries to commit pending writes but clears all
 * state before rethrowing that error.
 */
#include "store/Recordset.h"

#include <bit>
#include <exception>

#include "store/StoreReader.h"

namespace ombrix {

CRecordset::CRecordset() = default;

CRecordset::~CRecordset() {
    try {
        Close();
    } catch (const StoreError&) {
        // A destructor cannot report; the rows of an unfinished delete walk stay.
    }
}

void CRecordset::BindFields() {
    // A non-empty fields_ means binding already ran, so later calls return at once and add no
    // duplicate columns.
    if (!fields_.empty()) return;
    CFieldExchange fx;
    DoFieldExchange(fx);
    fields_ = std::move(fx.fields);
    const std::string sql = GetDefaultSQL();
    // Strips one pair of brackets: "[Visits]" gives "Visits"; "[]" has size 2 and is kept as it
    // is.
    table_ = sql.size() > 2 && sql.front() == '[' && sql.back() == ']' ? sql.substr(1, sql.size() - 2)
                                                                         : sql;
    // Later code relies on the first bound column being the integer key ID, of type Long or
    // Long64.
    if (fields_.empty() || std::string(fields_[0].name) != "ID" ||
        (fields_[0].type != FieldType::Long && fields_[0].type != FieldType::Long64)) {
        throw StoreError("The table object of [" + table_ + "] does not bind ID as its first column.");
    }
    for (const auto& f : fields_) {
        columns_.push_back({f.name, f.type});
        // Builds a comma-separated list such as "ID","Name" for the SELECT statements.
        if (!selectList_.empty()) selectList_ += ",";
        selectList_ += Quote(f.name);
    }
}

int CRecordset::FieldCount() {
    BindFields();
    return static_cast<int>(fields_.size());
}

std::string CRecordset::TableName() const {
    const std::string sql = GetDefaultSQL();
    return sql.size() > 2 && sql.front() == '[' && sql.back() == ']' ? sql.substr(1, sql.size() - 2)
                                                                       : sql;
}

const std::vector<ColumnInfo>& CRecordset::Columns() {
    BindFields();
    return columns_;
}

void CRecordset::Fail(const std::string& what) const {
    // The message is prefixed with the connection's name when open, else with the default database
    // name.
    throw StoreError((conn_ ? conn_->Name() : GetDefaultDBName()) + ": " + what);
}

void CRecordset::RequireOpen() const {
    if (!conn_) throw StoreError("The table object of [" + TableName() + "] is not open.");
}

void CRecordset::RequireCurrentRow() const {
    RequireOpen();
    // Being at BOF or EOF is reported before a deleted row.
    if (bof_ || eof_) Fail("No current record.");
    if (deleted_) Fail("Record is deleted.");
}

void CRecordset::Open() {
    if (GetDefaultDBName() == kDatabaseFile) {
        Open(DefaultStore());
    } else {
        Open(*MakeFileBackend(GetDefaultDBName()));
    }
}

void CRecordset::Open(StoreBackend& store) { OpenOn(store.Open()); }

void CRecordset::Open(const StoreReader& reader) { OpenOn(reader.Shared()); }

void CRecordset::OpenOn(std::shared_ptr<Connection> connection) {
    if (conn_) Fail("The table object of [" + TableName() + "] is already open.");
    BindFields();
    // conn_ is set before PrepareTable so that the Close in the handler drops this connection on
    // failure.
    conn_ = std::move(connection);
    try {
        conn_->PrepareTable(table_, columns_);
        Requery();
    } catch (...) {
        Close();
        throw;
    }
}

void CRecordset::Close() {
    // The commit error is held so that every field below is still reset before it is rethrown.
    std::exception_ptr error;
    if (conn_) {
        try {
            CommitWrites();
        } catch (...) {
            error = std::current_exception();
        }
    }
    pendingDeletes_.clear();
    pendingWrites_.clear();
    pending_.clear();
    deleteWalk_ = false;
    ResetAhead();
    conn_.reset();
    editMode_ = EditMode::None;
    keys_.clear();
    added_.clear();
    bof_ = eof_ = true;
    deleted_ = nonEmpty_ = false;
    if (error) std::rethrow_exception(error);
}

CRecordset::Value CRecordset::CurrentValue(size_t k) const {
    const CFieldExchange::Field& f = fields_[k];
    Value v;
    // The result is never null; only the member of i, d or s that matches the type is set, the
    // others keep their defaults.
    v.isNull = false;
    switch (f.type) {
        case FieldType::Long:
        case FieldType::Bool: v.i = *static_cast<const int32_t*>(f.member); break;
        case FieldType::Long64: v.i = *static_cast<const int64_t*>(f.member); break;
        case FieldType::Double: v.d = *static_cast<const double*>(f.member); break;
        // A date travels as its day count in a double.
        case FieldType::Date: v.d = static_cast<const DateTime*>(f.member)->Days(); break;
        case FieldType::Text: v.s = *static_cast<const std::string*>(f.member); break;
    }
    return v;
}

bool CRecordset::Value::operator==(const Value& o) const {
    // The doubles compare by bits, so 0 and negative zero differ.
    return isNull == o.isNull && i == o.i && std::bit_cast<uint64_t>(d) == std::bit_cast<uint64_t>(o.d) &&
           s == o.s;
}

void CRecordset::SetMember(size_t k, const Value& v) {
    const CFieldExchange::Field& f = fields_[k];
    switch (f.type) {
        case FieldType::Long:
        // A Long or Bool keeps only the low 32 bits of i.
        case FieldType::Bool: *static_cast<int32_t*>(f.member) = static_cast<int32_t>(v.i); break;
        case FieldType::Long64: *static_cast<int64_t*>(f.member) = v.i; break;
        case FieldType::Double: *static_cast<double*>(f.member) = v.d; break;
        case FieldType::Date: *static_cast<DateTime*>(f.member) = DateTime(v.d); break;
        case FieldType::Text: *static_cast<std::string*>(f.member) = v.s; break;
    }
}

void CRecordset::ClearMembers() {
    // Each member gets the default Value's field: 0, an empty string, or DateTime(0).
    for (size_t k = 0; k < fields_.size(); ++k) SetMember(k, Value{});
}

void CRecordset::SaveMembers(std::vector<Value>& out) const {
    out.clear();
    for (size_t k = 0; k < fields_.size(); ++k) out.push_back(CurrentValue(k));
}

void CRecordset::RestoreMembers(const std::vector<Value>& in) {
    // Stops at the shorter length, so a short saved list leaves the remaining members untouched.
    for (size_t k = 0; k < fields_.size() && k < in.size(); ++k) SetMember(k, in[k]);
}

// The name is wrapped in double quotes as it is.
std::string CRecordset::Quote(const std::string& name) { return "\"" + name + "\""; }

}  // namespace ombrix
