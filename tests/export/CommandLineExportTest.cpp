// `ombrixview --export` end to end, on the database file and on a PostgreSQL site: every
// table's rows, chosen by time and host, compared with the rows an SQL query of the store
// gives; the CSV form of texts from the network; a store without the IPv6 tables read
// as it is and left unchanged; bad arguments refused with the usage exit code.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "StoreBackend.h"
#include "TempDir.h"
#include "store/Tables.h"

namespace ombrix::testing {
namespace {

// Export only sets exitCode when the program exits normally, so a run ended by a signal keeps -1
// and fails any test that compares the code.
struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

std::string ReadFile(const std::string& name) {
    std::stringstream s;
    // Binary mode keeps the CSV's byte-order mark and "\r\n" line ends exactly as written, so the
    // tests can compare them byte for byte.
    s << std::ifstream(name, std::ios::binary).rdbuf();
    return s.str();
}

// The year and month are fixed, so only the day and time of day vary between rows, and each row's
// ISO text is predictable.
DateTime At(int day, int hour, int minute = 0) { return DateTime::FromParts(2026, 3, day, hour, minute); }

// What the export's rows must equal: the table's columns in the fields' order, each with
// the factor that turns the store's unit into the export's (0: a text or a date).
struct ColumnMap {
    const char* column;
    // The store value times the factor, rounded, is the exported integer. For example,
    // Internet_CurDNSpeed 10.25 with 1e3 gives 10250, and Internet_AccDNBytes 1.5 with 1e6 gives
    // 1500000.
    double factor;
};
// Maps each export table name to its store table and columns. The column order must equal the
// export's JSON field order, because the comparison goes by position and not by field name.
const std::map<std::string, std::pair<std::string, std::vector<ColumnMap>>>& Expected() {
    static const std::map<std::string, std::pair<std::string, std::vector<ColumnMap>>> tables = {
        {"statistics", {"TrafficStatistic",
                        {{"IP", 0}, {"BeginTime", 0}, {"StepTime", 0}, {"EndTime", 0},
                         {"Local_CurDNSpeed", 1e3}, {"Local_CurUPSpeed", 1e3}, {"Internet_CurDNSpeed", 1e3},
                         {"Internet_CurUPSpeed", 1e3}, {"Local_AccDNBytes", 1e6}, {"Local_AccUPBytes", 1e6},
                         {"Internet_AccDNBytes", 1e6}, {"Internet_AccUPBytes", 1e6}, {"Local_MaxDNSpeed", 1e3},
                         {"Local_MaxUPSpeed", 1e3}, {"Internet_MaxDNSpeed", 1e3}, {"Internet_MaxUPSpeed", 1e3}}}},
        {"paths", {"TrafficPath", {{"SourceIP", 0}, {"DestinationIP", 0}, {"AccBytes", 1}, {"BeginTime", 0}}}},
        {"paths6", {"TrafficPath6", {{"SourceIP", 0}, {"DestinationIP", 0}, {"HostIP", 0}, {"AccBytes", 1},
                                     {"BeginTime", 0}}}},
        {"visits", {"VisitSite", {{"SourceIP", 0}, {"DestinationIP", 0}, {"HostName", 0}, {"SubAddress", 0},
                                  {"AccCount", 1}, {"VisitTime", 0}, {"BeginTime", 0}}}},
        {"visits6", {"VisitSite6", {{"SourceIP", 0}, {"DestinationIP", 0}, {"HostIP", 0}, {"HostName", 0},
                                    {"SubAddress", 0}, {"AccCount", 1}, {"VisitTime", 0}, {"BeginTime", 0}}}},
        {"violations", {"ViolationLog", {{"IP", 0}, {"Type", 0}, {"Speed", 1e3}, {"Time", 1}, {"BeginTime", 0},
                                         {"AlramTime", 0}}}},
    };
    return tables;
}

// Runs once for each backend in kBothBackends; store_ makes the chosen backend the one the
// recordsets and the program use.
class CommandLineExportTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        OMBRIX_SKIP_WITHOUT_SERVER(GetParam());
        store_ = std::make_unique<UseBackend>(GetParam());
        if (GetParam() == Backend::Server) {
            // Only the server backend needs the program to be pointed at the test server and the
            // site. For the file backend, storeArgs_ stays empty and the program reads its
            // database file.
            storeArgs_ = " --database '" + TestServer() + "' --site " + store_->Location().site;
        }
        // Every test starts from the same rows, written before it runs.
        WriteHistory();
    }

    Outcome Export(const std::string& args) {
        Outcome o;
        const int status =
            std::system((std::string(OMBRIX_PROGRAM) + " " + args + storeArgs_ + " > out.txt 2> err.txt").c_str());
        if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
        o.out = ReadFile("out.txt");
        o.err = ReadFile("err.txt");
        return o;
    }

    // Rows of every table over two days, three hosts, IPv4 and IPv6; texts from the
    // network that a spreadsheet would run, and Hangul.
    static void WriteHistory() {
        // A row belongs to run1 when its time is before run2's start. For example, the step late
        // on the fifth is still run1's, while the step at 10:00 on the sixth is run2's.
        const DateTime run1 = At(5, 8), run2 = At(6, 9);
        CRecordset_TrafficStatistic stats;
        stats.Open();
        for (const auto& [ip, step] : {std::pair{"192.168.0.10", At(5, 9, 30)}, {"192.168.0.11", At(5, 23, 59)},
                                       {"192.168.0.10", At(6, 10)}}) {
            stats.AddNew();
            stats.m_IP = ip;
            stats.m_BeginTime = step < run2 ? run1 : run2;
            stats.m_StepTime = step;
            stats.m_Internet_CurDNSpeed = 10.25;
            stats.m_Internet_AccDNBytes = 1.5;
            stats.m_Local_MaxUPSpeed = 3;
            stats.Update();
        }
        CRecordset_TrafficPath paths;
        paths.Open();
        for (const auto& [source, begin] : {std::pair{"192.168.0.10", run1}, {"8.8.8.8", run2}}) {
            paths.AddNew();
            paths.m_SourceIP = source;
            paths.m_DestinationIP = "192.168.0.11";
            // The value is above the 32-bit range, so a narrower integer anywhere between the
            // store and the export would change it.
            paths.m_AccBytes = 5000000000;
            paths.m_BeginTime = begin;
            paths.Update();
        }
        CRecordset_TrafficPath6 paths6;
        paths6.Open();
        paths6.AddNew();
        paths6.m_SourceIP = "2001:db8::10";
        paths6.m_DestinationIP = "2001:db8::99";
        // The IPv6 path's HostIP lets an IPv4 --host match a paths6 row.
        paths6.m_HostIP = "192.168.0.10";
        paths6.m_AccBytes = 123;
        paths6.m_BeginTime = run1;
        paths6.Update();
        WriteVisits(run1, run2);
        CRecordset_ViolationLog violations;
        violations.Open();
        violations.AddNew();
        // The only violation is .11's, so a choice of .10 finds none.
        violations.m_IP = "192.168.0.11";
        violations.m_Type = 1;
        violations.m_Speed = 350;
        violations.m_Time = 300;
        violations.m_BeginTime = run1;
        violations.m_AlramTime = At(5, 9, 5);
        violations.Update();
    }

    static void WriteVisits(DateTime run1, DateTime run2) {
        CRecordset_VisitSite visits;
        visits.Open();
        // Host names and pages open with =, + or - or hold commas and quotes, so the CSV must
        // guard them. The Hangul name checks that UTF-8 passes through unchanged.
        for (const auto& [host, page, time] : {std::tuple{"=HYPERLINK(\"http://x\")", "/a,b", At(5, 9)},
                                                {"한글.kr", "/\"q\"", At(5, 10)}, {"+cmd", "-1", At(6, 9, 30)}}) {
            visits.AddNew();
            visits.m_SourceIP = "192.168.0.10";
            visits.m_DestinationIP = "93.184.216.34";
            visits.m_HostName = host;
            visits.m_SubAddress = page;
            visits.m_AccCount = 2;
            visits.m_VisitTime = time;
            visits.m_BeginTime = time < run2 ? run1 : run2;
            visits.Update();
        }
        CRecordset_VisitSite6 visits6;
        visits6.Open();
        visits6.AddNew();
        visits6.m_SourceIP = "2001:db8::10";
        visits6.m_DestinationIP = "2001:db8::99";
        visits6.m_HostIP = "192.168.0.10";
        visits6.m_HostName = "@v6.example";
        visits6.m_SubAddress = "/";
        visits6.m_AccCount = 1;
        visits6.m_VisitTime = At(5, 9, 1);
        visits6.m_BeginTime = run1;
        visits6.Update();
    }

    // The rows of `table` as the store gives them to SQL, turned into the export's values.
    static nlohmann::json SqlRows(const std::string& table) {
        const auto& [storeTable, columns] = Expected().at(table);
        std::string select;
        // Builds a quoted column list in the map's order, such as "IP","BeginTime",… for
        // statistics.
        for (const ColumnMap& c : columns) select += (select.empty() ? "\"" : ",\"") + std::string(c.column) + "\"";
        // Rows are ordered by the table's time column and then by ID. The export must order its
        // rows the same way, since the two lists are compared element by element.
        const std::string timeColumn = table == "statistics" ? "StepTime"
                                       : table.starts_with("visits") ? "VisitTime"
                                       : table == "violations" ? "AlramTime"
                                                               : "BeginTime";
        nlohmann::json rows = nlohmann::json::array();
        auto conn = OpenConnection(CRecordset::kDatabaseFile);
        conn->Query("SELECT " + select + " FROM \"" + storeTable + "\" ORDER BY \"" + timeColumn + "\", \"ID\"", {},
                    [&](const RowReader& row) {
                        nlohmann::json values = nlohmann::json::array();
                        // Each column goes through Value, so the SQL rows have the same shape as
                        // the exported ones.
                        for (size_t k = 0; k < columns.size(); ++k) values.push_back(Value(table, columns[k], row, k));
                        rows.push_back(values);
                    });
        return rows;
    }

    static nlohmann::json Value(const std::string& table, const ColumnMap& c, const RowReader& row, size_t k) {
        const int i = static_cast<int>(k);
        const std::string column = c.column;
        // Columns ending in "Time" hold dates, but the violation's "Time" is a duration and is
        // exported as a number (300 stays 300). A null date becomes JSON null.
        if (column.ends_with("Time") && column != "Time") {
            if (row.IsNull(i)) return nullptr;
            // Formatted to the second with no zone. This fixed-width form is also what makes the
            // string comparison of times work in the test below.
            return DateTime(row.Double(i)).Format("%Y-%m-%dT%H:%M:%S");
        }
        // Type 1 is exported as "internet" and any other value as "local".
        if (table == "violations" && column == "Type") return row.Int(i) == 1 ? "internet" : "local";
        if (c.factor == 0) return std::string(row.Text(i));
        return std::llround(row.Double(i) * c.factor);
    }

    static nlohmann::json ExportedValues(const std::string& json) {
        nlohmann::json rows = nlohmann::json::array();
        // ordered_json keeps the fields in the order the export wrote them. The field names are
        // dropped and only the values are kept, in order; dump and parse convert each value to
        // plain json for the comparison.
        for (const auto& object : nlohmann::ordered_json::parse(json)) {
            nlohmann::json values = nlohmann::json::array();
            for (const auto& [name, value] : object.items()) values.push_back(nlohmann::json::parse(value.dump()));
            rows.push_back(values);
        }
        return rows;
    }

    // Declared before store_, so store_ is destroyed first and the temporary directory last.
    TempDir dir_{true};
    std::unique_ptr<UseBackend> store_;
    // Appended to every Export call and empty for the file backend.
    std::string storeArgs_;
};

TEST_P(CommandLineExportTest, EveryTableEqualsItsSqlRows) {
    // The time choice, checked on the SQL rows by their ISO texts (which sort as times).
    struct Case {
        std::string args;
        // until is exclusive.
        std::string from, until;  // ISO; empty: open
    };
    const Case cases[] = {
        {"", "", ""},
        {" --from 2026-03-05 --to 2026-03-05", "2026-03-05T00:00:00", "2026-03-06T00:00:00"},
        {" --from 2026-03-06T00:00", "2026-03-06T00:00:00", ""},
        {" --to 2026-03-05T09:30", "", "2026-03-05T09:31:00"},
    };
    for (const auto& [table, shape] : Expected()) {
        const std::string time = table == "statistics" ? "StepTime"
                                 : table.starts_with("visits") ? "VisitTime"
                                 : table == "violations" ? "AlramTime"
                                                         : "BeginTime";
        // Finds the time column's position among the fields. Every table in Expected lists its
        // time column, so the loop ends.
        size_t timeField = 0;
        while (shape.second[timeField].column != time) ++timeField;
        const nlohmann::json all = SqlRows(table);
        // A table with no rows would pass every filter trivially, so each table must have some
        // rows.
        EXPECT_FALSE(all.empty()) << table;
        for (const Case& c : cases) {
            const Outcome o = Export("--export " + table + " --format json" + c.args);
            ASSERT_EQ(o.exitCode, 0) << table << c.args << ": " << o.err;
            nlohmann::json expected = nlohmann::json::array();
            for (const auto& row : all) {
                // The fixed-width ISO texts sort in time order, so comparing the strings filters
                // the rows the same way comparing the times would.
                const std::string at = row[timeField].get<std::string>();
                if ((c.from.empty() || at >= c.from) && (c.until.empty() || at < c.until)) expected.push_back(row);
            }
            EXPECT_EQ(ExportedValues(o.out), expected) << table << c.args;
        }
    }
}

TEST_P(CommandLineExportTest, HostChoiceMatchesEitherEndAndTheIpv6Host) {
    const auto count = [&](const std::string& args) {
        const Outcome o = Export("--export " + args + " --format json");
        EXPECT_EQ(o.exitCode, 0) << o.err;
        // Counts the exported rows; a failed run gives output that the parse rejects.
        return ExportedValues(o.out).size();
    };
    EXPECT_EQ(count("paths --host 192.168.0.11"), 2u);
    EXPECT_EQ(count("paths --host 8.8.8.8"), 1u);
    EXPECT_EQ(count("paths6 --host 192.168.0.10"), 1u);
    // The address is written in upper case with a zero group, yet it still matches the stored
    // 2001:db8::99, so the choice compares addresses rather than texts.
    EXPECT_EQ(count("paths6 --host 2001:DB8:0::99"), 1u);  // written in the store's form
    // Two of the three statistics rows belong to .10.
    EXPECT_EQ(count("statistics --host 192.168.0.10"), 2u);
    EXPECT_EQ(count("violations --host 192.168.0.10"), 0u);
}

TEST_P(CommandLineExportTest, CsvGuardsTextsFromTheNetwork) {
    // Only the 09:00 visit is at or before the end of that minute. The expected line shows the
    // byte-order mark, CRLF line ends, quotes around fields holding a comma or a quote with inner
    // quotes doubled, and an apostrophe before a leading =.
    const Outcome o = Export("--export visits --to 2026-03-05T09:00");
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out,
              "\xEF\xBB\xBFsourceIp,destinationIp,hostName,page,count,visitTime,beginTime\r\n"
              "192.168.0.10,93.184.216.34,\"'=HYPERLINK(\"\"http://x\"\")\",\"/a,b\",2,2026-03-05T09:00:00,"
              "2026-03-05T08:00:00\r\n");
    const Outcome all = Export("--export visits");
    // A leading + or - also gets an apostrophe; these fields hold no comma or quote, so they stay
    // unquoted.
    EXPECT_NE(all.out.find(",'+cmd,'-1,"), std::string::npos) << all.out;
    // The Hangul name is written unchanged, and the page's quotes are doubled inside a quoted
    // field.
    EXPECT_NE(all.out.find(",한글.kr,\"/\"\"q\"\"\","), std::string::npos) << all.out;
}

INSTANTIATE_TEST_SUITE_P(Stores, CommandLineExportTest, ::testing::ValuesIn(kBothBackends), BackendName);

// The file of an older version, without the IPv6 tables: exported as it is, not upgraded.
TEST(CommandLineExport, OlderFileIsReadAsItIsAndLeftUnchanged) {
    TempDir dir(true);
    {
        CRecordset_TrafficPath paths;
        // Opening a recordset is what makes the database file that the test then strips.
        paths.Open();
    }
    // The sqlite3 tool removes both IPv6 tables from the file, leaving a store without them.
    ASSERT_EQ(std::system("sqlite3 Ombrix_DB.mdb 'DROP TABLE TrafficPath6; DROP TABLE VisitSite6;'"), 0);
    // A byte snapshot, so any write by the export, such as adding the tables back, shows up as a
    // difference.
    const std::string before = ReadFile("Ombrix_DB.mdb");
    const int status = std::system((std::string(OMBRIX_PROGRAM) + " --export paths6 > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile("err.txt");
    // The missing table exports as its header alone and exits with 0.
    EXPECT_EQ(ReadFile("out.txt"), "\xEF\xBB\xBFsourceIp,destinationIp,hostIp,bytes (bytes),beginTime\r\n");
    EXPECT_EQ(ReadFile("Ombrix_DB.mdb"), before);
}

TEST(CommandLineExport, MissingFileIsAnErrorAndNotCreated) {
    TempDir dir(true);
    const int status = std::system((std::string(OMBRIX_PROGRAM) + " --export paths > out.txt 2> err.txt").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // Exit code 1 marks a store that cannot be read; the bad-argument cases below use 2.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(ReadFile("err.txt").find("Ombrix_DB.mdb"), std::string::npos) << ReadFile("err.txt");
    // The export must not create an empty database file where none was.
    EXPECT_FALSE(std::filesystem::exists("Ombrix_DB.mdb"));
}

TEST(CommandLineExport, ASiteThatDoesNotExistIsAnError) {
    OMBRIX_SKIP_WITHOUT_SERVER(Backend::Server);
    TempDir dir(true);
    const int status = std::system((std::string(OMBRIX_PROGRAM) + " --export paths --database '" + TestServer() +
                                    "' --site no_such_site > out.txt 2> err.txt")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The error names the table the site lacks.
    EXPECT_NE(ReadFile("err.txt").find("holds no table TrafficPath"), std::string::npos) << ReadFile("err.txt");
}

TEST(CommandLineExport, BadArgumentsGetTheUsageExitCode) {
    TempDir dir(true);
    const std::pair<const char*, const char*> cases[] = {
        {"--export hosts", "no table \"hosts\"; the tables are statistics, paths, paths6"},
        {"--export paths --from 2026-13-01", "--from: \"2026-13-01\" is not a date"},
        {"--export paths --to 2026-03-05T25:00", "--to: \"2026-03-05T25:00\" is not a date"},
        {"--export paths --to 5.3.2026", "is not a date"},
        {"--export paths --to '2026- 3-05'", "is not a date"},
        {"--export paths --from '2026-03-05 10:00'", "is not a date"},
        {"--export paths --from 2026-03-06 --to 2026-03-05", "--from is after --to."},
        {"--export paths --host example.com", "--host: \"example.com\" is not an IPv4 or IPv6 address."},
        {"--export paths --format xml", "--format needs csv or json."},
        {"--export paths --interface eth0", "--export reads the stored history only"},
        {"--from 2026-03-05", "need --export"},
    };
    for (const auto& [args, said] : cases) {
        const int status = std::system((std::string(OMBRIX_PROGRAM) + " " + args + " > out.txt 2> err.txt").c_str());
        ASSERT_TRUE(WIFEXITED(status)) << args;
        // Every bad argument gives exit code 2 and writes nothing to standard output.
        EXPECT_EQ(WEXITSTATUS(status), 2) << args;
        EXPECT_NE(ReadFile("err.txt").find(said), std::string::npos) << args << ": " << ReadFile("err.txt");
        EXPECT_EQ(ReadFile("out.txt"), "") << args;
    }
    // Refused arguments never reach the store, so no database file appears.
    EXPECT_FALSE(std::filesystem::exists("Ombrix_DB.mdb"));
}

}  // namespace
}  // namespace ombrix::testing
