#pragma once
// CRecordset: a table object over the store (the database file, or a site on a
// PostgreSQL server), with the operations and the dynamic row-set behaviour the rest of
// the program relies on. Its cursor (Requery, the moves, the read-ahead) is in
// RecordsetCursor.cpp, its writes (AddNew, Edit, Update, Delete, write batches, delete
// walks) in RecordsetWrites.cpp.
//
// Thread: an object is used from one thread at a time (the UI thread in the program).
// Connection: each open object holds its own connection (store/Connection.h) to the
// store it was opened on (on a server, a handle on the program's one writer session,
// store/SessionBudget.h, or a reader's session): the default store (store/StoreBackend.h) when
// GetDefaultDBName() is the program's database, else that database file, resolved
// against the working folder at Open; many objects may be open on one store.
// Errors: every failing operation throws StoreError; rows written before stay written
// (there are no transactions around the callers' work).
//
// The result of a query (Requery) is the rows that matched the filter and existed when it
// ran, followed by the rows this object added since. Rows that this object changes or
// deletes are seen changed or deleted at once; rows that other objects add, change or
// delete are seen after this object's next Requery (rows it has already read ahead may
// show the values of when they were read).
//
// Cost model (keeps a Requery cheap on large tables and a walk over 100,000 rows quick):
//  - without a sort and with an empty filter or '=' comparisons joined by AND, the object
//    walks the table lazily in ID order through the indexes; otherwise Requery collects
//    the IDs of the result once and moves walk that list;
//  - moves read rows ahead in growing batches (2, or as many as the object's previous
//    walk reached, then up to 1024 rows per query); a lazy Requery costs one query: its
//    first read also learns the highest ID of the moment;
//  - Delete, then MoveNext, then Delete again, and so on: the first Delete is carried out
//    at once, the following ones of such a walk are stored in batches of up to 8192 rows
//    in one transaction each. The batch is written at the latest when the walk reaches
//    EOF or the object does anything but Delete and MoveNext (or closes); an error while
//    writing it is thrown by that operation.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/DateTime.h"
#include "store/Connection.h"
#include "store/Filter.h"
#include "store/StoreBackend.h"
#include "store/StoreError.h"

namespace ombrix {

class StoreReader;

// Collects the bindings of a table class: one call per column, in column order.
class CFieldExchange {
public:
    struct Field {
        const char* name;
        FieldType type;
        void* member;  // int32_t (Long, Bool), int64_t (Long64), double, std::string, DateTime
        bool leftEmpty = false;  // a number column that rows are added without (see AddNew)
    };
    // Marks a number column that the system never writes: a new row leaves it empty
    // unless a value other than 0 is assigned.
    static constexpr bool kLeftEmpty = true;

    void Long(const char* name, int32_t& member, bool leftEmpty = false) {
        fields.push_back({name, FieldType::Long, &member, leftEmpty});
    }
    void Long64(const char* name, int64_t& member) { fields.push_back({name, FieldType::Long64, &member}); }
    void Bool(const char* name, int32_t& member) { fields.push_back({name, FieldType::Bool, &member}); }
    void Double(const char* name, double& member) { fields.push_back({name, FieldType::Double, &member}); }
    void Text(const char* name, std::string& member) { fields.push_back({name, FieldType::Text, &member}); }
    void Date(const char* name, DateTime& member) { fields.push_back({name, FieldType::Date, &member}); }

    std::vector<Field> fields;
};

class CRecordset {
public:
    class WriteBatch;

    static constexpr const char* kDatabaseFile = "Ombrix_DB.mdb";
    // Longest text a text column takes, in characters (UTF-8 code points).
    static constexpr size_t kMaxTextChars = 255;

    CRecordset();
    virtual ~CRecordset();
    CRecordset(const CRecordset&) = delete;
    CRecordset& operator=(const CRecordset&) = delete;

    virtual std::string GetDefaultDBName() const { return kDatabaseFile; }
    // "[Table]": all rows of the table.
    virtual std::string GetDefaultSQL() const = 0;
    // Binds every column, in table order, to one member.
    virtual void DoFieldExchange(CFieldExchange& fx) = 0;

    // Connects, creates the tables when the store holds none yet, checks this table's
    // columns and runs the query with the current filter and sort. REQUIRES: !IsOpen().
    void Open();
    // The same on a given store (the default store is DefaultStore(), store/StoreBackend.h);
    // `store` is used only while Open runs.
    void Open(StoreBackend& store);
    // The same on a reader (store/StoreReader.h): the table is checked, never created; the
    // object shares the reader's read-only connection (its writes throw StoreError) and
    // must be used on the reader's thread. A table the store lacks throws StoreError.
    void Open(const StoreReader& reader);
    bool IsOpen() const { return conn_ != nullptr; }
    // Drops the connection; a pending add or edit is discarded. Safe when not open.
    void Close();

    // Applied by the next Requery; empty means none. Syntax in store/Filter.h.
    std::string m_strFilter;
    std::string m_strSort;

    // Runs the query again; leaves the object on the first row, or at BOF and EOF when the
    // result is empty. A filter or sort outside the grammar throws StoreError.
    void Requery();
    // 0 when the result is empty, at least 1 otherwise. Not the size of the result.
    long GetRecordCount() const;

    // MoveFirst/MoveLast on an empty result leave the object at BOF and EOF. MoveNext at EOF
    // and MovePrev at BOF throw StoreError.
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrev();
    bool IsEOF() const { return eof_; }
    bool IsBOF() const { return bof_; }
    // True after Delete until the next move.
    bool IsDeleted() const { return deleted_; }

    // Add: AddNew clears every member; assign some; Update stores the row (ID filled by the
    // store). The object stays where it was; the new row joins the end of the result.
    // What was assigned is stored, zeros included; a column never assigned stays empty
    // (NULL). Double and date members read 0 after AddNew but hold negative zero, which
    // tells an assigned 0 from none; a number column stores its value, 0 too, unless its
    // table marks it kLeftEmpty. A text column left empty stays empty.
    void AddNew();
    // Edit: assign some members; Update stores the columns whose value changed.
    void Edit();
    void Update();
    void CancelUpdate();
    // Deletes the current row; the object stays on the deleted position until a move.
    void Delete();

    // Groups this object's following writes into one transaction until CommitWrites, so a
    // series of updates costs one commit. Other objects see the writes at the commit (on a
    // server, the program's other objects share its writer session and see them at once).
    // Nothing is ever rolled back: CommitWrites after an error keeps what was written.
    // Inside it, Update sends its row to the store later, together with the following
    // ones (one exchange with a server instead of one per row): at the latest when the
    // object next reads (a move that reads ahead, Requery), deletes, or commits. An error
    // of such a write (a row deleted meanwhile: "Record is deleted.") is thrown by that
    // operation. Update then keeps the members as assigned (a bool as 0 or 1) instead of
    // reading the row back, and after AddNew restores the members held before it.
    // REQUIRES: IsOpen(); on the database file, no other object writes until CommitWrites
    // (the file takes one writer at a time).
    void BeginWrites();
    void CommitWrites();
    bool InWrites() const;

    // A step's rows of this table (a statistics step's, a visit batch's) and a mark naming
    // the run and the step (table StepCommit) are committed together, so that after a commit whose answer was lost the
    // writer can ask whether they are stored, and not write them twice. Steps of a run are
    // committed in order. MarkStepCommitted joins the mark to the open write batch
    // (REQUIRES: InWrites()); StepCommitted answers whether this step's mark, or a later
    // step's of the run, is stored.
    void MarkStepCommitted(DateTime run, DateTime step);
    bool StepCommitted(DateTime run, DateTime step);

    int FieldCount();
    // The table name and its columns (name and type, in order).
    std::string TableName() const;
    const std::vector<ColumnInfo>& Columns();

private:
    enum class EditMode { None, AddNew, Edit };
    struct Value {
        bool isNull = true;
        int64_t i = 0;
        double d = 0;
        std::string s;
        // Doubles compare by their bits, so that 0 and negative zero differ.
        bool operator==(const Value& o) const;
    };
    void BindFields();
    void OpenOn(std::shared_ptr<Connection> connection);
    static std::string Quote(const std::string& name);  // a name in double quotes
    [[noreturn]] void Fail(const std::string& what) const;
    void RequireOpen() const;
    void RequireCurrentRow() const;

    using Row = std::vector<Value>;  // empty: the row is gone

    // Moves: each returns true when it landed on a row (members loaded).
    bool LoadLazy(bool forward, int64_t fromId);
    bool LoadById(int64_t id);
    bool SeekAdded(size_t start, bool forward);
    bool SeekKeys(size_t start, bool forward);
    void SetRow(bool onRow, bool atEnd);
    Row ReadRow(const RowReader& reader) const;
    std::string Select(const std::string& where) const;
    void ApplyRow(int64_t id, const Row& row);
    void ResetAhead();
    void FetchKeys(size_t start, bool forward);
    void FlushDeletes();
    void DeleteRows(const std::vector<int64_t>& ids);
    void BeginOperation();  // ends a delete walk: writes its pending deletes

    Value CurrentValue(size_t field) const;
    void SetMember(size_t field, const Value& v);
    void ClearMembers();
    void SaveMembers(std::vector<Value>& out) const;
    void RestoreMembers(const std::vector<Value>& in);
    void CheckTextLength(size_t field) const;

    // Update's parts: the fields whose value is to be stored, their names and values, and
    // the row added or edited (`later`: held for the write batch).
    std::vector<size_t> AssignedFields() const;
    std::vector<std::string> NamesOf(const std::vector<size_t>& fields) const;
    std::vector<SqlParam> ValuesOf(const std::vector<size_t>& fields) const;
    void StoreAddition(const std::vector<size_t>& changed, bool later);
    void StoreEdit(const std::vector<size_t>& changed, bool later);

    std::shared_ptr<Connection> conn_;
    std::string table_;
    std::vector<CFieldExchange::Field> fields_;
    std::vector<ColumnInfo> columns_;
    std::string selectList_;

    // The current result.
    bool lazy_ = true;
    std::string where_;                 // "" or "(...) AND " ready to prefix ID bounds
    std::vector<SqlParam> whereParams_;
    int64_t maxId_ = 0;                 // lazy: rows of the query have ID <= maxId_
    bool maxIdKnown_ = false;           // lazy: maxId_ is learnt by the query's first read
    std::vector<int64_t> keys_;         // list mode: the result's IDs, then own additions
    std::vector<int64_t> added_;        // lazy mode: own additions since the query
    bool inAdded_ = false;              // lazy mode: the position is within added_
    size_t index_ = 0;                  // position within keys_ or added_
    int64_t currentId_ = 0;
    bool bof_ = true, eof_ = true, deleted_ = false, nonEmpty_ = false;

    // Read-ahead: rows fetched for the next moves, by ID (lazy mode keeps their order).
    std::unordered_map<int64_t, Row> cache_;
    std::vector<int64_t> ahead_;        // lazy mode: next IDs, the nearest last
    bool aheadForward_ = true;
    bool aheadExhausted_ = false;       // lazy mode: nothing beyond ahead_ in that direction
    size_t batch_ = 2;
    size_t firstBatch_ = 2;             // of the current query (see Requery)
    size_t walked_ = 0;                 // rows MoveNext reached since the last Requery

    // A delete walk's rows not yet written.
    std::vector<int64_t> pendingDeletes_;
    bool deleteWalk_ = false;

    // Updates of a write batch not yet sent, and per write what its answer is for: an
    // added row's ID (its place in keys_ or added_), or an edit (the row must still exist).
    struct Pending {
        bool added;
        size_t slot;
        bool checked = true;  // an edit whose row must exist (false: a write of the store's own)
    };
    std::vector<Connection::Write> pendingWrites_;
    std::vector<Pending> pending_;
    // The run whose mark row of this table a commit of this object stored (a later mark of
    // the run updates it), and the run of the mark in the open batch.
    std::optional<double> markedRun_, markingRun_;
    // CommitWrites without the marks' bookkeeping.
    void CommitPending();
    // Sends the pending writes; then the connection, for everything else that uses it.
    void FlushWrites();
    void SendWrites(const std::function<std::vector<int64_t>(const std::vector<Connection::Write>&)>& send);
    Connection& Db();
    // A query of the object's reads, with the pending writes before it in one exchange.
    void Read(const std::string& sql, const std::vector<SqlParam>& params,
              const std::function<void(const RowReader&)>& row);

    EditMode editMode_ = EditMode::None;
    std::vector<Value> editBase_;       // values at AddNew/Edit, to see what was assigned
    std::vector<Value> savedMembers_;   // members before AddNew, restored after it
};

// BeginWrites/CommitWrites for a scope: commits in CommitNow or, whatever happened (an
// exception on the way out included), in the destructor.
class CRecordset::WriteBatch {
public:
    explicit WriteBatch(CRecordset& rs) : rs_(rs) { rs_.BeginWrites(); }
    ~WriteBatch() {
        try {
            if (rs_.InWrites()) rs_.CommitWrites();
        } catch (const StoreError&) {
            // Reported by the operation that failed first; a destructor cannot report.
        }
    }
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;
    void CommitNow() { rs_.CommitWrites(); }

private:
    CRecordset& rs_;
};

}  // namespace ombrix
