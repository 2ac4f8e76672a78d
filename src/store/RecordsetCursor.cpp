// The cursor of a table object: the query (Requery), the moves and the read-ahead that
// keeps them cheap (the cost model of store/Recordset.h).

#include <bit>

#include <algorithm>
#include <climits>

#include "store/Recordset.h"
#include "store/SkippedRows.h"

namespace ombrix {
namespace {

// Rows of the first read ahead: two, so that a result of one row needs no second query to
// find its end.
constexpr size_t kFirstBatch = 2;
constexpr size_t kBatchGrowth = 32;
constexpr size_t kMaxBatch = 1024;

}  // namespace

std::string CRecordset::Select(const std::string& where) const {
    return "SELECT " + selectList_ + " FROM " + Quote(table_) + " WHERE " + where;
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

}  // namespace ombrix
