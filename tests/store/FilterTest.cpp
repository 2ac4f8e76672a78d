#include <gtest/gtest.h>

#include "TempDir.h"
#include "store/Filter.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

std::vector<ColumnInfo> ColumnsOf(CRecordset&& rs) { return rs.Columns(); }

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

struct Case {
    const char* filter;
    const char* sql;
    std::string params;  // empty: not compared
    bool equalities;
};

// Every filter text shape the program writes, with literals filled in.
TEST(FilterTranslation, TheProgramsFiltersBecomeParameterisedSql) {
    const auto ts = ColumnsOf(CRecordset_TrafficStatistic());
    const auto tp = ColumnsOf(CRecordset_TrafficPath());
    const auto vs = ColumnsOf(CRecordset_VisitSite());
    const auto al = ColumnsOf(CRecordset_OptionIPAlias());
    const std::string d2004 = std::to_string(DateTime::FromParts(2004, 3, 5, 7, 8, 9).Days());
    const std::string dDay0 = std::to_string(DateTime::FromParts(2004, 3, 5).Days());

    struct Row {
        const std::vector<ColumnInfo>* cols;
        Case c;
    };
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
    };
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
    EXPECT_EQ(Show(TranslateFilter("[BeginTime]=" + DateTime().FilterLiteral(), ts).params),
              "d0.000000");
}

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
        TranslateFilter("[IP]='1' ; DROP", ts);
        FAIL();
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("position 10"), std::string::npos) << e.what();
    }
}

TEST(FilterTranslation, SortsAreColumnsWithOptionalDirection) {
    const auto ts = ColumnsOf(CRecordset_TrafficStatistic());
    EXPECT_EQ(TranslateSort("[IP]", ts), "\"IP\"");
    EXPECT_EQ(TranslateSort("[StepTime] desc, [ip] ASC", ts), "\"StepTime\" DESC, \"IP\" ASC");
    EXPECT_EQ(TranslateSort("", ts), "");
    for (const char* s : {"[IP]; DROP TABLE x", "IP", "[IP],", "[Nope]", "[IP] DESC DESC", "1"}) {
        EXPECT_THROW(TranslateSort(s, ts), StoreError) << s;
    }
}

TEST(FilterTranslation, QuoteHelperKeepsAnyTextInsideItsLiteral) {
    const auto vs = ColumnsOf(CRecordset_VisitSite());
    for (std::string host : {"plain", "o'hara", "'", "''", "x' or [SourceIP]<>'", "a'; DROP TABLE VisitSite; --"}) {
        const TranslatedFilter f = TranslateFilter("[DestinationIP]=" + FilterQuote(host), vs);
        EXPECT_EQ(f.sql, "\"DestinationIP\" = ?");
        EXPECT_EQ(Show(f.params), "s:" + host);
    }
}

// End to end: hostile values select exactly their own rows and change nothing.
TEST(FilterOnDatabase, InjectionAttemptsMatchOnlyTheirLiteral) {
    testing::TempDir dir(true);
    CRecordset_VisitSite rs;
    rs.Open();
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
        ASSERT_EQ(rs.GetRecordCount(), 1) << h;
        EXPECT_EQ(rs.m_DestinationIP, h);
        rs.MoveNext();
        EXPECT_TRUE(rs.IsEOF()) << h;
    }
    rs.m_strFilter = "[DestinationIP]='a.example'; DELETE FROM VisitSite";
    EXPECT_THROW(rs.Requery(), StoreError);
    rs.m_strFilter = "[BeginTime]=#2004/3/5 7:8:9#";
    rs.Requery();
    int n = 0;
    for (; !rs.IsEOF(); rs.MoveNext()) ++n;
    EXPECT_EQ(n, 3);
    rs.m_strFilter = "[BeginTime] > #2004/3/5 7:8:9# or [BeginTime] < #2004/3/5 7:8:9#";
    rs.Requery();
    EXPECT_EQ(rs.GetRecordCount(), 0);
}

}  // namespace
}  // namespace ombrix
