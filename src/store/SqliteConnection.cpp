// The database file: one sqlite3 connection per object, WAL mode, prepared statements
// kept per connection. A reader's connection opens the file read-only and only checks
// its tables.

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <unordered_map>

#include "store/Connection.h"
#include "store/SqliteLayout.h"
#include "store/StoreError.h"

namespace ombrix {
namespace {

constexpr size_t kStatementCacheLimit = 64;
constexpr int kBusyTimeoutMs = 1000;

class SqliteRow final : public RowReader {
public:
    explicit SqliteRow(sqlite3_stmt* s) : s_(s) {}
    bool IsNull(int c) const override { return sqlite3_column_type(s_, c) == SQLITE_NULL; }
    int64_t Int(int c) const override { return sqlite3_column_int64(s_, c); }
    double Double(int c) const override { return sqlite3_column_double(s_, c); }
    std::string_view Text(int c) const override {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
        return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(s_, c))) : std::string_view();
    }

private:
    sqlite3_stmt* s_;
};

// Binds, steps and always resets, so a statement never holds a read transaction open
// between the object's operations.
class Use {
public:
    Use(sqlite3_stmt* s, const std::vector<SqlParam>& params) : s_(s) {
        int next = 1;
        for (const SqlParam& p : params) {
            if (const auto* i = std::get_if<int64_t>(&p)) sqlite3_bind_int64(s_, next++, *i);
            else if (const auto* d = std::get_if<double>(&p)) sqlite3_bind_double(s_, next++, *d);
            else {
                const auto& t = std::get<std::string>(p);
                sqlite3_bind_text(s_, next++, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            }
        }
    }
    ~Use() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    int Step() { return sqlite3_step(s_); }

private:
    sqlite3_stmt* s_;
};

class SqliteConnection final : public Connection {
public:
    SqliteConnection(std::string file, bool readOnly) : file_(std::move(file)), readOnly_(readOnly) {}
    ~SqliteConnection() override {
        statements_.clear();
        if (db_) sqlite3_close_v2(db_);
    }

    void Open() {
        sqlite3* db = nullptr;
        const int flags = readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        const int rc = sqlite3_open_v2(file_.c_str(), &db, flags, nullptr);
        if (rc != SQLITE_OK) {
            const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
            const int system = db ? sqlite3_system_errno(db) : 0;
            sqlite3_close_v2(db);
            FailToOpen(why, system);
        }
        db_ = db;
        sqlite3_extended_result_codes(db_, 1);
        sqlite3_busy_timeout(db_, kBusyTimeoutMs);
        if (!readOnly_ && sqlite3_db_readonly(db_, "main") == 1) {
            throw StoreError(Problem(ProblemCode::StoreReadOnly, {file_}));
        }
    }

    const std::string& Name() const override { return file_; }

    void Query(const std::string& sql, const std::vector<SqlParam>& params,
               const std::function<void(const RowReader&)>& row) override {
        sqlite3_stmt* st = Prepare(sql);
        Use use(st, params);
        const SqliteRow reader(st);
        int rc;
        while ((rc = use.Step()) == SQLITE_ROW) row(reader);
        if (rc != SQLITE_DONE) FailRead();
    }

    int64_t Execute(const std::string& sql, const std::vector<SqlParam>& params) override {
        sqlite3_stmt* st = Prepare(sql);
        Use use(st, params);
        if (use.Step() != SQLITE_DONE) FailWrite();
        return sqlite3_changes64(db_);
    }

    int64_t Insert(const std::string& table, const std::vector<std::string>& columns,
                   const std::vector<SqlParam>& values) override {
        Execute(InsertStatement(table, columns), values);
        return sqlite3_last_insert_rowid(db_);
    }

    void Begin() override {
        if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) FailWrite();
    }
    void Commit() override {
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) FailWrite();
    }
    void Rollback() noexcept override {
        if (InTransaction()) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    bool InTransaction() const override { return sqlite3_get_autocommit(db_) == 0; }

    void PrepareTable(const std::string& table, const std::vector<ColumnInfo>& columns) override {
        if (readOnly_) return CheckReadableTable(db_, file_, table, columns);
        PrepareDatabase(db_, file_, table, columns);
    }
    void EnsureIndexes() override {
        if (!readOnly_) ombrix::EnsureIndexes(db_, file_);
    }
    bool HasTable(const std::string& table) override { return TableExists(db_, file_, table); }

private:
    sqlite3_stmt* Prepare(const std::string& sql) {
        auto it = statements_.find(sql);
        if (it != statements_.end()) return it->second.get();
        if (statements_.size() >= kStatementCacheLimit) statements_.clear();
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                               &stmt, nullptr) != SQLITE_OK) {
            FailRead();
        }
        return statements_.emplace(sql, StatementPtr(stmt, sqlite3_finalize)).first->second.get();
    }

    // Why the last statement failed, as far as the file's user can act on it.
    Cause LastCause() const {
        switch (sqlite3_errcode(db_) & 0xff) {
            case SQLITE_FULL: return Cause::DiskFull;
            case SQLITE_READONLY:
            case SQLITE_PERM:
            case SQLITE_AUTH: return Cause::NoPermission;
            default: return sqlite3_system_errno(db_) == ENOSPC ? Cause::DiskFull : Cause::Other;
        }
    }

    [[noreturn]] void FailRead() const {
        throw StoreError(Problem(ProblemCode::StoreNotRead, {file_}, LastCause(), sqlite3_errmsg(db_)));
    }

    [[noreturn]] void FailWrite() const {
        throw StoreError(Problem(ProblemCode::StoreNotWritten, {file_, "the database cannot be written"}, LastCause(),
                                 sqlite3_errmsg(db_)));
    }

    // The failure of sqlite3_open_v2, named plainly (no permission, disk full) when it can be.
    [[noreturn]] void FailToOpen(const std::string& why, int systemError) const {
        std::error_code ec;
        if (!std::filesystem::exists(file_, ec)) {
            const std::filesystem::path full = std::filesystem::absolute(file_, ec);
            const std::string folder = full.parent_path().string();
            if (access(folder.c_str(), W_OK | X_OK) != 0 && (errno == EACCES || errno == EPERM)) {
                throw StoreError(Problem(ProblemCode::StoreNotCreated, {folder}, Cause::NoPermission));
            }
        }
        const Cause cause = CauseOfErrno(systemError);
        const bool named = cause == Cause::DiskFull || cause == Cause::NoPermission;
        throw StoreError(Problem(ProblemCode::StoreNotOpened, {file_}, named ? cause : Cause::Other, why));
    }

    using StatementPtr = std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)>;
    std::string file_;
    bool readOnly_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, StatementPtr> statements_;
};

}  // namespace

std::shared_ptr<Connection> OpenSqliteConnection(const std::string& file) {
    auto connection = std::make_shared<SqliteConnection>(file, false);
    connection->Open();
    return connection;
}

std::shared_ptr<Connection> OpenSqliteReader(const std::string& file) {
    auto connection = std::make_shared<SqliteConnection>(file, true);
    connection->Open();
    return connection;
}

}  // namespace ombrix
