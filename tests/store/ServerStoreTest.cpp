// The store on a PostgreSQL server: choosing it (URI and site name checks), the site's
// schema and its lock, an older schema completed, hostile names and filter texts, a
// server that cannot be reached, and one that keeps its connection but stops answering.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "StallingProxy.h"
#include "StoreBackend.h"
#include "TempDir.h"
#include "store/Connection.h"
#include "store/CopyDatabase.h"
#include "store/DatabaseLock.h"
#include "store/HistoryQueries.h"
#include "store/ServerStore.h"
#include "store/Schema.h"
#include "store/StoreError.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

using testing::Backend;

// Every store has a snapshot folder of its own: the database file's, or one per site and
// server in the working folder; two sites, or one site name on two servers, never share.
TEST(SnapshotAnchorTest, OneFolderPerStore) {
    const struct {
        StoreLocation store;
        const char* starts;
    } cases[] = {
        {{}, "Ombrix_DB.mdb"},
        {{"postgresql://ombrix@db1/ombrix", "lan1"}, "site-lan1-"},
        {{"postgresql://ombrix@db1/ombrix", "lan2"}, "site-lan2-"},
        {{"postgresql://ombrix@db2/ombrix", "lan1"}, "site-lan1-"},
    };
    std::set<std::string> folders;
    for (const auto& c : cases) {
        const std::string anchor = MakeStoreBackend(c.store)->SnapshotAnchor();
        EXPECT_EQ(anchor.rfind(c.starts, 0), 0u) << anchor;
        EXPECT_TRUE(folders.insert(std::filesystem::path(anchor).parent_path().string()).second) << anchor;
    }
}

TEST(StoreLocationTest, UrisAndSiteNames) {
    struct Case {
        std::string database, site;
        bool accepted;
        std::string inError;
    };
    const std::vector<Case> cases = {
        {"", "", true, ""},
        {"", "lan1", false, "--site needs --database"},
        {"postgresql://probe@db.example/ombrix", "lan-1_A", true, ""},
        {"postgres:///ombrix?host=/run/postgresql", "x", true, ""},
        {"postgresql://probe:secret@db.example/ombrix", "lan1", false, ".pgpass"},
        {"postgresql://probe@db.example/ombrix?password=secret", "lan1", false, ".pgpass"},
        {"host=db.example dbname=ombrix", "lan1", false, "postgresql://"},
        {"Ombrix_DB.mdb", "lan1", false, "postgresql://"},
        {"postgresql://db.example/ombrix?nonsense=1", "lan1", false, "cannot be read"},
        {"postgresql://db.example/ombrix", std::string(63, 'a'), true, ""},
        {"postgresql://db.example/ombrix", std::string(64, 'a'), false, "1 to 63"},
        {"postgresql://db.example/ombrix", "lan\"; DROP SCHEMA public CASCADE; --", false, "only letters"},
        {"postgresql://db.example/ombrix", "lan 1", false, "only letters"},
        {"postgresql://db.example/ombrix", "l\xc3\xa4n", false, "only letters"},
        {"postgresql://db.example/ombrix", "pg_catalog", false, "keeps it"},
        {"postgresql://db.example/ombrix", "information_schema", false, "keeps it"},
        {"postgresql://db.example/ombrix", "public", false, "shared schema"},
        {"postgresql://db.example/ombrix", "PUBLIC", false, "shared schema"},
        {"postgresql://db.example/ombrix", "publicity", true, ""},
        {"postgresql://probe@db.example/ombrix?sslpassword=secret", "lan1", false, ".pgpass"},
        {"postgresql://probe@db.example/ombrix?passfile=/tmp/secret", "lan1", false, ".pgpass"},
        {"postgresql://probe@db.example/ombrix?sslmode=require", "lan1", true, ""},
    };
    for (const Case& c : cases) {
        StoreLocation location;
        const auto error = MakeStoreLocation(c.database, c.site, location);
        EXPECT_EQ(!error.has_value(), c.accepted) << c.database << " / " << c.site << ": " << error.value_or("");
        if (error) {
            EXPECT_NE(error->find(c.inError), std::string::npos) << *error;
            EXPECT_EQ(error->find("secret"), std::string::npos) << "the password is repeated: " << *error;
        }
    }
    // Without --site the host's name (without its domain) is the site.
    StoreLocation location;
    if (!MakeStoreLocation("postgresql://db.example/ombrix", "", location)) {
        EXPECT_FALSE(CheckSiteName(location.site).has_value()) << location.site;
    }
}

class ServerStoreTest : public ::testing::Test {
protected:
    void SetUp() override { OMBRIX_SKIP_WITHOUT_SERVER(Backend::Server); }
    testing::TempDir dir_{true};
};

TEST_F(ServerStoreTest, AnUnreachableServerIsNamedAndNothingOpens) {
    testing::UseBackend site(Backend::File);
    SetDefaultStore(MakeStoreBackend(StoreLocation{"postgresql://nobody@/ombrix?host=/nonexistent-folder&connect_timeout=2", "lan1"}));
    CRecordset_TrafficPath rs;
    try {
        rs.Open();
        FAIL() << "opened without a server";
    } catch (const StoreError& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("cannot be reached"), std::string::npos) << text;
        EXPECT_NE(text.find("lan1"), std::string::npos) << text;
    }
    EXPECT_FALSE(rs.IsOpen());
    std::string error;
    EXPECT_FALSE(DatabaseLock::Acquire(error));
    EXPECT_NE(error.find("cannot be reached"), std::string::npos) << error;
    SetDefaultStore(MakeFileBackend());
}

TEST_F(ServerStoreTest, OneWriterPerSiteAndTwoSitesApart) {
    testing::UseBackend first(Backend::Server);
    const StoreLocation one = first.Location();
    const StoreLocation two{one.server, testing::FreshSiteName("second")};
    std::string error;
    auto lock = DatabaseLock::Acquire(error);
    ASSERT_TRUE(lock) << error;
    // The same site is refused with the file's message, naming the site and the holder.
    EXPECT_FALSE(DatabaseLock::Acquire(error));
    EXPECT_NE(error.find("another copy of ombrixview (process " + std::to_string(getpid())), std::string::npos)
        << error;
    EXPECT_NE(error.find("is already using the site " + one.site + " on the PostgreSQL server"),
              std::string::npos)
        << error;
    // Readers need no lock.
    {
        CRecordset_TrafficPath rs;
        rs.Open();
        rs.AddNew();
        rs.m_SourceIP = "192.168.0.1";
        rs.Update();
    }
    // Another site of the same server is free and keeps its rows apart.
    SetDefaultStore(MakeStoreBackend(two));
    {
        auto other = DatabaseLock::Acquire(error);
        EXPECT_TRUE(other) << error;
        CRecordset_TrafficPath rs;
        rs.Open();
        EXPECT_EQ(rs.GetRecordCount(), 0);
    }
    testing::DropSite(two.site);
    SetDefaultStore(MakeStoreBackend(one));
    lock.reset();
    EXPECT_TRUE(DatabaseLock::Acquire(error)) << error;
}

TEST_F(ServerStoreTest, TheSiteHoldsItsTablesAndIndexesAndAnOlderSchemaGainsWhatIsMissing) {
    testing::UseBackend site(Backend::Server);
    const std::string schema = site.Location().site;
    { CRecordset_TrafficPath rs; rs.Open(); }
    const auto tables = [&] {
        return testing::StoreCount("SELECT count(*) FROM pg_tables WHERE schemaname = ?", {SqlParam(schema)});
    };
    const auto indexes = [&] {
        return testing::StoreCount("SELECT count(*) FROM pg_indexes WHERE schemaname = ? AND indexname NOT LIKE ?",
                                   {SqlParam(schema), SqlParam(std::string("%pkey"))});
    };
    EXPECT_EQ(tables(), 10);  // the seven, the IPv6 paths and visits, and the steps' commit marks
    EXPECT_EQ(indexes(), static_cast<int64_t>(LayoutIndexes().size()));

    // An older version's schema: tables (an IPv6 table and the steps' commit marks, which
    // older versions did not have), a column and an index missing; rows kept.
    testing::StoreExec("INSERT INTO \"TrafficPath\" (\"SourceIP\") VALUES ('kept')");
    testing::ServerExec("DROP TABLE \"" + schema + "\".\"PortStatistic\"; ALTER TABLE \"" + schema +
                        "\".\"VisitSite\" DROP COLUMN \"AccCount\"; DROP INDEX \"" + schema +
                        "\".\"TrafficPath_BeginTime\"; DROP TABLE \"" + schema + "\".\"VisitSite6\"; DROP TABLE \"" + schema +
                        "\".\"StepCommit\"");
    EXPECT_EQ(tables(), 7);
    CHistoryQueries q;
    q.Open();
    EXPECT_EQ(tables(), 10);
    EXPECT_EQ(indexes(), static_cast<int64_t>(LayoutIndexes().size()));
    CRecordset_VisitSite visit;
    visit.Open();
    visit.AddNew();
    visit.m_AccCount = 3;
    visit.Update();
    EXPECT_EQ(testing::StoreCount("SELECT count(*) FROM \"TrafficPath\" WHERE \"SourceIP\" = 'KEPT'"), 1)
        << "text compares without regard to case, as in the file";

    // A schema of another program is left alone.
    testing::ServerExec("DROP SCHEMA \"" + schema + "\" CASCADE; CREATE SCHEMA \"" + schema +
                        "\"; CREATE TABLE \"" + schema + "\".\"accounts\" (id int)");
    CRecordset_TrafficPath rs;
    try {
        rs.Open();
        FAIL() << "opened another program's schema";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("another program's"), std::string::npos) << e.what();
    }
    EXPECT_EQ(tables(), 1);
}

TEST_F(ServerStoreTest, HostileTextsAreValuesOnBothStores) {
    for (Backend backend : testing::kBothBackends) {
        testing::UseBackend store(backend);
        const std::vector<std::string> hostile = {
            "x'); DROP TABLE \"TrafficPath\"; --",
            "' OR '1'='1",
            "\"; DELETE FROM \"TrafficPath\"; --",
            "$1 $2 ? ?1 :name @x",
            "back\\slash ' '' \"",
            "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",  // Korean text
        };
        CRecordset_TrafficPath rs;
        rs.Open();
        for (const std::string& text : hostile) {
            rs.AddNew();
            rs.m_SourceIP = text;
            rs.m_DestinationIP = "10.0.0.1";
            rs.Update();
        }
        for (const std::string& text : hostile) {
            rs.m_strFilter = "[SourceIP]=" + FilterQuote(text) + " and [DestinationIP]='10.0.0.1'";
            rs.Requery();
            ASSERT_FALSE(rs.IsEOF()) << text;
            EXPECT_EQ(rs.m_SourceIP, text);
            rs.MoveNext();
            EXPECT_TRUE(rs.IsEOF()) << text;
        }
        // Filters outside the grammar are refused before any SQL runs.
        for (const std::string& filter : {std::string("[SourceIP]='a'; DROP TABLE x"),
                                          std::string("[SourceIP]=1 or 1=1"), std::string("[SourceIP\"]='a'"),
                                          std::string("[SourceIP]='a' -- '")}) {
            rs.m_strFilter = filter;
            EXPECT_THROW(rs.Requery(), StoreError) << filter;
        }
        rs.m_strFilter.clear();
        rs.Requery();
        int n = 0;
        for (; !rs.IsEOF(); rs.MoveNext()) ++n;
        EXPECT_EQ(n, static_cast<int>(hostile.size()));
        CHistoryQueries q;
        q.Open();
        EXPECT_TRUE(q.RunStarts(hostile[0]).empty());
        if (backend == Backend::Server) {
            // A NUL cannot travel to the server; it is refused, not cut short.
            rs.AddNew();
            rs.m_SourceIP = std::string("a\0b", 3);
            EXPECT_THROW(rs.Update(), StoreError);
        }
    }
}

// Every column type, empty columns and extreme values survive file -> site -> file.
TEST_F(ServerStoreTest, CopyDatabaseKeepsEveryValueBothWays) {
    {
        CRecordset_TrafficPath tp;
        tp.Open();
        tp.AddNew();
        tp.m_SourceIP = "\xed\x95\x9c\xea\xb5\xad 'quoted' \"x\"";
        tp.m_AccBytes = int64_t{5'000'000'000};
        tp.m_BeginTime = DateTime(45000.123456789012);
        tp.Update();
        tp.AddNew();  // every column but ID empty
        tp.Update();
        CRecordset_TrafficStatistic ts;
        ts.Open();
        ts.AddNew();
        ts.m_IP = "192.168.0.1";
        ts.m_Internet_CurDNSpeed = 1e300;
        ts.m_Local_CurDNSpeed = 4.9406564584124654e-324;
        ts.m_Internet_AccDNBytes = 0.1 + 0.2;
        ts.Update();
        CRecordset_ViolationLog vl;
        vl.Open();
        vl.AddNew();
        vl.m_Type = -2147483647 - 1;
        vl.m_Speed = 2147483647;
        vl.Update();
    }
    const auto dump = [](const StoreLocation& location, const std::string& file) {
        auto conn = OpenConnection(location, file);
        std::string out;
        for (const TableLayout& t : AllTables()) {
            conn->Query("SELECT * FROM \"" + t.name + "\" ORDER BY \"ID\"", {}, [&](const RowReader& row) {
                for (size_t k = 0; k < t.columns.size(); ++k) {
                    const int c = static_cast<int>(k);
                    char number[40];
                    std::snprintf(number, sizeof number, "%.17g", row.IsNull(c) ? 0.0 : row.Double(c));
                    out += row.IsNull(c) ? "NULL" : t.columns[k].type == FieldType::Text ? std::string(row.Text(c))
                                                                                           : std::string(number);
                    out += "|";
                }
                out += "\n";
            });
        }
        return out;
    };
    const std::string original = dump({}, CRecordset::kDatabaseFile);
    StoreEnd file, site, back;
    file.file = CRecordset::kDatabaseFile;
    site.location = {testing::TestServer(), testing::FreshSiteName("copy")};
    back.file = "back.mdb";
    ASSERT_EQ(CopyDatabase(file, site), std::nullopt);
    EXPECT_EQ(dump(site.location, ""), original);
    ASSERT_EQ(CopyDatabase(site, back), std::nullopt);
    EXPECT_EQ(dump({}, "back.mdb"), original);
    // The copy's IDs go on where the rows left off.
    SetDefaultStore(MakeStoreBackend(site.location));
    {
        CRecordset_TrafficPath tp;
        tp.Open();
        tp.AddNew();
        tp.Update();
        tp.MoveLast();
        EXPECT_EQ(tp.m_ID, 3);
    }
    SetDefaultStore(MakeFileBackend());
    // A second copy into the same site is refused and adds nothing.
    const auto refused = CopyDatabase(file, site);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("already holds rows"), std::string::npos) << *refused;
    testing::DropSite(site.location.site);
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

// A second session that holds `sql`'s lock in an open transaction until it goes.
class LockHolder {
public:
    LockHolder(const char* uri, const std::string& sql) : conn_(PQconnectdb(uri)) {
        PQclear(PQexec(conn_, ("BEGIN; " + sql).c_str()));
    }
    ~LockHolder() { PQfinish(conn_); }
    bool Holding() const { return PQtransactionStatus(conn_) == PQTRANS_INTRANS; }

private:
    PGconn* conn_;
};

// A server that keeps the connection open and answers nothing is given up like a gone one,
// within a bound: a lock another session holds on the table, or a route that stops
// forwarding. Its statements are unreachable (the engine keeps their rows waiting), and
// the site answers again once the stall ends.
TEST_F(ServerStoreTest, ASilentServerIsGivenUpWithinABound) {
    const char* uri = std::getenv("OMBRIX_TEST_PG");
    testing::StallingProxy proxy(std::string(std::getenv("OMBRIX_TEST_PG_DATA")) + "/.s.PGSQL.5432");
    const std::string viaProxy = "postgresql://ombrix@/ombrix?host=127.0.0.1&port=" + std::to_string(proxy.Port());
    const std::shared_ptr<StoreBackend> store = MakeStoreBackend(StoreLocation{viaProxy, "silent"});
    CRecordset_TrafficPath rs;
    rs.Open(*store);
    rs.AddNew();
    rs.m_SourceIP = "192.168.0.10";
    rs.Update();

    const struct {
        const char* name;
        std::function<std::function<void()>()> stall;  // stalls; returns what ends the stall
    } cases[] = {
        {"a lock held by another session",
         [&]() -> std::function<void()> {
             auto holder = std::make_shared<LockHolder>(uri, "LOCK TABLE silent.\"TrafficPath\" IN ACCESS EXCLUSIVE MODE");
             EXPECT_TRUE(holder->Holding());
             return [holder]() mutable { holder.reset(); };
         }},
        {"a route that stops forwarding",
         [&]() -> std::function<void()> {
             proxy.Stall();
             return [&] { proxy.Resume(); };
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::function<void()> end = c.stall();
        // The statement on the open session, then (past the pause between attempts) a new
        // session's set-up and statement.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (attempt == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            const auto start = std::chrono::steady_clock::now();
            try {
                rs.Requery();
                ADD_FAILURE() << "answered while stalled, attempt " << attempt;
            } catch (const StoreError& e) {
                EXPECT_TRUE(e.Unreachable()) << e.what();
                EXPECT_NE(std::string(e.what()).find("did not answer"), std::string::npos) << e.what();
            }
            // A generous margin over the session's deadline: the point is that it ends.
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
        }
        end();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the pause between attempts
        rs.Requery();
        EXPECT_EQ(rs.GetRecordCount(), 1);
    }
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

// A batch whose COMMIT the server carried out while the answer was lost on the way (the
// connection closed after COMMIT went out) is not sent a second time: the caller hears
// that the server cannot be reached, and the rows are stored once. A session the server
// ended between two uses (a restart) is still replaced before a batch, which then goes
// through.
TEST_F(ServerStoreTest, ABatchWhoseCommitAnswerWasLostIsNotSentAgain) {
    testing::UseBackend site(Backend::Server);
    testing::StallingProxy proxy(std::string(std::getenv("OMBRIX_TEST_PG_DATA")) + "/.s.PGSQL.5432");
    const std::string viaProxy = "postgresql://ombrix@/ombrix?host=127.0.0.1&port=" + std::to_string(proxy.Port());
    const std::shared_ptr<StoreBackend> store = MakeStoreBackend(StoreLocation{viaProxy, site.Location().site});
    CRecordset_VisitSite visits;
    visits.Open(*store);
    const auto addInABatch = [&](const char* host) {
        CRecordset::WriteBatch batch(visits);
        visits.AddNew();
        visits.m_HostName = host;
        visits.Update();
        batch.CommitNow();
    };
    proxy.LoseAnswerTo({"COMMIT"});
    try {
        addInABatch("lost.example");
        ADD_FAILURE() << "the lost answer went unnoticed";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.Unreachable()) << e.what();
    }
    EXPECT_EQ(proxy.LostAnswers(), 1);
    EXPECT_EQ(testing::StoreCount("SELECT count(*) FROM \"VisitSite\" WHERE \"HostName\" = 'lost.example'"), 1);

    testing::ServerExec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name LIKE 'ombrixview %' "
                        "AND pid <> pg_backend_pid()");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // past the pause between attempts
    addInABatch("after.example");
    EXPECT_EQ(testing::StoreCount("SELECT count(*) FROM \"VisitSite\" WHERE \"HostName\" = 'after.example'"), 1);
}

}  // namespace
}  // namespace ombrix
