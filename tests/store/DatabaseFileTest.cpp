#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "TempDir.h"
#include "store/SqliteDialect.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

// A relative path, so it resolves against the working folder; the first test asserts it is absent
// before any open, so each test expects to start without it.
constexpr const char* kFile = "Ombrix_DB.mdb";

// Reads the whole file in binary mode, so the byte-for-byte comparisons after a refused open see
// every byte unchanged.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A raw connection for setting up broken files and looking behind the store.
struct Raw {
    sqlite3* db = nullptr;
    // `sqlite3_open` creates the file when it is missing. The older-file test relies on this to
    // build a database with no help from the store.
    Raw() { EXPECT_EQ(sqlite3_open(kFile, &db), SQLITE_OK); }
    ~Raw() { sqlite3_close(db); }
    // Returns the SQLite result code rather than asserting on it, so callers choose between ASSERT
    // and ignoring a failure, as the final ROLLBACKs do.
    int Exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }
    // Joins the chosen column of every result row with commas, with no trailing comma; a NULL cell
    // shows as "NULL". For example, two rows "a" and "b" give "a,b".
    std::string Text(const std::string& sql, int column = 0) {
        sqlite3_stmt* st = nullptr;
        std::string out;
        // A statement that fails to prepare yields the text "error", so an expectation fails
        // visibly instead of crashing on a null statement.
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "error";
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (!out.empty()) out += ",";
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
            out += p ? p : "NULL";
        }
        sqlite3_finalize(st);
        return out;
    }
};

// Returns the message of the `StoreError` thrown by `Open`, or an empty string if the open
// succeeds; any other exception type propagates to the test.
std::string OpenError(CRecordset& rs) {
    try {
        rs.Open();
    } catch (const StoreError& e) {
        // A failed open must leave the object closed, so every refusal case also checks that
        // nothing is half open.
        EXPECT_FALSE(rs.IsOpen());
        return e.what();
    }
    return "";
}

class DatabaseFileTest : public ::testing::Test {
protected:
    testing::TempDir dir_{true};
};

// Opening any one table object on a missing file creates every table, not just its own.
TEST_F(DatabaseFileTest, MissingFileIsCreatedWithTheSevenTablesAndTheAdditionsInWalMode) {
    ASSERT_FALSE(std::filesystem::exists(kFile));
    {
        CRecordset_PortStatistic rs;
        rs.Open();
    }
    ASSERT_TRUE(std::filesystem::exists(kFile));
    Raw raw;
    // The journal mode is read from the file through a fresh connection, so "wal" shows that the
    // mode was stored in the file and is not just set on the store's connection.
    EXPECT_EQ(raw.Text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.Text("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' ORDER BY name"),
              "Option_IPAlias,Option_Operation,PortStatistic,StepCommit,TrafficPath,TrafficPath6,TrafficStatistic,"
              "ViolationLog,VisitSite,VisitSite6");
    EXPECT_EQ(raw.Text("SELECT name || ':' || type FROM pragma_table_info('TrafficPath')"),
              "ID:INTEGER,SourceIP:TEXT,DestinationIP:TEXT,AccBytes:INTEGER,BeginTime:DATETIME");
    EXPECT_EQ(raw.Text("SELECT name || ':' || type FROM pragma_table_info('Option_IPAlias')"),
              "ID:INTEGER,IP:INTEGER,Alias:TEXT,Comment:TEXT,bUsing:BOOLEAN");
    // Column ids count from 0, with ID at 0 and EndTime at 23, so cid >= 24 selects only the extra
    // fields after the 24 statistic columns.
    EXPECT_EQ(raw.Text("SELECT group_concat(name, ',') FROM pragma_table_info('TrafficStatistic') WHERE cid >= 24"),
              "Field0,Field1,Field3,Field4,Field5");
    EXPECT_EQ(raw.Text("SELECT count(*) FROM pragma_table_info('Option_Operation')"), "21");
    // The per-step look-up uses its index rather than a scan.
    const std::string plan = raw.Text(
        "EXPLAIN QUERY PLAN SELECT * FROM TrafficStatistic WHERE IP='a' AND BeginTime=1 AND "
        "StepTime=2 AND ID > 0 ORDER BY ID LIMIT 1", 3);
    // Column 3 of EXPLAIN QUERY PLAN is the detail text; the plan must name the composite index,
    // or the per-step look-up would fall back to a table scan.
    EXPECT_NE(plan.find("TrafficStatistic_IP_BeginTime_StepTime"), std::string::npos) << plan;
}

// The layout the rest of the program and an installed file agree on: every table's columns
// in order with their types, as the table classes bind them and as the file holds them.
TEST_F(DatabaseFileTest, EveryTableHasItsColumnsInOrderWithTheirTypes) {
    // One-letter kinds keep the expected layouts short; each maps through `declared` to the SQL
    // type the file must hold.
    const char* L = "long";
    const char* T = "text";
    const char* D = "double";
    const char* B = "bool";
    const char* W = "date";
    struct Layout {
        std::unique_ptr<CRecordset> rs;
        std::vector<std::pair<std::string, const char*>> columns;
    };
    std::vector<Layout> layouts;
    layouts.push_back({std::make_unique<CRecordset_OptionOperation>(),
                       {{"ID", L}, {"IpRange_begin", T}, {"IpRange_end", T}, {"Local_MaxDNStep", L},
                        {"Local_MaxUPStep", L}, {"Internet_MaxDNStep", L}, {"Internet_MaxUPStep", L},
                        {"bLocalMonitor", B}, {"Local_LimitedTime", L}, {"Local_LimitedTime_Unit", L},
                        {"Local_LimitedSpeed", L}, {"bInterPolicy", B}, {"Internet_LimitedTime", L},
                        {"Internet_LimitedTime_Unit", L}, {"Internet_LimitedSpeed", L},
                        {"bExterPolicy", B}, {"AdapterIdx", L}, {"AlramType", L},
                        {"DB_DeleteType", L}, {"DB_DeleteParam", L}, {"bDBDeletePolicy", B}}});
    layouts.push_back({std::make_unique<CRecordset_OptionIPAlias>(),
                       {{"ID", L}, {"IP", L}, {"Alias", T}, {"Comment", T}, {"bUsing", B}}});
    layouts.push_back({std::make_unique<CRecordset_TrafficStatistic>(),
                       {{"ID", L}, {"IP", T}, {"Local_CurDNSpeed", D}, {"Local_CurUPSpeed", D},
                        {"Internet_CurDNSpeed", D}, {"Internet_CurUPSpeed", D}, {"UsingPercent", L},
                        {"Local_AccDNBytes", D}, {"Local_AccUPBytes", D}, {"Internet_AccDNBytes", D},
                        {"Internet_AccUPBytes", D}, {"Local_AveDNBytes", D}, {"Local_AveUPBytes", D},
                        {"Internet_AveDNBytes", D}, {"Internet_AveUPBytes", D}, {"Local_MaxDNSpeed", D},
                        {"Local_MaxUPSpeed", D}, {"Internet_MaxDNSpeed", D}, {"Internet_MaxUPSpeed", D},
                        {"Internet_LimitDNSpeed", D}, {"Internet_LimitUPSpeed", D}, {"BeginTime", W},
                        {"StepTime", W}, {"EndTime", W}, {"Field0", L}, {"Field1", L}, {"Field3", L},
                        {"Field4", L}, {"Field5", L}}});
    layouts.push_back({std::make_unique<CRecordset_TrafficPath>(),
                       {{"ID", L}, {"SourceIP", T}, {"DestinationIP", T}, {"AccBytes", L},
                        {"BeginTime", W}}});
    layouts.push_back({std::make_unique<CRecordset_VisitSite>(),
                       {{"ID", L}, {"SourceIP", T}, {"DestinationIP", T}, {"HostName", T},
                        {"SubAddress", T}, {"AccCount", L}, {"VisitTime", W}, {"BeginTime", W}}});
    layouts.push_back({std::make_unique<CRecordset_ViolationLog>(),
                       {{"ID", L}, {"IP", T}, {"Type", L}, {"Speed", L}, {"Time", L},
                        {"BeginTime", W}, {"AlramTime", W}}});
    // PortStatistic has ID plus a down and up counter for each of ten kinds, e.g. Web_AccDNBytes
    // then Web_AccUPBytes, giving 21 columns.
    std::vector<std::pair<std::string, const char*>> port = {{"ID", L}};
    for (const char* kind : {"Web", "Ftp", "Telnet", "Mail", "News", "Fileshare", "UDP", "CdTower",
                             "BuTower", "Other"}) {
        port.push_back({std::string(kind) + "_AccDNBytes", L});
        port.push_back({std::string(kind) + "_AccUPBytes", L});
    }
    layouts.push_back({std::make_unique<CRecordset_PortStatistic>(), port});
    layouts.push_back({std::make_unique<CRecordset_TrafficPath6>(),
                       {{"ID", L}, {"SourceIP", T}, {"DestinationIP", T}, {"AccBytes", L},
                        {"BeginTime", W}, {"HostIP", T}}});
    layouts.push_back({std::make_unique<CRecordset_VisitSite6>(),
                       {{"ID", L}, {"SourceIP", T}, {"DestinationIP", T}, {"HostName", T},
                        {"SubAddress", T}, {"AccCount", L}, {"VisitTime", W}, {"BeginTime", W},
                        {"HostIP", T}}});

    // Maps the type a table class binds to the same short kind names the expected layouts use, so
    // bound and expected columns compare as text.
    auto kind = [](FieldType t) {
        switch (t) {
            case FieldType::Long:
            case FieldType::Long64: return "long";  // AccBytes is the 64-bit long
            case FieldType::Bool: return "bool";
            case FieldType::Double: return "double";
            case FieldType::Text: return "text";
            case FieldType::Date: return "date";
        }
        return "";
    };
    const std::map<std::string, std::string> declared = {
        {"long", "INTEGER"}, {"bool", "BOOLEAN"}, {"double", "REAL"}, {"text", "TEXT"}, {"date", "DATETIME"}};
    std::vector<std::string> names;
    for (Layout& l : layouts) {
        l.rs->Open();  // creates the file with the first one
        const std::string table = l.rs->TableName();
        names.push_back(table);
        std::string want, bound, inFile;
        for (const auto& [name, type] : l.columns) {
            // Every entry ends with a comma, so the raw text below gets one comma appended to
            // compare equal.
            want += name + ":" + declared.at(type) + ",";
        }
        // `Columns()` must list the bound columns in the same order as the expected layout, not
        // just the same set.
        for (const ColumnInfo& c : l.rs->Columns()) bound += c.name + ":" + declared.at(kind(c.type)) + ",";
        EXPECT_EQ(bound, want) << table;
        EXPECT_EQ(l.rs->FieldCount(), static_cast<int>(l.columns.size())) << table;
        Raw raw;
        // Three views must agree: the expected layout, the class's bindings and the file's actual
        // schema.
        EXPECT_EQ(raw.Text("SELECT name || ':' || type FROM pragma_table_info('" + table + "')") + ",", want)
            << table;
    }
    // The order in which the objects were opened, recording each object's table name, so a class
    // bound to the wrong table shows here.
    EXPECT_EQ(names, (std::vector<std::string>{"Option_Operation", "Option_IPAlias", "TrafficStatistic",
                                               "TrafficPath", "VisitSite", "ViolationLog", "PortStatistic",
                                               "TrafficPath6", "VisitSite6"}));
}

// A file of an older version (the seven tables only) gains the IPv6 tables, with their
// indexes, when any table object opens it; the seven and their rows stay as they were.
TEST_F(DatabaseFileTest, AnOlderFileGainsTheIpv6TablesWhenOpened) {
    std::string sevenBefore;
    {
        Raw raw;
        for (const std::string& sql : SqliteDialect().NewFileStatements()) {
            // Skips any statement naming a quoted identifier ending in 6, which leaves exactly the
            // schema of a file made before the IPv6 tables existed.
            if (sql.find("6\"") != std::string::npos) continue;  // the IPv6 tables are newer
            ASSERT_EQ(raw.Exec(sql), SQLITE_OK) << sql;
        }
        ASSERT_EQ(raw.Exec("INSERT INTO TrafficPath (SourceIP, DestinationIP, AccBytes, BeginTime) "
                           "VALUES ('192.168.0.10', '1.1.1.1', 42, 45000)"),
                  SQLITE_OK);
        // The schema text of every object captured before the upgrade; after it, the same objects
        // must have identical SQL.
        sevenBefore = raw.Text("SELECT sql FROM sqlite_master WHERE name NOT LIKE 'sqlite%' ORDER BY name");
        // Ensures the setup really produced a file with no IPv6 object, or the upgrade check below
        // would prove nothing.
        ASSERT_EQ(raw.Text("SELECT count(*) FROM sqlite_master WHERE name LIKE '%6%'"), "0");
    }
    // Two passes. First, an older table object triggers the upgrade. Second, the IPv6 tables are
    // dropped again and an IPv6 object itself must recreate them.
    for (const bool throughAnAddition : {false, true}) {
        SCOPED_TRACE(throughAnAddition);
        if (throughAnAddition) {
            Raw raw;
            ASSERT_EQ(raw.Exec("DROP TABLE TrafficPath6; DROP TABLE VisitSite6"), SQLITE_OK);
        }
        std::unique_ptr<CRecordset> rs;
        if (throughAnAddition) rs = std::make_unique<CRecordset_VisitSite6>();
        else rs = std::make_unique<CRecordset_TrafficPath>();
        EXPECT_EQ(OpenError(*rs), "");
        Raw raw;
        EXPECT_EQ(raw.Text("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE '%6' ORDER BY name"),
                  "TrafficPath6,VisitSite6");
        // Six indexes across the two IPv6 tables must be created with them, not just the tables.
        EXPECT_EQ(raw.Text("SELECT count(*) FROM sqlite_master WHERE type='index' AND tbl_name LIKE '%6'"), "6");
        EXPECT_EQ(raw.Text("SELECT sql FROM sqlite_master WHERE name NOT LIKE 'sqlite%' AND "
                           "tbl_name NOT LIKE '%6' ORDER BY name"),
                  sevenBefore);
        // The row inserted before the upgrade must survive it unchanged.
        EXPECT_EQ(raw.Text("SELECT SourceIP || ' ' || AccBytes FROM TrafficPath"), "192.168.0.10 42");
    }
}

TEST_F(DatabaseFileTest, FileThatIsNotADatabaseIsAnErrorAndStaysAsItWas) {
    // 4096 bytes of 'x' are not a SQLite header, so the open must be refused rather than
    // overwriting the file.
    const std::string junk(4096, 'x');
    std::ofstream(kFile, std::ios::binary) << junk;
    CRecordset_TrafficStatistic rs;
    const std::string error = OpenError(rs);
    EXPECT_NE(error.find("Ombrix_DB.mdb"), std::string::npos) << error;
    EXPECT_NE(error.find("not a database"), std::string::npos) << error;
    // The junk must be left byte for byte as it was, so a refused open writes nothing.
    EXPECT_EQ(ReadAll(kFile), junk);
}

// Another program's SQLite file under the database's name is refused, and not a byte of it
// changes (it was switched to write-ahead logging before its tables were checked).
TEST_F(DatabaseFileTest, AnotherProgramsDatabaseIsRefusedUntouched) {
    {
        Raw raw;
        // A valid SQLite file that lacks the store's tables must be told apart from a new or older
        // file of this store.
        ASSERT_EQ(raw.Exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT)"), SQLITE_OK);
        ASSERT_EQ(raw.Exec("INSERT INTO notes (text) VALUES ('keep me')"), SQLITE_OK);
    }
    const std::string before = ReadAll(kFile);
    CRecordset_OptionOperation rs;
    EXPECT_NE(OpenError(rs).find("another program's database"), std::string::npos);
    EXPECT_EQ(ReadAll(kFile), before);
    // No -wal file may appear, which shows that the journal mode was not switched on the foreign
    // file before it was refused.
    EXPECT_FALSE(std::filesystem::exists(std::string(kFile) + "-wal"));
}

TEST_F(DatabaseFileTest, DamagedDatabaseIsAnError) {
    { CRecordset_TrafficPath rs; rs.Open(); }
    std::string bytes = ReadAll(kFile);
    // Removing the side files leaves the main file alone as the database, so the damage below
    // cannot be repaired from a WAL.
    std::filesystem::remove(std::string(kFile) + "-wal");
    std::filesystem::remove(std::string(kFile) + "-shm");
    ASSERT_GT(bytes.size(), 100u);
    // Keep the header, wreck the schema page.
    for (size_t i = 100; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
    std::ofstream(kFile, std::ios::binary | std::ios::trunc) << bytes;
    CRecordset_TrafficPath rs;
    EXPECT_NE(OpenError(rs), "");
    // The damaged bytes must stay exactly as written; a failed open must not try a rewrite.
    EXPECT_EQ(ReadAll(kFile), bytes);
}

TEST_F(DatabaseFileTest, MissingTableOrColumnIsAnErrorNotARepair) {
    {
        Raw raw;
        // The one existing table lacks AccBytes, which gives both a missing-column case and, for
        // VisitSite, a missing-table case.
        ASSERT_EQ(raw.Exec("CREATE TABLE TrafficPath (ID INTEGER PRIMARY KEY, SourceIP TEXT, "
                           "DestinationIP TEXT, BeginTime DATETIME)"),
                  SQLITE_OK);
    }
    CRecordset_TrafficPath path;
    const std::string column = OpenError(path);
    // The message names the missing column in brackets, the same form the filters use.
    EXPECT_NE(column.find("[AccBytes]"), std::string::npos) << column;
    CRecordset_VisitSite visit;
    const std::string table = OpenError(visit);
    EXPECT_NE(table.find("[VisitSite] is missing"), std::string::npos) << table;
    Raw raw;
    // Still exactly one table, so neither refusal created or altered any table.
    EXPECT_EQ(raw.Text("SELECT count(*) FROM sqlite_master WHERE type='table'"), "1");
}

TEST_F(DatabaseFileTest, LockedFileIsAnError) {
    { CRecordset_ViolationLog rs; rs.Open(); }
    Raw other;
    // An exclusive locking mode plus an open exclusive transaction keep the other connection's
    // lock held until ROLLBACK.
    ASSERT_EQ(other.Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                         "INSERT INTO ViolationLog (IP) VALUES ('x');"),
              SQLITE_OK);
    CRecordset_ViolationLog rs;
    const std::string error = OpenError(rs);
    EXPECT_NE(error.find("locked"), std::string::npos) << error;
    // Releases the lock before `other` closes; the result is ignored because only the open attempt
    // above is under test.
    other.Exec("ROLLBACK");
}

TEST_F(DatabaseFileTest, WriteWhileAnotherConnectionWritesIsAnErrorAndTheRowStays) {
    CRecordset_ViolationLog rs;
    rs.Open();
    rs.AddNew();
    rs.m_IP = "kept";
    rs.Update();
    Raw other;
    // BEGIN IMMEDIATE takes the write lock, so the store's next Update must fail instead of
    // waiting forever.
    ASSERT_EQ(other.Exec("BEGIN IMMEDIATE"), SQLITE_OK);
    rs.AddNew();
    rs.m_IP = "second";
    // A failed Update throws `StoreError` and must not leave the row behind or break the object.
    EXPECT_THROW(rs.Update(), StoreError);
    other.Exec("ROLLBACK");
    // After the other writer rolls back, only the first row exists: the failed add wrote nothing.
    rs.Requery();
    EXPECT_EQ(rs.m_IP, "kept");
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
}

TEST_F(DatabaseFileTest, ReadOnlyFileIsAnError) {
    { CRecordset_ViolationLog rs; rs.Open(); }
    std::filesystem::remove(std::string(kFile) + "-wal");
    std::filesystem::remove(std::string(kFile) + "-shm");
    // Read permission only for everyone; the side files were removed above so that the main file
    // alone decides whether writing is possible.
    std::filesystem::permissions(kFile, std::filesystem::perms::owner_read |
                                            std::filesystem::perms::group_read |
                                            std::filesystem::perms::others_read);
    // Root ignores permission bits, so the test skips when the file is still writable.
    if (access(kFile, W_OK) == 0) GTEST_SKIP() << "running as root: a 0444 file stays writable";
    CRecordset_ViolationLog rs;
    const std::string error = OpenError(rs);
    EXPECT_NE(error.find("read-only"), std::string::npos) << error;
}

TEST_F(DatabaseFileTest, ManyObjectsOnOneFileAtOnce) {
    CRecordset_TrafficStatistic ts;
    CRecordset_TrafficPath tp;
    CRecordset_PortStatistic ps;
    CRecordset_ViolationLog vl;
    CRecordset_OptionIPAlias al;
    CRecordset_VisitSite vs;
    CRecordset_OptionOperation op;
    // Seven objects hold the one file open at the same time; none of them may block the others.
    for (CRecordset* rs : std::initializer_list<CRecordset*>{&ts, &tp, &ps, &vl, &al, &vs, &op}) {
        rs->Open();
    }
    ts.AddNew();
    ts.m_IP = "1.2.3.4";
    ts.Update();
    CRecordset_TrafficStatistic again;
    again.Open();
    // A row written through one object is visible to a new object opened afterwards, and `Open`
    // positions that object on the first row.
    EXPECT_EQ(again.m_IP, "1.2.3.4");
}

}  // namespace
}  // namespace ombrix
