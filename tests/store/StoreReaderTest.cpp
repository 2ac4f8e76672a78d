// Readers (store/StoreReader.h): a read-only look at an older store creates nothing and
// reads what it has; readers of two threads read side by side without mixing; on a
// server they share the program's few reader sessions and wait for a free one. And the
// table objects' one writer session on a server (store/pg/PgWriterSession.h): one
// object's write batch is never mixed with another's.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "StoreBackend.h"
#include "TempDir.h"
#include "store/HistoryQueries.h"
#include "store/SessionBudget.h"
#include "store/StoreReader.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

using testing::Backend;
using namespace std::chrono_literals;

const DateTime kRun = DateTime::FromParts(2026, 3, 4, 10, 0, 0);

void AddPaths(const std::string& source, int rows) {
    CRecordset_TrafficPath rs;
    rs.Open();
    CRecordset::WriteBatch batch(rs);
    for (int i = 0; i < rows; ++i) {
        rs.AddNew();
        rs.m_SourceIP = source;
        rs.m_DestinationIP = "10.9.0." + std::to_string(i % 250);
        rs.m_AccBytes = i;
        rs.m_BeginTime = kRun;
        rs.Update();
    }
}

class StoreReaderTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        OMBRIX_SKIP_WITHOUT_SERVER(GetParam());
        backend_.emplace(GetParam());
        SetServerSessionBudget(kDesktopServerSessions);
    }
    void TearDown() override {
        SetServerSessionBudget(kHeadlessServerSessions);
        backend_.reset();
    }
    bool OnServer() const { return GetParam() == Backend::Server; }
    // The tables and indexes the store holds, counted beside the reader.
    int64_t Objects() {
        if (!OnServer()) return testing::StoreCount("SELECT count(*) FROM sqlite_master");
        return testing::StoreCount("SELECT count(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                                   "WHERE n.nspname = ?",
                                   {SqlParam(backend_->Location().site)});
    }
    void DropNewerTables() {
        const std::string schema = OnServer() ? "\"" + backend_->Location().site + "\"." : "";
        for (const char* table : {"TrafficPath6", "VisitSite6", "StepCommit"}) {
            if (OnServer()) testing::ServerExec("DROP TABLE " + schema + "\"" + table + "\"");
            else testing::StoreExec(std::string("DROP TABLE \"") + table + "\"");
        }
        if (OnServer()) testing::ServerExec("DROP INDEX " + schema + "\"TrafficPath_BeginTime\"");
        else testing::StoreExec("DROP INDEX \"TrafficPath_BeginTime\"");
    }

    testing::TempDir dir_{true};
    std::optional<testing::UseBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Stores, StoreReaderTest, ::testing::ValuesIn(testing::kBothBackends), testing::BackendName);

TEST_P(StoreReaderTest, AnOlderStoreIsReadAsItIsAndNothingIsCreatedOrWritten) {
    AddPaths("192.168.0.7", 3);
    DropNewerTables();
    const int64_t before = Objects();

    const std::unique_ptr<StoreReader> reader = OpenStoreReader(DefaultStore());
    EXPECT_TRUE(reader->HasTable("TrafficPath"));
    EXPECT_FALSE(reader->HasTable("TrafficPath6"));
    EXPECT_FALSE(reader->HasTable("x'; DROP TABLE \"TrafficPath\"; --"));
    {
        CHistoryQueries queries;
        queries.Open(*reader);
        EXPECT_EQ(queries.RunStarts(), std::vector<DateTime>{kRun});
        EXPECT_EQ(queries.RunStarts("192.168.0.7"), std::vector<DateTime>{kRun});
        EXPECT_TRUE(queries.VisitDays().empty());

        CRecordset_TrafficPath paths;
        paths.m_strFilter = "[SourceIP]='192.168.0.7'";
        paths.Open(*reader);
        int rows = 0;
        for (; !paths.IsEOF(); paths.MoveNext()) ++rows;
        EXPECT_EQ(rows, 3);
        paths.AddNew();
        paths.m_SourceIP = "written";
        EXPECT_THROW(paths.Update(), StoreError);
        paths.MoveFirst();
        EXPECT_THROW(paths.Delete(), StoreError);

        CRecordset_TrafficPath6 paths6;
        EXPECT_THROW(paths6.Open(*reader), StoreError);
    }
    EXPECT_EQ(Objects(), before);
    EXPECT_EQ(testing::StoreCount("SELECT count(*) FROM \"TrafficPath\""), 3);
}

TEST_P(StoreReaderTest, TwoThreadsReadSideBySideWithoutMixing) {
    AddPaths("10.0.0.1", 300);
    AddPaths("10.0.0.2", 500);
    std::atomic<int> wrong{0};
    const auto read = [&](const std::string& source, int expected) {
        const std::unique_ptr<StoreReader> reader = OpenStoreReader(DefaultStore());
        CHistoryQueries queries;
        queries.Open(*reader);
        for (int round = 0; round < 15; ++round) {
            CRecordset_TrafficPath rs;
            rs.m_strFilter = "[SourceIP]='" + source + "'";
            rs.Open(*reader);
            int rows = 0;
            for (; !rs.IsEOF(); rs.MoveNext(), ++rows) wrong += rs.m_SourceIP != source;
            wrong += rows != expected;
            wrong += queries.RunStarts(source) != std::vector<DateTime>{kRun};
        }
    };
    std::thread a(read, "10.0.0.1", 300);
    std::thread b(read, "10.0.0.2", 500);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(StoreReaderFileTest, AMissingFileIsAnErrorAndStaysMissing) {
    testing::TempDir dir(true);
    EXPECT_THROW(OpenStoreReader(*MakeFileBackend("absent.mdb")), StoreError);
    EXPECT_FALSE(std::filesystem::exists("absent.mdb"));
}

// The program's reader sessions on a server: never more than its budget; a reader waits
// for one given back, and is refused with a clear sentence past its wait.
TEST(StoreReaderServerTest, ReadersShareTheBudgetsSessionsAndWaitForAFreeOne) {
    if (testing::TestServer().empty()) GTEST_SKIP() << testing::kNoServer;
    testing::TempDir dir(true);
    testing::UseBackend site(Backend::Server);
    { CRecordset_TrafficPath rs; rs.Open(); }
    ASSERT_EQ(ReaderSessions(), 1);  // the headless budget

    auto first = OpenStoreReader(DefaultStore());
    auto paths = std::make_unique<CRecordset_TrafficPath>();
    paths->Open(*first);
    first.reset();  // the table object still holds the session
    try {
        OpenStoreReader(DefaultStore(), 200ms);
        FAIL() << "a second reader session was lent";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("reader sessions of this program are in use"), std::string::npos)
            << e.what();
    }
    std::thread giveBack([&] {
        std::this_thread::sleep_for(300ms);
        paths.reset();
    });
    const auto second = OpenStoreReader(DefaultStore(), 10s);
    giveBack.join();
    EXPECT_TRUE(second->HasTable("TrafficPath"));
}

// A reader, and a history window's look-up, wait for a long answer (a table another
// session holds locked for 3 s) that the steps' 2-second deadline would give up as a
// silent server.
TEST(StoreReaderServerTest, AReaderWaitsLongerForItsAnswerThanTheSteps) {
    if (testing::TestServer().empty()) GTEST_SKIP() << testing::kNoServer;
    testing::TempDir dir(true);
    testing::UseBackend site(Backend::Server);
    SetServerSessionBudget(kDesktopServerSessions);
    AddPaths("10.0.0.1", 1);
    CHistoryQueries queries;
    queries.Open();
    PGconn* holder = PQconnectdb(testing::TestServer().c_str());
    PQclear(PQexec(holder, ("BEGIN; LOCK TABLE \"" + site.Location().site +
                            "\".\"TrafficPath\" IN ACCESS EXCLUSIVE MODE").c_str()));
    const auto start = std::chrono::steady_clock::now();
    std::thread release([&] {
        std::this_thread::sleep_for(3s);
        PQclear(PQexec(holder, "COMMIT"));
    });
    std::thread window([&] {
        try {
            EXPECT_EQ(queries.RunStarts(), std::vector<DateTime>{kRun});
        } catch (const StoreError& e) {
            ADD_FAILURE() << e.what();
        }
    });
    const std::unique_ptr<StoreReader> reader = OpenStoreReader(DefaultStore());
    double rows = -1;
    EXPECT_NO_THROW(rows = reader->Db().QueryNumber("SELECT count(*) FROM \"TrafficPath\"", {}, -1));
    EXPECT_EQ(rows, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2500ms);
    window.join();
    release.join();
    PQfinish(holder);
    SetServerSessionBudget(kHeadlessServerSessions);
}

// All table objects of a program write on one server session, each batch its own: another
// object's write meanwhile on the same thread is refused (it would land in the batch), and
// an object on another thread waits for the batch's commit.
TEST(WriterSessionTest, TableObjectsShareOneSessionAndNeverMixTheirBatches) {
    if (testing::TestServer().empty()) GTEST_SKIP() << testing::kNoServer;
    testing::TempDir dir(true);
    testing::UseBackend site(Backend::Server);
    const int64_t before = testing::OwnServerSessions();
    CRecordset_TrafficPath a, b;
    a.Open();
    b.Open();
    EXPECT_EQ(testing::OwnServerSessions(), before + 1);

    std::atomic<bool> written{false};
    std::optional<std::thread> other;
    {
        CRecordset::WriteBatch batch(a);
        a.AddNew();
        a.m_SourceIP = "a";
        a.Update();
        EXPECT_TRUE(a.InWrites());
        EXPECT_FALSE(b.InWrites());
        b.AddNew();
        b.m_SourceIP = "b";
        EXPECT_THROW(b.Update(), StoreError);
        b.CancelUpdate();
        other.emplace([&] {
            CRecordset_TrafficPath c;
            c.Open();
            c.AddNew();
            c.m_SourceIP = "c";
            c.Update();
            written = true;
        });
        std::this_thread::sleep_for(300ms);
        EXPECT_FALSE(written.load()) << "another thread wrote inside the open batch";
        batch.CommitNow();
    }
    other->join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(testing::StoreCount("SELECT count(*) FROM \"TrafficPath\""), 2);
}

}  // namespace
}  // namespace ombrix
