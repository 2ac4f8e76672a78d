/*
 * Tests the translation of bracketed filter and sort texts into parameterised SQL against a
 * table's column list, and then the same texts on a real file. `TranslateFilter` returns SQL with
 * `?` placeholders, the typed parameters, and whether the filter is only '=' comparisons joined by
 * and. Every literal becomes a parameter, so the SQL text never holds a value. Anything outside
 * the grammar throws `StoreError`. The database tests set `m_strFilter` and `m_strSort`, call
 * `Requery` and read the selected IDs.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "store/Filter.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

// Takes a temporary table object just to read its column list; the returned vector outlives the
// object.
std::vector<ColumnInfo> ColumnsOf(CRecordset&& rs) { return rs.Columns(); }

// Renders parameters as one string: integers plainly, doubles prefixed "d" with six decimals from
// `std::to_string` (2.5 gives "d2.500000"), and strings prefixed "s:", all joined by "|".
std::string Show(const std::vector<SqlParam>& params) {
    std::string out;
    for (const SqlParam& p : params) {
        if (!out.empty()) out += "|";
        if (const auto* i = std::get_if<int64_t>(&p)) out += std::to_string(*i);
        else if (const auto* d = std::get_if<double>(&p)) out += "d" + std::to_string(*d);
        else out += "s:" + std::get<std::string>(p);
    }
    return out;
}

// One expected translation: the filter text, the exact SQL, the rendered parameters, and the
// expected `equalitiesOnly` flag.
struct Case {
    const char* filter;
    const char* sql;
    // The first two cases carry dates whose day numbers are checked separately below, so they
    // leave this empty.
    std::string params;  // empty: not compared
    bool equalities;
};

// Every filter text shape the program writes, with literals filled in.
TEST(FilterTranslation, TheProgramsFiltersBecomeParameterisedSql) {
    const auto ts = ColumnsOf(CRecordset_TrafficStatistic());
    const auto tp = ColumnsOf(CRecordset_TrafficPath());
    const auto vs = ColumnsOf(CRecordset_VisitSite());
    const auto al = ColumnsOf(CRecordset_OptionIPAlias());
    // Expected date parameters are computed through DateTime, so the test does not depend on how
    // day numbers are counted.
    const std::string d2004 = std::to_string(DateTime::FromParts(2004, 3, 5, 7, 8, 9).Days());
    const std::string dDay0 = std::to_string(DateTime::FromParts(2004, 3, 5).Days());

    struct Row {
        const std::vector<ColumnInfo>* cols;
        Case c;
    };
    // Note that "'b'and" with no space still parses, and "it''s" binds as the single-quoted text
    // it's. Blank input gives empty SQL with `equalitiesOnly` true, while any OR or non-'='
    // comparison makes it false.
    const std::vector<Row> rows = {
        {&ts, {"[IP]='192.168.0.1' and [BeginTime]=#2004/3/5 7:8:9# and [StepTime]=#2004/3/5 7:8:9#",
               "\"IP\" = ? AND \"BeginTime\" = ? AND \"StepTime\" = ?", "", true}},
        {&tp, {"[SourceIP]='a' and [DestinationIP]='b'and [BeginTime]=#2004/3/5 7:8:9#",
               "\"SourceIP\" = ? AND \"DestinationIP\" = ? AND \"BeginTime\" = ?", "", true}},
        {&ts, {"[BeginTime] < #2004/3/5 7:8:9#", "\"BeginTime\" < ?", "", false}},
        {&al, {"[IP] >= -1062731775 and [IP] <= -1062731521", "\"IP\" >= ? AND \"IP\" <= ?",
               "-1062731775|-1062731521", false}},
        {&al, {"[IP] = -1062731775", "\"IP\" = ?", "-1062731775", true}},
        {&tp, {"([SourceIP]='x' or [DestinationIP]='x')", "(\"SourceIP\" = ? OR \"DestinationIP\" = ?)",
               "s:x|s:x", false}},
        {&vs, {"[BeginTime] >= #2004/3/5 00:00:00# and [BeginTime] <= #2004/3/5 23:59:59# ",
               "\"BeginTime\" >= ? AND \"BeginTime\" <= ?", "", false}},
        {&ts, {"[StepTime] >= #2004/3/5 0:0:0# AND [StepTime] <= #2004/3/5 0:0:0# and [IP] = 'q'",
               "\"StepTime\" >= ? AND \"StepTime\" <= ? AND \"IP\" = ?",
               "d" + dDay0 + "|d" + dDay0 + "|s:q", false}},
        {&vs, {"[DestinationIP]='it''s'", "\"DestinationIP\" = ?", "s:it's", true}},
        {&ts, {"", "", "", true}},
        {&ts, {"   ", "", "", true}},
        {&ts, {"[Local_CurDNSpeed] <> 2.5 OR [UsingPercent] > +3", "\"Local_CurDNSpeed\" <> ? OR \"UsingPercent\" > ?",
               "d2.500000|3", false}},
        // Alternatives that all compare one column with '=' are one IN list (the step's
        // look-up of many rows); any other alternative keeps them apart.
        {&ts, {"[BeginTime]=#2004/3/5 0:0:0# and (([IP]='a') or ([IP]='b') or [IP]='c')",
               "\"BeginTime\" = ? AND (\"IP\" IN (?,?,?))", "d" + dDay0 + "|s:a|s:b|s:c", false}},
        {&tp, {"[SourceIP]='a' or [SourceIP]<>'b'", "\"SourceIP\" = ? OR \"SourceIP\" <> ?", "s:a|s:b", false}},
        {&tp, {"[SourceIP]='a' or ([SourceIP]='b' and [AccBytes]=1)",
               "\"SourceIP\" = ? OR (\"SourceIP\" = ? AND \"AccBytes\" = ?)", "s:a|s:b|1", false}},
        {&tp, {"([SourceIP]='a' or [SourceIP]='b') or [DestinationIP]='c'",
               "(\"SourceIP\" IN (?,?)) OR \"DestinationIP\" = ?", "s:a|s:b|s:c", false}},
    };
    // Each row translates against its own table's columns, since column names and types decide
    // both validity and parameter kinds.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.c.filter);
        const TranslatedFilter f = TranslateFilter(r.c.filter, *r.cols);
        EXPECT_EQ(f.sql, r.c.sql);
        if (!r.c.params.empty()) {
            EXPECT_EQ(Show(f.params), r.c.params);
        }
        EXPECT_EQ(f.equalitiesOnly, r.c.equalities);
    }
    // The date literal 5 March 2004 7:08:09 and the no-date value bind as date numbers.
    EXPECT_EQ(Show(TranslateFilter("[BeginTime]=#2004/3/5 7:8:9#", ts).params), "d" + d2004);
    // The default DateTime written as a filter literal must bind as day 0.
    EXPECT_EQ(Show(TranslateFilter("[BeginTime]=" + DateTime().FilterLiteral(), ts).params),
              "d0.000000");
}

// Each text below breaks the grammar in one way: extra statements, comments, unknown or empty
// columns, unbalanced parentheses or brackets, operators outside the set, a column on both sides,
// a literal of the wrong type, a bad date or an integer too large.
TEST(FilterTranslation, AnythingOutsideTheGrammarIsRefused) {
    const auto ts = ColumnsOf(CRecordset_TrafficStatistic());
    const char* refused[] = {
        "[IP]='1' ; DROP TABLE TrafficStatistic",
        "[IP]='1' --",
        "[IP]='x' or 1=1",
        "[IP]='unclosed",
        "[IP]=\"double\"",
        "[Nope]='x'",
        "[IP]",
        "[IP] LIKE 'a%'",
        "NOT [IP]='a'",
        "[IP]='a' and",
        "([IP]='a'",
        "[IP]='a')",
        "[IP]=[IP]",
        "[IP]=1",                       // a number against a text column
        "[BeginTime]='2004-03-05'",     // a text against a date
        "[UsingPercent]=#2004/3/5#",    // a date against a long
        "[BeginTime]=#2004/13/5 1:2:3#",  // no such month
        "[BeginTime]=#2004/3/5 1#",
        "[BeginTime]=#now#",
        "[UsingPercent]=99999999999999999999",
        "[IP]='a' and [StepTime]=(SELECT 1)",
        "[IP]!='a'",
        "[IP]='a' UNION SELECT * FROM Option_Operation",
        "[]='a'",
        "[IP='a'",
    };
    for (const char* f : refused) {
        EXPECT_THROW(TranslateFilter(f, ts), StoreError) << f;
    }
    try {
        // The position in the message counts from 1: the characters are [, I, P, ], =, ', 1, ',
        // space, ;, so the ';' is at position 10.
        TranslateFilter("[IP]='1' ; DROP", ts);
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("position 10"), std::string::npos) << e.what();
    }
}

TEST(FilterTranslation, SortsAreColumnsWithOptionalDirection) {
    const auto ts = ColumnsOf(CRecordset_TrafficStatistic());
    // Column names match whatever their case, so [ip] becomes "IP", and a direction is written in
    // upper case.
    EXPECT_EQ(TranslateSort("[IP]", ts), "\"IP\"");
    EXPECT_EQ(TranslateSort("[StepTime] desc, [ip] ASC", ts), "\"StepTime\" DESC, \"IP\" ASC");
    EXPECT_EQ(TranslateSort("", ts), "");
    // A sort needs bracketed columns separated by commas, each with at most one direction; a bare
    // name, a trailing comma or a number is refused.
    for (const char* s : {"[IP]; DROP TABLE x", "IP", "[IP],", "[Nope]", "[IP] DESC DESC", "1"}) {
        EXPECT_THROW(TranslateSort(s, ts), StoreError) << s;
    }
}

TEST(FilterTranslation, QuoteHelperKeepsAnyTextInsideItsLiteral) {
    const auto vs = ColumnsOf(CRecordset_VisitSite());
    // Whatever characters a value holds, `FilterQuote` must make it one literal that binds back as
    // exactly that string, with no text left in the SQL.
    for (std::string host : {"plain", "o'hara", "'", "''", "x' or [SourceIP]<>'", "a'; DROP TABLE VisitSite; --"}) {
        const TranslatedFilter f = TranslateFilter("[DestinationIP]=" + FilterQuote(host), vs);
        EXPECT_EQ(f.sql, "\"DestinationIP\" = ?");
        EXPECT_EQ(Show(f.params), "s:" + host);
    }
}

// End to end: hostile values select exactly their own rows and change nothing.
TEST(FilterOnDatabase, InjectionAttemptsMatchOnlyTheirLiteral) {
    // The fixture folder holds the database file for this test.
    testing::TempDir dir(true);
    CRecordset_VisitSite rs;
    rs.Open();
    // Values containing quotes and an always-true condition are stored as data; each must later
    // match only its own row.
    const std::vector<std::string> hosts = {"a.example", "o'hara", "x' or 'a'='a"};
    for (const auto& h : hosts) {
        rs.AddNew();
        rs.m_DestinationIP = h;
        rs.m_BeginTime = DateTime::FromParts(2004, 3, 5, 7, 8, 9);
        rs.Update();
    }
    for (const auto& h : hosts) {
        rs.m_strFilter = "[DestinationIP]=" + FilterQuote(h);
        rs.Requery();
        // `GetRecordCount` reports 1 whenever there is a row, as the last test shows, so the
        // MoveNext/IsEOF check below is what proves a single match.
        ASSERT_EQ(rs.GetRecordCount(), 1) << h;
        EXPECT_EQ(rs.m_DestinationIP, h);
        rs.MoveNext();
        EXPECT_TRUE(rs.IsEOF()) << h;
    }
    rs.m_strFilter = "[DestinationIP]='a.example'; DELETE FROM VisitSite";
    // A statement appended after the filter is refused before anything runs; the count of 3 below
    // shows no row was deleted.
    EXPECT_THROW(rs.Requery(), StoreError);
    rs.m_strFilter = "[BeginTime]=#2004/3/5 7:8:9#";
    rs.Requery();
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    EXPECT_EQ(n, 3);
    // Strictly before or strictly after the one stored time excludes all three rows.
    rs.m_strFilter = "[BeginTime] > #2004/3/5 7:8:9# or [BeginTime] < #2004/3/5 7:8:9#";
    rs.Requery();
    EXPECT_EQ(rs.GetRecordCount(), 0);
}

// Every filter and sort text the program writes, filled as it fills them, selects on the
// file the rows it means, in the order it asks for (ties in ID order).
TEST(FilterOnDatabase, EveryFilterTextOfTheProgramSelectsItsRows) {
    // IDs follow insertion order from 1 in each table, which the expected ID lists rely on.
    testing::TempDir dir(true);
    const DateTime r1 = DateTime::FromParts(2004, 3, 5, 7, 8, 9);
    const DateTime r1Hour = DateTime::FromParts(2004, 3, 5, 8, 0, 0);
    const DateTime r2 = DateTime::FromParts(2004, 3, 6, 10, 0, 0);
    const std::string R1 = FilterDate(r1), R2 = FilterDate(r2);
    const std::string day5 = "#2004/3/5 00:00:00#", day5End = "#2004/3/5 23:59:59#";
    const std::string day6End = "#2004/3/6 23:59:59#";
    const std::string ip1 = FilterQuote("192.168.0.1"), ip2 = FilterQuote("192.168.0.2");

    CRecordset_TrafficStatistic ts;
    CRecordset_TrafficPath tp;
    CRecordset_VisitSite vs;
    CRecordset_ViolationLog vl;
    for (CRecordset* rs : std::initializer_list<CRecordset*>{&ts, &tp, &vs, &vl}) rs->Open();
    struct Stat { const char* ip; DateTime begin, step; };
    // TrafficStatistic rows: ID 1 is .2 at r1/r1, ID 2 is .1 at r1/r1Hour and ID 3 is .2 at r2/r2,
    // so only ID 2 has a step time that differs from its begin time.
    for (const Stat& r : {Stat{"192.168.0.2", r1, r1}, Stat{"192.168.0.1", r1, r1Hour}, Stat{"192.168.0.2", r2, r2}}) {
        ts.AddNew();
        ts.m_IP = r.ip;
        ts.m_BeginTime = r.begin;
        ts.m_StepTime = r.step;
        ts.Update();
    }
    struct Pair { const char* src; const char* dst; DateTime begin; };
    // TrafficPath and VisitSite get the same three pairs, so their IDs line up: 1 and 2 at r1, and
    // 3 at r2 with 10.0.0.3.
    for (const Pair& r : {Pair{"192.168.0.1", "192.168.0.2", r1}, Pair{"192.168.0.2", "192.168.0.1", r1},
                          Pair{"192.168.0.1", "10.0.0.3", r2}}) {
        tp.AddNew();
        tp.m_SourceIP = r.src;
        tp.m_DestinationIP = r.dst;
        tp.m_BeginTime = r.begin;
        tp.Update();
        vs.AddNew();
        vs.m_SourceIP = r.src;
        vs.m_DestinationIP = r.dst;
        vs.m_BeginTime = r.begin;
        vs.Update();
    }
    for (DateTime begin : {r1, r2}) {
        vl.AddNew();
        vl.m_IP = "192.168.0.1";
        vl.m_BeginTime = begin;
        vl.Update();
    }

    struct DbCase {
        CRecordset* rs;
        std::string filter, sort;
        std::vector<int32_t> ids;
    };
    const DbCase cases[] = {
        {&ts, "[IP]=" + ip1 + " and [BeginTime]=" + R1 + " and [StepTime]=" + FilterDate(r1Hour), "", {2}},
        {&ts, "[IP]=" + ip1 + " and [BeginTime]=" + R1 + " and [StepTime]=" + R1, "", {}},
        {&tp, "[SourceIP]=" + ip1 + " and [DestinationIP]=" + ip2 + "and [BeginTime]=" + R1, "", {1}},
        {&ts, "[BeginTime]=" + R1, "", {1, 2}},
        {&tp, "[BeginTime]=" + R2, "", {3}},
        {&vs, "[BeginTime]=" + R1, "", {1, 2}},
        {&ts, "[BeginTime] < #2004/3/6 0:0:0#", "", {1, 2}},
        {&vl, "[BeginTime] < #2004/3/6 10:0:0#", "", {1}},
        {&tp, "([SourceIP]='10.0.0.3' or [DestinationIP]='10.0.0.3')", "", {3}},
        {&vs, "([SourceIP]=" + ip2 + " or [DestinationIP]=" + ip2 + ")", "", {1, 2}},
        {&ts, "[BeginTime]=#2004/3/5 7:8:9#", "", {1, 2}},
        {&tp, "[BeginTime]=" + R1 + " and ([SourceIP]='10.0.0.3' or [DestinationIP]='10.0.0.3')", "", {}},
        {&tp, "[BeginTime]=" + R2 + " and ([SourceIP]=" + ip1 + " or [DestinationIP]=" + ip1 + ")", "", {3}},
        {&vs, "[BeginTime]=" + R1 + " and [SourceIP]=" + ip2 + " and [DestinationIP]=" + ip1, "", {2}},
        {&vs, "[DestinationIP]='10.0.0.3'", "", {3}},
        {&vs, "[BeginTime] >= " + day5 + " and [BeginTime] <= " + day5End + " ", "", {1, 2}},
        {&vs, "[BeginTime] >= " + day5 + " and [BeginTime] <= " + day6End + " and ([SourceIP]='10.0.0.3' or [DestinationIP]='10.0.0.3')", "", {3}},
        {&vl, "[BeginTime] = " + R2, "", {2}},
        {&ts, "[BeginTime] >= " + day5 + " and [BeginTime] <= " + day5End, "[IP]", {2, 1}},
        {&ts, "[StepTime] >= " + day5 + " AND [StepTime] <= " + day6End, "[StepTime]", {1, 2, 3}},
        {&ts, "[StepTime] >= " + day5 + " AND [StepTime] <= " + day6End + " and [IP] = " + ip2, "[StepTime]", {1, 3}},
        {&vs, "[BeginTime] >= " + day5 + " AND [BeginTime] <= " + day6End, "", {1, 2, 3}},
        {&vs, "[BeginTime] >= " + day5 + " AND [BeginTime] <= " + day6End + " and [SourceIP] = " + ip1, "", {1, 3}},
    };
    // Reads the current row's ID from whichever concrete object the case uses, since the base
    // class does not expose the field.
    auto idOf = [&](const CRecordset* rs) {
        return rs == &ts ? ts.m_ID : rs == &tp ? tp.m_ID : rs == &vs ? vs.m_ID : vl.m_ID;
    };
    for (const DbCase& c : cases) {
        SCOPED_TRACE(c.filter + " / " + c.sort);
        c.rs->m_strFilter = c.filter;
        c.rs->m_strSort = c.sort;
        c.rs->Requery();
        std::vector<int32_t> ids;
        for (; !c.rs->IsEOF(); c.rs->MoveNext()) ids.push_back(idOf(c.rs));
        EXPECT_EQ(ids, c.ids);
        // `GetRecordCount` is expected to be 1 for any non-empty result and 0 for none, not the
        // number of rows.
        EXPECT_EQ(c.rs->GetRecordCount(), c.ids.empty() ? 0 : 1);
    }
}

}  // namespace
}  // namespace ombrix
