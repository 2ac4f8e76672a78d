// The writes of a table object: AddNew, Edit, Update and Delete, the write batches that
// send their rows together, and the delete walks that store their deletes in batches.

#include <exception>
#include <utility>

#include "store/Recordset.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

constexpr size_t kDeleteBatch = 8192;
// Updates of a write batch held before they are sent.
constexpr size_t kWriteBatch = 1024;

size_t Utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

}  // namespace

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
        else if (pending[i].checked) gone = gone || results[i] == 0;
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

// A mark row counts as stored only once its commit answered: after a failure, or an answer
// that was lost, the next mark of the run writes its row afresh.
void CRecordset::CommitWrites() {
    RequireOpen();
    const std::optional<double> marking = std::exchange(markingRun_, std::nullopt);
    if (!marking) return CommitPending();
    markedRun_.reset();
    CommitPending();
    markedRun_ = marking;
}

void CRecordset::CommitPending() {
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

void CRecordset::MarkStepCommitted(DateTime run, DateTime step) {
    RequireOpen();
    if (!InWrites()) Fail("a step's mark is written only with its rows.");
    const std::string table = CRecordset_StepCommit::kTable;
    markingRun_ = run.Days();
    if (markedRun_ == run.Days()) {
        pendingWrites_.push_back(Connection::Write::Execute(
            "UPDATE \"" + table + "\" SET \"StepTime\"=? WHERE \"BeginTime\"=? AND \"TableName\"=?",
            {step.Days(), run.Days(), table_}));
        pending_.push_back({false, 0, false});
        return;
    }
    // The run's earlier mark of this table goes: one row per run and table.
    pendingWrites_.push_back(Connection::Write::Execute(
        "DELETE FROM \"" + table + "\" WHERE \"BeginTime\"=? AND \"TableName\"=?", {run.Days(), table_}));
    pending_.push_back({false, 0, false});
    pendingWrites_.push_back(Connection::Write::Insert(table, {"BeginTime", "StepTime", "TableName"},
                                                       {run.Days(), step.Days(), table_}));
    pending_.push_back({false, 0, false});
}

bool CRecordset::StepCommitted(DateTime run, DateTime step) {
    RequireOpen();
    const double last = Db().QueryNumber("SELECT max(\"StepTime\") FROM \"" + std::string(CRecordset_StepCommit::kTable) +
                                             "\" WHERE \"BeginTime\"=? AND \"TableName\"=?",
                                         {run.Days(), table_}, -1e300);
    return last >= step.Days();
}

void CRecordset::DeleteRows(const std::vector<int64_t>& ids) {
    // A row another object deleted meanwhile is gone either way.
    const std::string sql = "DELETE FROM " + Quote(table_) + " WHERE \"ID\"=?";
    std::vector<Connection::Write> writes;
    writes.reserve(ids.size());
    for (int64_t id : ids) writes.push_back(Connection::Write::Execute(sql, {SqlParam(id)}));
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
    const std::vector<size_t> changed = AssignedFields();
    // Inside a write batch the row is sent later, with the batch's next ones.
    const bool later = InWrites();
    if (editMode_ == EditMode::AddNew) {
        StoreAddition(changed, later);
    } else {
        StoreEdit(changed, later);
    }
}

std::vector<size_t> CRecordset::AssignedFields() const {
    const auto assigned = [&](size_t k) {
        if (!(CurrentValue(k) == editBase_[k])) return true;
        // A new row's number columns hold what the caller assigned, 0 included.
        const CFieldExchange::Field& f = fields_[k];
        return editMode_ == EditMode::AddNew && !f.leftEmpty &&
               (f.type == FieldType::Long || f.type == FieldType::Long64 || f.type == FieldType::Bool);
    };
    std::vector<size_t> changed;
    for (size_t k = 1; k < fields_.size(); ++k) {  // ID belongs to the store
        if (assigned(k)) {
            CheckTextLength(k);
            changed.push_back(k);
        }
    }
    return changed;
}

std::vector<std::string> CRecordset::NamesOf(const std::vector<size_t>& fields) const {
    std::vector<std::string> names;
    for (size_t k : fields) names.emplace_back(fields_[k].name);
    return names;
}

std::vector<SqlParam> CRecordset::ValuesOf(const std::vector<size_t>& fields) const {
    std::vector<SqlParam> values;
    for (size_t k : fields) {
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
    return values;
}

void CRecordset::StoreAddition(const std::vector<size_t>& changed, bool later) {
    std::vector<int64_t>& ids = lazy_ ? added_ : keys_;
    if (later) {
        pendingWrites_.push_back(Connection::Write::Insert(table_, NamesOf(changed), ValuesOf(changed)));
        pending_.push_back({true, ids.size()});
        ids.push_back(0);  // the ID comes with the answer
    } else {
        ids.push_back(Db().Insert(table_, NamesOf(changed), ValuesOf(changed)));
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
}

void CRecordset::StoreEdit(const std::vector<size_t>& changed, bool later) {
    if (!changed.empty()) {
        if (later) {
            pendingWrites_.push_back(
                Connection::Write::UpdateById(table_, currentId_, NamesOf(changed), ValuesOf(changed)));
            pending_.push_back({false, 0});
        } else if (Db().UpdateById(table_, currentId_, NamesOf(changed), ValuesOf(changed)) == 0) {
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
