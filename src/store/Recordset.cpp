#include "store/Recordset.h"

#include <bit>

#include <algorithm>
#include <climits>
#include <exception>

#include "store/SkippedRows.h"

namespace ombrix {

namespace {

std::string Quote(const std::string& name) { return "\"" + name + "\""; }

size_t Utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

constexpr size_t kDeleteBatch = 8192;
// Rows of the first read ahead: two, so that a result of one row needs no second query to
// find its end.
constexpr size_t kFirstBatch = 2;
constexpr size_t kBatchGrowth = 32;
constexpr size_t kMaxBatch = 1024;
// Updates of a write batch held before they are sent.
constexpr size_t kWriteBatch = 1024;

}  // namespace

CRecordset::CRecordset() = default;

CRecordset::~CRecordset() {
    try {
        Close();
    } catch (const StoreError&) {
        // A destructor cannot report; the rows of an unfinished delete walk stay.
    }
}

void CRecordset::BindFields() {
    if (!fields_.empty()) return;
    CFieldExchange fx;
    DoFieldExchange(fx);
    fields_ = std::move(fx.fields);
    const std::string sql = GetDefaultSQL();
    table_ = sql.size() > 2 && sql.front() == '[' && sql.back() == ']' ? sql.substr(1, sql.size() - 2)
                                                                         : sql;
    if (fields_.empty() || std::string(fields_[0].name) != "ID" ||
        (fields_[0].type != FieldType::Long && fields_[0].type != FieldType::Long64)) {
        throw StoreError("The table object of [" + table_ + "] does not bind ID as its first column.");
    }
    for (const auto& f : fields_) {
        columns_.push_back({f.name, f.type});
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
    throw StoreError((conn_ ? conn_->Name() : GetDefaultDBName()) + ": " + what);
}

void CRecordset::RequireOpen() const {
    if (!conn_) throw StoreError("The table object of [" + TableName() + "] is not open.");
}

void CRecordset::RequireCurrentRow() const {
    RequireOpen();
    if (bof_ || eof_) Fail("No current record.");
    if (deleted_) Fail("Record is deleted.");
}

std::string CRecordset::Select(const std::string& where) const {
    return "SELECT " + selectList_ + " FROM " + Quote(table_) + " WHERE " + where;
}

void CRecordset::Open() {
    if (GetDefaultDBName() == kDatabaseFile) {
        Open(DefaultStore());
    } else {
        Open(*MakeFileBackend(GetDefaultDBName()));
    }
}

void CRecordset::Open(StoreBackend& store) {
    if (conn_) Fail("The table object of [" + TableName() + "] is already open.");
    BindFields();
    conn_ = store.Open();
    try {
        conn_->PrepareTable(table_, columns_);
        Requery();
    } catch (...) {
        Close();
        throw;
    }
}

void CRecordset::Close() {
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

void CRecordset::Requery() {
    RequireOpen();
    if (editMode_ != EditMode::None) CancelUpdate();
    BeginOperation();
    FlushWrites();
    // A walk like the last one reads its rows in one batch, which comes back short and so
    // tells that the walk is at its end: the last walk reached 1 + walked_ rows.
    firstBatch_ = std::clamp(std::bit_ceil(walked_ + 2), kFirstBatch, kMaxBatch);
    walked_ = 0;
    TranslatedFilter filter = TranslateFilter(m_strFilter, columns_);
    const std::string sort = TranslateSort(m_strSort, columns_);

    lazy_ = sort.empty() && filter.equalitiesOnly;
    where_ = filter.sql.empty() ? std::string() : "(" + filter.sql + ") AND ";
    whereParams_ = std::move(filter.params);
    keys_.clear();
    added_.clear();
    maxIdKnown_ = false;  // lazy: learnt by the first read
    if (!lazy_) {
        std::string sql = "SELECT \"ID\" FROM " + Quote(table_);
        if (!filter.sql.empty()) sql += " WHERE " + filter.sql;
        sql += " ORDER BY " + (sort.empty() ? std::string() : sort + ", ") + "\"ID\"";
        Read(sql, whereParams_, [&](const RowReader& row) { keys_.push_back(row.Int(0)); });
    }
    MoveFirst();
    nonEmpty_ = !eof_;
}

long CRecordset::GetRecordCount() const {
    RequireOpen();
    return nonEmpty_ ? 1 : 0;
}

CRecordset::Row CRecordset::ReadRow(const RowReader& reader) const {
    Row row(fields_.size());
    // A value its column cannot hold makes the row read as gone (column 0 is the ID).
    const auto skip = [&](const CFieldExchange::Field& f, const std::string& value) {
        ReportSkippedRow(conn_->Name(), table_, f.name, value, reader.Int(0));
        return Row();
    };
    for (size_t k = 0; k < fields_.size(); ++k) {
        const int col = static_cast<int>(k);
        Value& v = row[k];
        v.isNull = reader.IsNull(col);
        if (v.isNull) continue;
        const CFieldExchange::Field& f = fields_[k];
        switch (f.type) {
            case FieldType::Long:
            case FieldType::Bool:
                v.i = reader.Int(col);
                if (v.i < INT32_MIN || v.i > INT32_MAX) return skip(f, std::to_string(v.i));
                break;
            case FieldType::Long64: v.i = reader.Int(col); break;
            case FieldType::Double: v.d = reader.Double(col); break;
            case FieldType::Date:
                v.d = reader.Double(col);
                if (!StoredDateInRange(v.d)) return skip(f, StoredNumberText(v.d));
                break;
            case FieldType::Text: v.s = reader.Text(col); break;
        }
    }
    return row;
}

void CRecordset::ApplyRow(int64_t id, const Row& row) {
    for (size_t k = 0; k < fields_.size(); ++k) SetMember(k, row[k]);
    currentId_ = id;
}

void CRecordset::ResetAhead() {
    cache_.clear();
    ahead_.clear();
    aheadExhausted_ = false;
    batch_ = firstBatch_;
}

void CRecordset::BeginOperation() {
    deleteWalk_ = false;
    FlushDeletes();
}

// Sends the pending writes through `send` (which carries them out, and maybe a query or
// the commit in the same exchange) and takes in their answers.
void CRecordset::SendWrites(
    const std::function<std::vector<int64_t>(const std::vector<Connection::Write>&)>& send) {
    std::vector<Connection::Write> writes;
    writes.swap(pendingWrites_);
    std::vector<Pending> pending;
    pending.swap(pending_);
    // The transaction they were made in ended without them (its session was lost).
    if (!conn_->InTransaction()) Fail("the last " + std::to_string(writes.size()) + " writes of the batch were not stored.");
    const std::vector<int64_t> results = send(writes);
    bool gone = false;
    for (size_t i = 0; i < pending.size(); ++i) {
        if (pending[i].added) (lazy_ ? added_ : keys_)[pending[i].slot] = results[i];
        else gone = gone || results[i] == 0;
    }
    if (gone) Fail("Record is deleted.");
}

void CRecordset::FlushWrites() {
    if (pendingWrites_.empty()) return;
    SendWrites([&](const std::vector<Connection::Write>& writes) { return conn_->WriteAll(writes); });
}

Connection& CRecordset::Db() {
    FlushWrites();
    return *conn_;
}

void CRecordset::Read(const std::string& sql, const std::vector<SqlParam>& params,
                      const std::function<void(const RowReader&)>& row) {
    if (pendingWrites_.empty()) return conn_->Query(sql, params, row);
    SendWrites([&](const std::vector<Connection::Write>& writes) {
        return conn_->WriteAllAndQuery(writes, sql, params, row);
    });
}

void CRecordset::BeginWrites() {
    RequireOpen();
    if (InWrites()) return;
    FlushDeletes();
    Db().Begin();
}

void CRecordset::CommitWrites() {
    RequireOpen();
    std::exception_ptr error;
    try {
        FlushDeletes();
        if (!pendingWrites_.empty() && InWrites()) {
            // The last writes and the commit in one exchange.
            return SendWrites([&](const std::vector<Connection::Write>& writes) {
                return conn_->WriteAllAndCommit(writes);
            });
        }
        FlushWrites();
    } catch (...) {
        error = std::current_exception();
    }
    if (!error) {
        if (InWrites()) conn_->Commit();
        return;
    }
    // What was written stays; the first error is the one reported.
    try {
        if (InWrites()) conn_->Commit();
    } catch (const StoreError&) {
    }
    std::rethrow_exception(error);
}

bool CRecordset::InWrites() const { return conn_ && conn_->InTransaction(); }

void CRecordset::DeleteRows(const std::vector<int64_t>& ids) {
    // A row another object deleted meanwhile is gone either way.
    const std::string sql = "DELETE FROM " + Quote(table_) + " WHERE \"ID\"=?";
    std::vector<Connection::Write> writes;
    writes.reserve(ids.size());
    for (int64_t id : ids) writes.push_back({sql, {}, {}, {SqlParam(id)}});
    Db().WriteAll(writes);
}

void CRecordset::FlushDeletes() {
    if (pendingDeletes_.empty()) return;
    std::vector<int64_t> ids;
    ids.swap(pendingDeletes_);
    if (InWrites()) return DeleteRows(ids);  // inside the caller's batch: its commit writes them
    Db().Begin();
    try {
        DeleteRows(ids);
        conn_->Commit();
    } catch (...) {
        conn_->Rollback();
        throw;
    }
}

// Lazy mode: the next row in ID order after (or before) fromId, from the read-ahead when
// it holds the rows of that direction, otherwise from a new batch.
bool CRecordset::LoadLazy(bool forward, int64_t fromId) {
    if (aheadForward_ != forward) ResetAhead();
    aheadForward_ = forward;
    // A batch whose rows were all skipped (values out of range) is followed by the next.
    while (ahead_.empty() && !aheadExhausted_) {
        // The first read of a query also learns the highest ID of that moment (maxId_).
        const bool learnMax = !maxIdKnown_;
        const std::string max = "(SELECT max(\"ID\") FROM " + Quote(table_) + ")";
        const std::string sql = "SELECT " + selectList_ + (learnMax ? "," + max : std::string()) + " FROM " +
                                Quote(table_) + " WHERE " + where_ + (forward ? "\"ID\" > ?" : "\"ID\" < ?") +
                                " AND \"ID\" <= " + (learnMax ? max : std::string("?")) + " ORDER BY \"ID\"" +
                                (forward ? "" : " DESC") + " LIMIT ?";
        std::vector<SqlParam> params = whereParams_;
        params.emplace_back(fromId);
        if (!learnMax) params.emplace_back(maxId_);
        params.emplace_back(static_cast<int64_t>(batch_));
        std::vector<int64_t> order;
        size_t read = 0;
        int64_t last = fromId;
        // No row: none matched then, and none that comes later belongs to the result.
        if (learnMax) maxId_ = INT64_MIN;
        Read(sql, params, [&](const RowReader& reader) {
            ++read;
            if (learnMax) maxId_ = reader.Int(static_cast<int>(fields_.size()));
            const int64_t id = reader.Int(0);
            last = id;
            Row row = ReadRow(reader);
            if (row.empty()) return;  // skipped: a value out of range
            cache_[id] = std::move(row);
            order.push_back(id);
        });
        maxIdKnown_ = true;
        fromId = last;
        aheadExhausted_ = read < batch_;
        batch_ = std::min(batch_ * kBatchGrowth, kMaxBatch);
        ahead_.assign(order.rbegin(), order.rend());
    }
    if (ahead_.empty()) return false;
    const int64_t id = ahead_.back();
    ahead_.pop_back();
    auto it = cache_.find(id);
    ApplyRow(id, it->second);
    cache_.erase(it);
    return true;
}

bool CRecordset::LoadById(int64_t id) {
    bool found = false;
    Read(Select("\"ID\" = ?"), {SqlParam(id)}, [&](const RowReader& reader) {
        const Row row = ReadRow(reader);
        if (row.empty()) return;  // skipped: a value out of range
        ApplyRow(id, row);
        found = true;
    });
    return found;
}

// Rows deleted since the query are skipped over.
bool CRecordset::SeekAdded(size_t start, bool forward) {
    for (size_t i = start; i < added_.size(); forward ? ++i : --i) {
        if (LoadById(added_[i])) {
            inAdded_ = true;
            index_ = i;
            return true;
        }
    }
    return false;  // a backward walk ends when i wraps past 0
}

// List mode: reads the rows of keys_ from `start` on (in the move direction) into the
// cache; a key whose row is gone gets an empty entry. Statements are made for a few fixed
// batch sizes, the unused places bound to the last key again.
void CRecordset::FetchKeys(size_t start, bool forward) {
    const size_t left = forward ? keys_.size() - start : start + 1;
    const size_t n = std::min(batch_, left);
    std::string marks;
    for (size_t i = 0; i < batch_; ++i) marks += i ? ",?" : "?";
    std::vector<int64_t> wanted;
    for (size_t i = 0; i < n; ++i) wanted.push_back(keys_[forward ? start + i : start - i]);
    std::vector<SqlParam> params;
    for (size_t i = 0; i < batch_; ++i) params.emplace_back(wanted[std::min(i, n - 1)]);
    for (int64_t id : wanted) cache_[id] = Row();
    Read(Select("\"ID\" IN (" + marks + ")"), params,
                 [&](const RowReader& row) { cache_[row.Int(0)] = ReadRow(row); });
    batch_ = std::min(batch_ * kBatchGrowth, kMaxBatch);
}

bool CRecordset::SeekKeys(size_t start, bool forward) {
    if (aheadForward_ != forward) ResetAhead();
    aheadForward_ = forward;
    for (size_t i = start; i < keys_.size(); forward ? ++i : --i) {
        auto it = cache_.find(keys_[i]);
        if (it == cache_.end()) {
            FetchKeys(i, forward);
            it = cache_.find(keys_[i]);
        }
        const bool present = !it->second.empty();
        if (present) ApplyRow(keys_[i], it->second);
        cache_.erase(it);
        if (present) {
            index_ = i;
            return true;
        }
    }
    return false;
}

void CRecordset::SetRow(bool onRow, bool atEnd) {
    deleted_ = false;
    if (onRow) {
        bof_ = eof_ = false;
    } else if (atEnd) {
        eof_ = true;
        if (lazy_) { inAdded_ = true; index_ = added_.size(); }
        else index_ = keys_.size();
    } else {
        bof_ = true;
        if (lazy_) { inAdded_ = false; currentId_ = LLONG_MIN; }
        else index_ = 0;
    }
}

void CRecordset::MoveFirst() {
    RequireOpen();
    if (editMode_ != EditMode::None) CancelUpdate();
    BeginOperation();
    ResetAhead();
    bool found;
    if (lazy_) {
        found = LoadLazy(true, LLONG_MIN);
        if (found) inAdded_ = false;
        else found = SeekAdded(0, true);
    } else {
        found = SeekKeys(0, true);
    }
    if (found) {
        SetRow(true, false);
    } else {
        SetRow(false, true);
        SetRow(false, false);
    }
}

void CRecordset::MoveLast() {
    RequireOpen();
    if (editMode_ != EditMode::None) CancelUpdate();
    BeginOperation();
    ResetAhead();
    bool found;
    if (lazy_) {
        found = !added_.empty() && SeekAdded(added_.size() - 1, false);
        if (!found && (found = LoadLazy(false, LLONG_MAX))) inAdded_ = false;
    } else {
        found = !keys_.empty() && SeekKeys(keys_.size() - 1, false);
    }
    if (found) {
        SetRow(true, false);
    } else {
        SetRow(false, false);
        SetRow(false, true);
    }
}

void CRecordset::MoveNext() {
    RequireOpen();
    if (eof_) Fail("No current record.");
    if (bof_) return MoveFirst();
    if (editMode_ != EditMode::None) CancelUpdate();
    const bool walkOn = deleted_;  // a Delete followed by MoveNext makes a delete walk
    if (!walkOn) BeginOperation();
    bool found;
    if (lazy_) {
        if (!inAdded_) {
            found = LoadLazy(true, currentId_);
            if (!found) found = SeekAdded(0, true);
        } else {
            found = SeekAdded(index_ + 1, true);
        }
    } else {
        found = SeekKeys(index_ + 1, true);
    }
    SetRow(found, true);
    walked_ += found;
    deleteWalk_ = walkOn && found;
    if (!found) FlushDeletes();
}

void CRecordset::MovePrev() {
    RequireOpen();
    if (bof_) Fail("No current record.");
    if (eof_) return MoveLast();
    if (editMode_ != EditMode::None) CancelUpdate();
    BeginOperation();
    bool found;
    if (lazy_) {
        if (inAdded_) {
            found = index_ > 0 && SeekAdded(index_ - 1, false);
            if (!found && (found = LoadLazy(false, maxId_ + 1))) inAdded_ = false;
        } else {
            found = LoadLazy(false, currentId_);
        }
    } else {
        found = index_ > 0 && SeekKeys(index_ - 1, false);
    }
    SetRow(found, false);
}

CRecordset::Value CRecordset::CurrentValue(size_t k) const {
    const CFieldExchange::Field& f = fields_[k];
    Value v;
    v.isNull = false;
    switch (f.type) {
        case FieldType::Long:
        case FieldType::Bool: v.i = *static_cast<const int32_t*>(f.member); break;
        case FieldType::Long64: v.i = *static_cast<const int64_t*>(f.member); break;
        case FieldType::Double: v.d = *static_cast<const double*>(f.member); break;
        case FieldType::Date: v.d = static_cast<const DateTime*>(f.member)->Days(); break;
        case FieldType::Text: v.s = *static_cast<const std::string*>(f.member); break;
    }
    return v;
}

bool CRecordset::Value::operator==(const Value& o) const {
    return isNull == o.isNull && i == o.i && std::bit_cast<uint64_t>(d) == std::bit_cast<uint64_t>(o.d) &&
           s == o.s;
}

void CRecordset::SetMember(size_t k, const Value& v) {
    const CFieldExchange::Field& f = fields_[k];
    switch (f.type) {
        case FieldType::Long:
        case FieldType::Bool: *static_cast<int32_t*>(f.member) = static_cast<int32_t>(v.i); break;
        case FieldType::Long64: *static_cast<int64_t*>(f.member) = v.i; break;
        case FieldType::Double: *static_cast<double*>(f.member) = v.d; break;
        case FieldType::Date: *static_cast<DateTime*>(f.member) = DateTime(v.d); break;
        case FieldType::Text: *static_cast<std::string*>(f.member) = v.s; break;
    }
}

void CRecordset::ClearMembers() {
    for (size_t k = 0; k < fields_.size(); ++k) SetMember(k, Value{});
}

void CRecordset::SaveMembers(std::vector<Value>& out) const {
    out.clear();
    for (size_t k = 0; k < fields_.size(); ++k) out.push_back(CurrentValue(k));
}

void CRecordset::RestoreMembers(const std::vector<Value>& in) {
    for (size_t k = 0; k < fields_.size() && k < in.size(); ++k) SetMember(k, in[k]);
}

void CRecordset::CheckTextLength(size_t k) const {
    const CFieldExchange::Field& f = fields_[k];
    if (f.type == FieldType::Text &&
        Utf8Length(*static_cast<const std::string*>(f.member)) > kMaxTextChars) {
        Fail("the text for [" + table_ + "].[" + f.name + "] is longer than " +
             std::to_string(kMaxTextChars) + " characters; nothing was stored.");
    }
}

void CRecordset::AddNew() {
    RequireOpen();
    BindFields();
    if (editMode_ != EditMode::None) CancelUpdate();
    BeginOperation();
    SaveMembers(savedMembers_);
    ClearMembers();
    // Negative zero marks a double or date that was not assigned: an assigned 0 differs
    // from it by its sign bit, and reads the same everywhere else.
    for (const CFieldExchange::Field& f : fields_) {
        if (f.type == FieldType::Double) *static_cast<double*>(f.member) = -0.0;
        if (f.type == FieldType::Date) *static_cast<DateTime*>(f.member) = DateTime(-0.0);
    }
    SaveMembers(editBase_);
    editMode_ = EditMode::AddNew;
}

void CRecordset::Edit() {
    RequireCurrentRow();
    if (editMode_ != EditMode::None) CancelUpdate();
    BeginOperation();
    SaveMembers(editBase_);
    editMode_ = EditMode::Edit;
}

void CRecordset::CancelUpdate() {
    if (editMode_ == EditMode::AddNew) RestoreMembers(savedMembers_);
    else if (editMode_ == EditMode::Edit) RestoreMembers(editBase_);
    editMode_ = EditMode::None;
}

void CRecordset::Update() {
    RequireOpen();
    if (editMode_ == EditMode::None) Fail("Update without AddNew or Edit.");
    BeginOperation();
    std::vector<size_t> changed;
    const auto assigned = [&](size_t k) {
        if (!(CurrentValue(k) == editBase_[k])) return true;
        // A new row's number columns hold what the caller assigned, 0 included.
        const CFieldExchange::Field& f = fields_[k];
        return editMode_ == EditMode::AddNew && !f.leftEmpty &&
               (f.type == FieldType::Long || f.type == FieldType::Long64 || f.type == FieldType::Bool);
    };
    for (size_t k = 1; k < fields_.size(); ++k) {  // ID belongs to the store
        if (assigned(k)) {
            CheckTextLength(k);
            changed.push_back(k);
        }
    }
    std::vector<SqlParam> values;
    for (size_t k : changed) {
        const Value v = CurrentValue(k);
        switch (fields_[k].type) {
            case FieldType::Long:
            case FieldType::Long64: values.emplace_back(v.i); break;
            case FieldType::Bool: values.emplace_back(int64_t{v.i != 0 ? 1 : 0}); break;
            case FieldType::Double:
            case FieldType::Date: values.emplace_back(v.d); break;
            case FieldType::Text: values.emplace_back(v.s); break;
        }
    }

    // Inside a write batch the row is sent later, with the batch's next ones.
    const bool later = InWrites();
    if (editMode_ == EditMode::AddNew) {
        std::vector<std::string> names;
        for (size_t k : changed) names.emplace_back(fields_[k].name);
        std::vector<int64_t>& ids = lazy_ ? added_ : keys_;
        if (later) {
            pendingWrites_.push_back({{}, table_, std::move(names), std::move(values)});
            pending_.push_back({true, ids.size()});
            ids.push_back(0);  // the ID comes with the answer
        } else {
            ids.push_back(Db().Insert(table_, names, values));
        }
        nonEmpty_ = true;
        editMode_ = EditMode::None;
        if (later) {
            RestoreMembers(savedMembers_);
            if (pendingWrites_.size() >= kWriteBatch) FlushWrites();
            return;
        }
        // The position stays where it was; its values come back into the members.
        if (!bof_ && !eof_ && !deleted_ && LoadById(currentId_)) return;
        RestoreMembers(savedMembers_);
        return;
    }

    // Edit
    if (!changed.empty()) {
        std::string sql = "UPDATE " + Quote(table_) + " SET ";
        for (size_t i = 0; i < changed.size(); ++i) {
            if (i) sql += ",";
            sql += Quote(fields_[changed[i]].name) + "=?";
        }
        sql += " WHERE \"ID\"=?";
        values.emplace_back(currentId_);
        if (later) {
            std::vector<std::string> names;
            for (size_t k : changed) names.emplace_back(fields_[k].name);
            pendingWrites_.push_back({std::move(sql), table_, std::move(names), std::move(values), true});
            pending_.push_back({false, 0});
        } else if (Db().Execute(sql, values) == 0) {
            editMode_ = EditMode::None;
            Fail("Record is deleted.");
        }
    }
    editMode_ = EditMode::None;
    if (later) {
        // The members hold what the row holds now, as the store keeps a bool.
        for (const CFieldExchange::Field& f : fields_) {
            if (f.type == FieldType::Bool) *static_cast<int32_t*>(f.member) = *static_cast<int32_t*>(f.member) != 0;
        }
        if (pendingWrites_.size() >= kWriteBatch) FlushWrites();
        return;
    }
    if (!LoadById(currentId_)) deleted_ = true;
}

void CRecordset::Delete() {
    RequireCurrentRow();
    if (editMode_ != EditMode::None) CancelUpdate();
    if (deleteWalk_) {
        pendingDeletes_.push_back(currentId_);
        deleted_ = true;
        if (pendingDeletes_.size() >= kDeleteBatch) FlushDeletes();
        return;
    }
    BeginOperation();
    const bool gone =
        Db().Execute("DELETE FROM " + Quote(table_) + " WHERE \"ID\"=?", {SqlParam(currentId_)}) == 0;
    deleted_ = true;
    if (gone) Fail("Record is deleted.");
}

}  // namespace ombrix
