#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <cctype>
#include <optional>
#include <set>

#include "StoreBackend.h"
#include "TempDir.h"

#include "store/Tables.h"

namespace ombrix {
namespace {

// Every case runs on the database file and on a site of the PostgreSQL test server.
class RecordsetTest : public ::testing::TestWithParam<testing::Backend> {
protected:
    void SetUp() override {
        OMBRIX_SKIP_WITHOUT_SERVER(GetParam());
        backend_.emplace(GetParam());
    }
    void TearDown() override { backend_.reset(); }

    testing::TempDir dir_{true};  // the database file lands in the working folder
    std::optional<testing::UseBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Stores, RecordsetTest, ::testing::ValuesIn(testing::kBothBackends),
                         testing::BackendName);

template <class RS>
std::vector<int32_t> WalkIds(RS& rs) {
    std::vector<int32_t> ids;
    if (rs.GetRecordCount() == 0) return ids;
    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids.push_back(rs.m_ID);
    return ids;
}

void AddPath(CRecordset_TrafficPath& rs, const std::string& src, int64_t bytes, double begin) {
    rs.AddNew();
    rs.m_SourceIP = src;
    rs.m_DestinationIP = "10.0.0.1";
    rs.m_AccBytes = bytes;
    rs.m_BeginTime = DateTime(begin);
    rs.Update();
}

TEST_P(RecordsetTest, NewObjectIsClosedAndEmpty) {
    CRecordset_TrafficStatistic rs;
    EXPECT_FALSE(rs.IsOpen());
    EXPECT_EQ(rs.FieldCount(), 29);
    EXPECT_EQ(rs.m_IP, "");
    EXPECT_TRUE(rs.m_BeginTime.IsNull());
    EXPECT_TRUE(rs.m_strFilter.empty());
    EXPECT_THROW(rs.Requery(), StoreError);
    rs.Open();
    EXPECT_TRUE(rs.IsOpen());
    EXPECT_EQ(rs.GetRecordCount(), 0);
    EXPECT_TRUE(rs.IsBOF());
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_THROW(rs.MoveNext(), StoreError);
    EXPECT_THROW(rs.Edit(), StoreError);
    EXPECT_THROW(rs.Delete(), StoreError);
    rs.Close();
    EXPECT_FALSE(rs.IsOpen());
    rs.Close();  // harmless when closed

    const std::vector<int> counts = {CRecordset_OptionOperation().FieldCount(),
                                     CRecordset_OptionIPAlias().FieldCount(),
                                     CRecordset_TrafficPath().FieldCount(),
                                     CRecordset_VisitSite().FieldCount(),
                                     CRecordset_ViolationLog().FieldCount(),
                                     CRecordset_PortStatistic().FieldCount()};
    EXPECT_EQ(counts, (std::vector<int>{21, 5, 5, 8, 7, 21}));
}

TEST_P(RecordsetTest, EveryColumnTypeRoundTrips) {
    const DateTime when = DateTime::FromParts(2004, 3, 5, 7, 8, 9);
    {
        CRecordset_TrafficPath rs;
        rs.Open();
        AddPath(rs, "192.168.0.10", int64_t{5'000'000'000}, when.Days());  // above 2^31
        CRecordset_ViolationLog vl;
        vl.Open();
        vl.AddNew();
        vl.m_IP = "192.168.0.7";
        vl.m_Type = -2147483647 - 1;
        vl.m_Speed = 2147483647;
        vl.m_BeginTime = when;
        vl.Update();
        CRecordset_TrafficStatistic ts;
        ts.Open();
        ts.AddNew();
        ts.m_IP = "호스트 'x'";
        ts.m_Internet_CurDNSpeed = 0.1 + 0.2;
        ts.m_Local_MaxUPSpeed = -1e300;
        ts.Update();
        CRecordset_OptionIPAlias al;
        al.Open();
        al.AddNew();
        al.m_IP = -1062731775;
        al.m_bUsing = 5;  // any nonzero is true
        al.Update();
    }
    CRecordset_TrafficPath rs;
    rs.Open();
    ASSERT_EQ(rs.GetRecordCount(), 1);
    EXPECT_GT(rs.m_ID, 0);
    EXPECT_EQ(rs.m_AccBytes, int64_t{5'000'000'000});
    EXPECT_EQ(rs.m_BeginTime, when);
    CRecordset_ViolationLog vl;
    vl.Open();
    EXPECT_EQ(vl.m_Type, -2147483647 - 1);
    EXPECT_EQ(vl.m_Speed, 2147483647);
    EXPECT_TRUE(vl.m_AlramTime.IsNull());
    CRecordset_TrafficStatistic ts;
    ts.Open();
    EXPECT_EQ(ts.m_IP, "호스트 'x'");
    EXPECT_EQ(ts.m_Internet_CurDNSpeed, 0.1 + 0.2);
    EXPECT_EQ(ts.m_Local_MaxUPSpeed, -1e300);
    CRecordset_OptionIPAlias al;
    al.Open();
    EXPECT_EQ(al.m_IP, -1062731775);
    EXPECT_EQ(al.m_bUsing, 1);
}

TEST_P(RecordsetTest, AddLeavesUnassignedEmptyAndEditKeepsUnassigned) {
    CRecordset_TrafficStatistic rs;
    rs.Open();
    rs.AddNew();
    rs.m_IP = "192.168.0.1";
    rs.m_Local_CurDNSpeed = 3.5;
    rs.Update();
    rs.Requery();
    ASSERT_FALSE(rs.IsEOF());
    EXPECT_EQ(rs.m_UsingPercent, 0);
    EXPECT_EQ(rs.m_Internet_LimitDNSpeed, 0);

    rs.Edit();
    rs.m_Internet_CurUPSpeed = 9.25;
    rs.Update();
    EXPECT_EQ(rs.m_IP, "192.168.0.1");
    EXPECT_EQ(rs.m_Local_CurDNSpeed, 3.5);
    EXPECT_EQ(rs.m_Internet_CurUPSpeed, 9.25);

    // The store itself must hold NULL, not zero, in the columns nobody wrote.
    EXPECT_EQ(testing::StoreCount(
                  "SELECT count(*) FROM \"TrafficStatistic\" WHERE \"UsingPercent\" IS NULL AND "
                  "\"Internet_LimitDNSpeed\" IS NULL AND \"Internet_LimitUPSpeed\" IS NULL AND "
                  "\"Field0\" IS NULL AND \"Field1\" IS NULL AND \"Field3\" IS NULL AND \"Field4\" IS "
                  "NULL AND \"Field5\" IS NULL AND \"Local_CurDNSpeed\" = 3.5"),
              1);

    // CancelUpdate restores the members; nothing is written.
    rs.Edit();
    rs.m_IP = "changed";
    rs.CancelUpdate();
    EXPECT_EQ(rs.m_IP, "192.168.0.1");
    rs.Requery();
    EXPECT_EQ(rs.m_IP, "192.168.0.1");
}

TEST_P(RecordsetTest, AssignedZerosAreStoredAndStillReadAsZero) {
    {
        CRecordset_ViolationLog vl;
        vl.Open();
        vl.AddNew();
        vl.m_IP = "192.168.0.7";
        vl.m_Speed = 0;  // a long
        vl.m_Time = 0;
        vl.m_BeginTime = DateTime(0.0);  // the no-date value, assigned
        vl.Update();
        CRecordset_TrafficStatistic ts;
        ts.Open();
        ts.AddNew();
        EXPECT_EQ(ts.m_Internet_CurDNSpeed, 0.0);  // a new row's members read 0
        ts.m_IP = "192.168.0.8";
        ts.m_Internet_CurDNSpeed = 0.0;  // a double
        ts.m_Internet_AccDNBytes = 0.5 - 0.5;
        ts.Update();
    }
    EXPECT_EQ(testing::StoreCount("SELECT count(*) FROM \"ViolationLog\" WHERE \"Speed\" = 0 AND \"Time\" = 0 AND "
                                  "\"BeginTime\" = 0 AND \"AlramTime\" IS NULL"),
              1);
    EXPECT_EQ(testing::StoreCount("SELECT count(*) FROM \"TrafficStatistic\" WHERE \"Internet_CurDNSpeed\" = 0 AND "
                                  "\"Internet_AccDNBytes\" = 0 AND \"Internet_CurUPSpeed\" IS NULL AND "
                                  "\"UsingPercent\" IS NULL AND \"EndTime\" IS NULL"),
              1);
    // A store written before zeros were stored holds NULL there: it reads as 0 still.
    testing::StoreExec("UPDATE \"ViolationLog\" SET \"Speed\" = NULL");
    CRecordset_ViolationLog vl;
    vl.Open();
    EXPECT_EQ(vl.m_Speed, 0);
    EXPECT_EQ(vl.m_IP, "192.168.0.7");
}

TEST_P(RecordsetTest, TextLongerThan255CharactersIsRefusedWhole) {
    CRecordset_VisitSite rs;
    rs.Open();
    rs.AddNew();
    rs.m_HostName = std::string(255, 'h');
    for (int i = 0; i < 255; ++i) rs.m_SubAddress += "가";  // 255 characters, 765 bytes
    EXPECT_NO_THROW(rs.Update());
    rs.AddNew();
    rs.m_HostName = std::string(256, 'h');
    EXPECT_THROW(rs.Update(), StoreError);
    rs.Requery();
    EXPECT_EQ(WalkIds(rs).size(), 1u);
    EXPECT_EQ(rs.m_SubAddress.size(), 765u);
}

TEST_P(RecordsetTest, MovesWalkBothWaysAndStopAtTheEnds) {
    CRecordset_TrafficPath rs;
    rs.Open();
    for (int i = 0; i < 3; ++i) AddPath(rs, "10.0.0." + std::to_string(i), i, 1);
    rs.Requery();
    std::vector<std::string> back;
    for (rs.MoveLast(); !rs.IsBOF(); rs.MovePrev()) back.push_back(rs.m_SourceIP);
    EXPECT_EQ(back, (std::vector<std::string>{"10.0.0.2", "10.0.0.1", "10.0.0.0"}));
    EXPECT_THROW(rs.MovePrev(), StoreError);
    rs.MoveNext();  // from BOF onto the first row
    EXPECT_EQ(rs.m_SourceIP, "10.0.0.0");
    rs.MoveLast();
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    EXPECT_FALSE(rs.IsBOF());
    EXPECT_THROW(rs.MoveNext(), StoreError);
    rs.MovePrev();  // from EOF onto the last row
    EXPECT_EQ(rs.m_SourceIP, "10.0.0.2");
}

// Deleting then moving on, repeated, walks the result deleting row by row. Both result
// modes: the lazy walk (no sort) and the collected one (sorted).
TEST_P(RecordsetTest, DeleteAndMoveNextEmptiesTheResult) {
    for (const char* sort : {"", "[SourceIP] DESC"}) {
        CRecordset_TrafficPath rs;
        rs.Open();
        for (int i = 0; i < 6; ++i) AddPath(rs, "10.0.0." + std::to_string(i), i, i % 2 ? 1 : 2);
        rs.m_strFilter = "[BeginTime] < 1.5";
        rs.m_strSort = sort;
        rs.Requery();
        ASSERT_EQ(rs.GetRecordCount(), 1) << sort;
        int deleted = 0;
        while (!rs.IsEOF()) {
            rs.Delete();
            EXPECT_TRUE(rs.IsDeleted());
            EXPECT_THROW(rs.Edit(), StoreError);
            ++deleted;
            rs.MoveNext();
        }
        EXPECT_EQ(deleted, 3) << sort;
        EXPECT_TRUE(rs.IsEOF());
        rs.Requery();
        EXPECT_EQ(rs.GetRecordCount(), 0);
        rs.m_strFilter.clear();
        rs.m_strSort.clear();
        rs.Requery();
        std::vector<std::string> left;
        for (; !rs.IsEOF(); rs.MoveNext()) {
            left.push_back(rs.m_SourceIP);
            rs.Delete();
        }
        EXPECT_EQ(left, (std::vector<std::string>{"10.0.0.0", "10.0.0.2", "10.0.0.4"}));
    }
}

// The deleted position is between its neighbours: MovePrev and MoveNext from it land on
// them, and a walk from the last row backwards deletes the whole result as well.
TEST_P(RecordsetTest, MovesFromADeletedPositionReachItsNeighbours) {
    for (const char* sort : {"", "[SourceIP]"}) {
        SCOPED_TRACE(sort);
        CRecordset_TrafficPath rs;
        rs.Open();
        for (int i = 0; i < 5; ++i) AddPath(rs, "10.0.0." + std::to_string(i), i, 1);
        rs.m_strSort = sort;
        rs.Requery();
        rs.MoveNext();
        rs.MoveNext();
        rs.Delete();  // 10.0.0.2
        rs.MovePrev();
        EXPECT_EQ(rs.m_SourceIP, "10.0.0.1");
        rs.MoveNext();
        EXPECT_EQ(rs.m_SourceIP, "10.0.0.3");
        rs.Delete();
        rs.MoveNext();
        EXPECT_EQ(rs.m_SourceIP, "10.0.0.4");
        rs.Delete();
        EXPECT_FALSE(rs.IsEOF());  // still on the deleted last row
        rs.MoveNext();
        EXPECT_TRUE(rs.IsEOF());
        rs.MovePrev();
        EXPECT_EQ(rs.m_SourceIP, "10.0.0.1");

        int deleted = 0;
        for (rs.MoveLast(); !rs.IsBOF(); rs.MovePrev()) {
            rs.Delete();
            ++deleted;
        }
        EXPECT_EQ(deleted, 2);
        rs.Requery();
        EXPECT_EQ(rs.GetRecordCount(), 0);
        rs.Close();
    }
}

// A delete walk writes its rows in batches; another object sees all of them once the walk
// reaches EOF, or once the walking object does anything else.
TEST_P(RecordsetTest, DeleteWalkIsSeenByOthersWhenItEndsOrStops) {
    CRecordset_TrafficPath walker, other;
    walker.Open();
    other.Open();
    for (int i = 0; i < 2100; ++i) AddPath(walker, "10.0.0.1", i, i < 2000 ? 1 : 2);
    walker.m_strFilter = "[BeginTime]=1";
    walker.Requery();
    while (!walker.IsEOF()) {
        walker.Delete();
        walker.MoveNext();
    }
    other.Requery();
    EXPECT_EQ(WalkIds(other).size(), 100u);

    walker.m_strFilter.clear();
    walker.Requery();
    for (int i = 0; i < 10; ++i) {
        walker.Delete();
        walker.MoveNext();
    }
    EXPECT_EQ(walker.m_AccBytes, 2010);
    walker.Close();  // the unfinished walk's rows are written too
    other.Requery();
    EXPECT_EQ(WalkIds(other).size(), 90u);
}

TEST_P(RecordsetTest, WriteBatchCommitsWhatWasWrittenEvenOnAnError) {
    CRecordset_TrafficPath writer, reader;
    writer.Open();
    reader.Open();
    {
        CRecordset::WriteBatch batch(writer);
        AddPath(writer, "1.1.1.1", 1, 1);
        AddPath(writer, "2.2.2.2", 2, 1);
        reader.Requery();
        EXPECT_EQ(reader.GetRecordCount(), 0);  // not before the commit
        batch.CommitNow();
    }
    reader.Requery();
    EXPECT_EQ(WalkIds(reader).size(), 2u);
    try {
        CRecordset::WriteBatch batch(writer);
        AddPath(writer, "3.3.3.3", 3, 1);
        writer.AddNew();
        writer.m_SourceIP = std::string(300, 'x');
        writer.Update();  // throws
    } catch (const StoreError&) {
    }
    EXPECT_FALSE(writer.InWrites());
    reader.Requery();
    EXPECT_EQ(WalkIds(reader).size(), 3u);
}

TEST_P(RecordsetTest, DynamicRowSetWithTwoObjectsOnOneTable) {
    CRecordset_TrafficPath a, b;
    a.Open();
    b.Open();
    AddPath(a, "1.1.1.1", 1, 1);
    AddPath(a, "2.2.2.2", 2, 1);
    b.Requery();
    ASSERT_EQ(b.m_SourceIP, "1.1.1.1");

    // A sees its own additions without a requery, after the rows of its result.
    AddPath(a, "3.3.3.3", 3, 1);
    EXPECT_EQ(WalkIds(a).size(), 3u);
    // B does not see them until it requeries.
    EXPECT_EQ(WalkIds(b).size(), 2u);
    b.Requery();
    EXPECT_EQ(WalkIds(b).size(), 3u);

    // A's own change and delete are seen by A at its next move.
    a.MoveFirst();
    a.Edit();
    a.m_AccBytes = 100;
    a.Update();
    EXPECT_EQ(a.m_AccBytes, 100);
    a.MoveNext();
    a.Delete();
    a.MoveFirst();
    EXPECT_EQ(a.m_AccBytes, 100);
    a.MoveNext();
    EXPECT_EQ(a.m_SourceIP, "3.3.3.3");

    // B sees A's change when it moves onto the row, and skips the row A deleted.
    b.MoveFirst();
    EXPECT_EQ(b.m_AccBytes, 100);
    b.MoveNext();
    EXPECT_EQ(b.m_SourceIP, "3.3.3.3");

    // Changing or deleting a row another object deleted is a store error.
    a.MoveFirst();
    b.MoveFirst();
    b.Delete();
    a.Edit();
    a.m_AccBytes = 5;
    EXPECT_THROW(a.Update(), StoreError);
    EXPECT_THROW(a.Delete(), StoreError);
}

TEST_P(RecordsetTest, AddNewKeepsThePositionAndAFilteredResultShowsOwnAdditions) {
    CRecordset_TrafficPath rs;
    rs.Open();
    AddPath(rs, "1.1.1.1", 1, 1);
    AddPath(rs, "2.2.2.2", 2, 1);
    rs.m_strFilter = "[SourceIP]='1.1.1.1'";
    rs.Requery();
    AddPath(rs, "9.9.9.9", 9, 1);  // not matching the filter, yet part of this result
    EXPECT_EQ(rs.m_SourceIP, "1.1.1.1");
    rs.MoveNext();
    EXPECT_EQ(rs.m_SourceIP, "9.9.9.9");
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());
    rs.Requery();
    EXPECT_EQ(WalkIds(rs).size(), 1u);
}

TEST_P(RecordsetTest, SortOrdersTheResult) {
    CRecordset_TrafficPath rs;
    rs.Open();
    AddPath(rs, "b", 1, 3);
    AddPath(rs, "A", 2, 1);
    AddPath(rs, "c", 3, 2);
    rs.m_strSort = "[SourceIP]";
    rs.Requery();
    std::string order;
    for (; !rs.IsEOF(); rs.MoveNext()) order += rs.m_SourceIP;
    EXPECT_EQ(order, "Abc");  // text compares without regard to case
    rs.m_strSort = "[BeginTime] DESC";
    rs.Requery();
    order.clear();
    for (; !rs.IsEOF(); rs.MoveNext()) order += rs.m_SourceIP;
    EXPECT_EQ(order, "bcA");
}

// Inside a write batch the rows go to the store together: the object's own walk sees them
// with the IDs the store gave, another object on the file sees them at the commit, and an edit of a
// row deleted meanwhile is reported by the commit, which keeps the batch's other rows.
TEST_P(RecordsetTest, WriteBatchSendsItsRowsTogetherAndReportsALostRowAtTheCommit) {
    CRecordset_TrafficPath writer, other;
    writer.Open();
    other.Open();
    AddPath(writer, "1.1.1.1", 1, 1);
    writer.Requery();
    {
        CRecordset::WriteBatch batch(writer);
        writer.Edit();
        writer.m_AccBytes = 10;
        writer.Update();
        EXPECT_EQ(writer.m_AccBytes, 10);
        for (int i = 0; i < 3; ++i) AddPath(writer, "2.2.2." + std::to_string(i), i, 1);
        EXPECT_EQ(writer.m_SourceIP, "1.1.1.1") << "the position's values come back after AddNew";
        EXPECT_EQ(writer.m_AccBytes, 10);
        const std::vector<int32_t> ids = WalkIds(writer);
        ASSERT_EQ(ids.size(), 4u);
        EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 4u);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 0), 0);
        other.Requery();
        // The file: not before the commit. A server: the objects share the program's one
        // writer session, and so the open batch.
        EXPECT_EQ(WalkIds(other).size(), GetParam() == testing::Backend::Server ? 4u : 1u);
        batch.CommitNow();
    }
    other.Requery();
    EXPECT_EQ(WalkIds(other).size(), 4u);
    other.MoveFirst();
    EXPECT_EQ(other.m_AccBytes, 10);

    writer.Requery();  // its first row, and the next one read ahead
    other.Delete();
    {
        CRecordset::WriteBatch batch(writer);
        writer.Edit();
        writer.m_AccBytes = 20;
        writer.Update();  // sent with the next rows
        writer.MoveNext();
        ASSERT_EQ(writer.m_SourceIP, "2.2.2.0");
        writer.Edit();
        writer.m_AccBytes = 21;
        writer.Update();  // an update of the same shape: on the server, one statement with the first
        AddPath(writer, "3.3.3.3", 3, 1);
        try {
            batch.CommitNow();
            ADD_FAILURE() << "the lost row is not reported";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("Record is deleted"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(writer.InWrites());
    }
    other.m_strFilter = "[SourceIP]='3.3.3.3' or [SourceIP]='2.2.2.0'";
    other.Requery();
    EXPECT_EQ(WalkIds(other).size(), 2u) << "the batch's other rows are kept";
    other.m_strFilter = "[SourceIP]='2.2.2.0'";
    other.Requery();
    EXPECT_EQ(other.m_AccBytes, 21);
    other.m_strFilter.clear();
    other.Requery();
    EXPECT_EQ(WalkIds(other).size(), 4u);
}

// Writes sent together are answered one by one (rows changed, or the new row's ID), and
// the first failing one is reported with the store's reason; the connection serves on.
TEST_P(RecordsetTest, WriteAllAnswersEachWriteAndStopsAtTheFirstFailure) {
    { CRecordset_TrafficPath rs; rs.Open(); }
    auto conn = OpenConnection(CRecordset::kDatabaseFile);
    const std::vector<std::string> columns{"SourceIP", "AccBytes"};
    using W = Connection::Write;
    conn->Begin();
    const std::vector<int64_t> answers = conn->WriteAll({
        W::Insert("TrafficPath", columns, {SqlParam("a"), SqlParam(int64_t{1})}),
        W::Insert("TrafficPath", columns, {SqlParam("b"), SqlParam(int64_t{2})}),
        W::Execute("UPDATE \"TrafficPath\" SET \"AccBytes\"=? WHERE \"AccBytes\"<?",
                   {SqlParam(int64_t{5}), SqlParam(int64_t{3})}),
        W::Execute("DELETE FROM \"TrafficPath\" WHERE \"ID\"=?", {SqlParam(int64_t{999999})}),
    });
    conn->Commit();
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_GT(answers[0], 0);
    EXPECT_EQ(answers[1], answers[0] + 1);
    EXPECT_EQ(answers[2], 2);
    EXPECT_EQ(answers[3], 0);

    // Refused when it is prepared, and refused when it runs (after a write that ran).
    const struct {
        W bad;
        const char* reason;  // in the error, in lower case
    } failures[] = {
        {W::Insert("TrafficPath", {"NoSuchColumn"}, {SqlParam("d")}), "nosuchcolumn"},
        {W::Insert("TrafficPath", {"ID", "SourceIP"}, {SqlParam(answers[0]), SqlParam("d")}), "unique"},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.reason);
        conn->Begin();
        try {
            conn->WriteAll({W::Insert("TrafficPath", columns, {SqlParam("c"), SqlParam(int64_t{1})}), f.bad,
                            W::Insert("TrafficPath", columns, {SqlParam("e"), SqlParam(int64_t{1})})});
            ADD_FAILURE() << "the failing write is not reported";
        } catch (const StoreError& e) {
            std::string text = e.what();
            for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            EXPECT_NE(text.find(f.reason), std::string::npos) << e.what();
            EXPECT_FALSE(e.Unreachable());
        }
        conn->Rollback();
    }
    conn->Rollback();
    EXPECT_EQ(conn->QueryNumber("SELECT count(*) FROM \"TrafficPath\"", {}, -1), 2);
    EXPECT_EQ(conn->QueryNumber("SELECT sum(\"AccBytes\") FROM \"TrafficPath\"", {}, -1), 10);
}

// Updates by ID sent together (on a server, runs of one shape go as one statement each, in
// pieces) are answered per write: 0 for a row deleted meanwhile, and a row updated twice
// keeps the later value.
TEST_P(RecordsetTest, UpdatesByIdAreAnsweredPerRowInTheirOrder) {
    { CRecordset_TrafficPath rs; rs.Open(); }
    auto conn = OpenConnection(CRecordset::kDatabaseFile);
    using W = Connection::Write;
    conn->Begin();
    const std::vector<int64_t> ids =
        conn->WriteAll(std::vector<W>(300, W::Insert("TrafficPath", {"SourceIP"}, {SqlParam("a")})));
    conn->Commit();
    ASSERT_EQ(ids.size(), 300u);
    const size_t gone = 137;
    conn->Execute("DELETE FROM \"TrafficPath\" WHERE \"ID\"=?", {SqlParam(ids[gone])});

    std::vector<W> updates;
    int64_t sum = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        updates.push_back(W::UpdateById("TrafficPath", ids[i], {"AccBytes"}, {SqlParam(static_cast<int64_t>(i))}));
        if (i != gone) sum += static_cast<int64_t>(i);
    }
    updates.push_back(W::UpdateById("TrafficPath", ids[5], {"AccBytes"}, {SqlParam(int64_t{1000})}));
    updates.push_back(
        W::UpdateById("TrafficPath", ids[6], {"AccBytes", "SourceIP"}, {SqlParam(int64_t{2000}), SqlParam("b")}));
    sum += 1000 - 5 + 2000 - 6;
    conn->Begin();
    const std::vector<int64_t> answers = conn->WriteAll(updates);
    conn->Commit();
    ASSERT_EQ(answers.size(), updates.size());
    for (size_t i = 0; i < answers.size(); ++i) EXPECT_EQ(answers[i], i == gone ? 0 : 1) << "write " << i;
    const auto bytes = [&](int64_t id) {
        return conn->QueryNumber("SELECT \"AccBytes\" FROM \"TrafficPath\" WHERE \"ID\"=?", {SqlParam(id)}, -1);
    };
    EXPECT_EQ(bytes(ids[5]), 1000);
    EXPECT_EQ(bytes(ids[6]), 2000);
    EXPECT_EQ(bytes(ids[299]), 299);
    EXPECT_EQ(conn->QueryNumber("SELECT sum(\"AccBytes\") FROM \"TrafficPath\"", {}, -1), sum);
}

// Numbers at their edges come back from the store exactly, whatever form they travel in.
TEST_P(RecordsetTest, EdgeNumbersComeBackExactly) {
    const struct {
        int64_t bytes;
        double speed;
    } cases[] = {
        {INT64_MAX, std::numeric_limits<double>::max()},
        {INT64_MIN, std::numeric_limits<double>::lowest()},
        {0, std::numeric_limits<double>::denorm_min()},
        {-1, -2.5e-308},
        {int64_t{1} << 53, 0.1},
        {(int64_t{1} << 53) + 1, 1.0 / 3.0},
    };
    for (const auto& c : cases) {
        CRecordset_TrafficPath path;
        path.Open();
        AddPath(path, "10.0.0.9", c.bytes, 46000.0);
        CRecordset_TrafficStatistic stat;
        stat.Open();
        stat.AddNew();
        stat.m_IP = "10.0.0.9";
        stat.m_Internet_CurDNSpeed = c.speed;
        stat.Update();

        path.m_strFilter = "[SourceIP]='10.0.0.9'";
        stat.m_strFilter = "[IP]='10.0.0.9'";
        path.Requery();
        stat.Requery();
        EXPECT_EQ(path.m_AccBytes, c.bytes);
        EXPECT_EQ(std::bit_cast<uint64_t>(stat.m_Internet_CurDNSpeed), std::bit_cast<uint64_t>(c.speed)) << c.speed;
        path.Delete();
        stat.Delete();
    }
}

// A query's column reads as a number of either kind or as text, as the file's do.
TEST_P(RecordsetTest, QueryColumnsReadAsAnyKind) {
    { CRecordset_TrafficPath rs; rs.Open(); }
    auto conn = OpenConnection(CRecordset::kDatabaseFile);
    int rows = 0;
    conn->Query("SELECT CAST(7 AS BIGINT), CAST(-3 AS INTEGER), CAST(2.5 AS DOUBLE PRECISION), CAST(? AS TEXT)",
                {SqlParam("x")}, [&](const RowReader& row) {
                    ++rows;
                    EXPECT_EQ(row.Int(0), 7);
                    EXPECT_EQ(row.Double(0), 7.0);
                    EXPECT_EQ(row.Text(0), "7");
                    EXPECT_EQ(row.Int(1), -3);
                    EXPECT_EQ(row.Double(1), -3.0);
                    EXPECT_EQ(row.Text(1), "-3");
                    EXPECT_EQ(row.Int(2), 2);
                    EXPECT_EQ(row.Double(2), 2.5);
                    EXPECT_EQ(row.Text(2), "2.5");
                    EXPECT_EQ(row.Text(3), "x");
                    EXPECT_FALSE(row.IsNull(3));
                });
    EXPECT_EQ(rows, 1);
}

}  // namespace
}  // namespace ombrix

namespace ombrix {
namespace {

// A step's mark is committed with the step's rows of its table: a later question on
// another connection finds it for that step and the run's earlier steps, not for a later
// step, another run or another table; one row per run and table stays.
TEST_P(RecordsetTest, AStepsMarkIsStoredWithItsRowsPerRunAndTable) {
    const DateTime run = DateTime::FromParts(2026, 3, 5, 9, 0, 0);
    const DateTime otherRun = DateTime::FromParts(2026, 3, 5, 10, 0, 0);
    const auto step = [&](int seconds) { return DateTime::FromParts(2026, 3, 5, 9, 0, seconds); };
    CRecordset_TrafficPath writer;
    writer.Open();
    for (int s : {3, 6}) {
        CRecordset::WriteBatch batch(writer);
        writer.AddNew();
        writer.m_SourceIP = "192.168.0." + std::to_string(s);
        writer.m_BeginTime = run;
        writer.Update();
        writer.MarkStepCommitted(run, step(s));
        batch.CommitNow();
    }
    CRecordset_TrafficPath paths;
    paths.Open();
    CRecordset_TrafficPath6 paths6;
    paths6.Open();
    const struct {
        CRecordset& table;
        DateTime run, step;
        bool committed;
    } cases[] = {
        {paths, run, step(3), true},       {paths, run, step(6), true},   {paths, run, step(9), false},
        {paths, otherRun, step(3), false}, {paths6, run, step(3), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.table.StepCommitted(c.run, c.step), c.committed)
            << c.table.TableName() << " " << c.run.Format(DateTime::kListFormat) << " "
            << c.step.Format(DateTime::kListFormat);
    }
    CRecordset_StepCommit marks;
    marks.Open();
    int rows = 0;
    for (; !marks.IsEOF(); marks.MoveNext()) ++rows;
    EXPECT_EQ(rows, 1);
}

}  // namespace
}  // namespace ombrix
