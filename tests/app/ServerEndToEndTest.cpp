// The program on a PostgreSQL server end to end: a replay stores the same rows in a site
// as in a database file; two probes run at once on two sites of one server, a second one
// on the same site is refused; --copy-database moves a file's history into a site and
// back row for row.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "FrameBuilder.h"
#include "PcapFile.h"
#include "StoreBackend.h"
#include "TempDir.h"
#include "store/Connection.h"
#include "store/Schema.h"

namespace ombrix::testing {
namespace {

// Builds 281 frames (50 + 200 + 30 + 1): uploads from a monitored host, downloads to it, traffic
// between two local hosts, and one HTTP request whose Host header the replay test later looks for
// among the stored rows.
std::vector<Bytes> Traffic() {
    std::vector<Bytes> frames;
    for (int i = 0; i < 50; ++i) frames.push_back(frames::TcpOfLength("192.168.0.10", 40001, "8.8.4.4", 25, 300));
    for (int i = 0; i < 200; ++i) frames.push_back(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1400));
    for (int i = 0; i < 30; ++i) frames.push_back(frames::TcpOfLength("192.168.0.10", 40002, "192.168.0.20", 445, 1000));
    frames.push_back(frames::Tcp("192.168.0.20", 3000, "93.184.216.34", 80,
                                 frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example.com"})));
    return frames;
}

// exitCode stays -1 unless the program exited normally, because only WIFEXITED sets it; a run
// ended by a signal therefore never compares equal to 0 or 1.
struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

// Runs through the shell, so args are spliced in as written and callers wrap values with Quoted.
// Both output files are overwritten on each call, so every Outcome reflects only its own run.
Outcome RunProgram(const std::string& args) {
    Outcome o;
    // std::system returns a wait status rather than the exit code, which is why it is decoded with
    // WIFEXITED and WEXITSTATUS.
    const int status = std::system(("./ombrixview " + args + " > out.txt 2> err.txt").c_str());
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    std::stringstream out, err;
    out << std::ifstream("out.txt").rdbuf();
    err << std::ifstream("err.txt").rdbuf();
    o.out = out.str();
    o.err = err.str();
    return o;
}

// Single quotes keep a URI as one shell word; a value that itself contains a single quote would
// end the quoting early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Every row of every table, each value as text (numbers to the last bit). `exact`: in ID
// order with every column; otherwise the rows of two runs of one capture, which differ in
// time: without IDs, dates and speeds (of the wall clock's steps), sorted.
std::string Dump(const StoreLocation& location, const std::string& file, bool exact) {
    // Callers pass either an empty location with a file name, or a server and site with an empty
    // file name.
    auto conn = OpenConnection(location, file);
    std::string out;
    for (const TableLayout& t : AllTables()) {
        std::string select;
        // Produces a comma-separated list of quoted column names, so the select reads every column
        // in table order.
        for (const ColumnInfo& c : t.columns) select += (select.empty() ? "\"" : ",\"") + c.name + "\"";
        out += "[" + t.name + "]\n";
        std::vector<std::string> lines;
        conn->Query("SELECT " + select + " FROM \"" + t.name + "\" ORDER BY \"ID\"", {}, [&](const RowReader& row) {
            std::string line;
            for (size_t k = 0; k < t.columns.size(); ++k) {
                const int c = static_cast<int>(k);
                const FieldType type = t.columns[k].type;
                const std::string& name = t.columns[k].name;
                // Outside exact mode, column 0, every Date column and every column whose name
                // contains "Speed" are skipped, so that two runs of one capture give equal lines.
                if (!exact && (k == 0 || type == FieldType::Date || name.find("Speed") != std::string::npos)) continue;
                if (row.IsNull(c)) {
                    line += "NULL|";
                } else if (type == FieldType::Text) {
                    line += std::string(row.Text(c)) + "|";
                } else if (type == FieldType::Double || type == FieldType::Date) {
                    char text[40];
                    // %.17g prints enough digits to restore the double exactly, so any difference
                    // in the last bit shows in the comparison.
                    std::snprintf(text, sizeof text, "%.17g|", row.Double(c));
                    line += text;
                } else {
                    line += std::to_string(row.Int(c)) + "|";
                }
            }
            lines.push_back(line + "\n");
        });
        // Without the ID column the database order carries no meaning, so sorting makes the
        // comparison independent of which row got which ID.
        if (!exact) std::sort(lines.begin(), lines.end());
        for (const std::string& line : lines) out += line;
    }
    return out;
}

// Each test runs the copied program against a shared server. Every site it creates is recorded and
// dropped in TearDown, which also happens when an assertion fails midway.
class ServerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        OMBRIX_SKIP_WITHOUT_SERVER(Backend::Server);
        std::filesystem::copy_file(OMBRIX_PROGRAM, dir_.path() / "ombrixview");
        // The last argument, 1, overwrites any value the environment already holds.
        setenv("OMBRIX_REGISTRY_DIR", dir_.path().c_str(), 1);
        frames::WritePcap("t.pcap", Traffic());
    }
    void TearDown() override {
        unsetenv("OMBRIX_REGISTRY_DIR");
        for (const std::string& site : sites_) DropSite(site);
    }
    // Site names must come from here so that TearDown drops them; FreshSiteName gets the hint as a
    // prefix.
    std::string Site(const std::string& hint) {
        sites_.push_back(FreshSiteName(hint));
        return sites_.back();
    }

    TempDir dir_{true};
    std::vector<std::string> sites_;
    // With no --database option the replay writes to Ombrix_DB.mdb, which the first and third
    // tests read back.
    const std::string replay_ = "--headless --replay t.pcap --exit-at-end --range 192.168.0.1-192.168.0.254";
};

TEST_F(ServerEndToEndTest, AReplayStoresTheSameRowsInASiteAsInAFile) {
    const Outcome file = RunProgram(replay_);
    ASSERT_EQ(file.exitCode, 0) << file.err;
    const std::string site = Site("replay");
    const Outcome server = RunProgram(replay_ + " --database " + Quoted(TestServer()) + " --site " + site);
    ASSERT_EQ(server.exitCode, 0) << server.err;

    const std::string onFile = Dump({}, "Ombrix_DB.mdb", false);
    const std::string onSite = Dump({TestServer(), site}, "", false);
    // These checks stop the equality below from passing when both dumps are empty.
    EXPECT_NE(onFile.find("192.168.0.10|"), std::string::npos) << onFile;
    EXPECT_NE(onFile.find("www.example.com"), std::string::npos) << onFile;
    EXPECT_EQ(onSite, onFile);
}

// The probes use live, which has no --exit-at-end, so they keep running until they are killed. The
// shell backgrounds each one and writes its PID from $! to a file.
TEST_F(ServerEndToEndTest, TwoProbesOnTwoSitesAtOnceAndASecondOnOneSiteRefused) {
    const std::string one = Site("probe_one"), two = Site("probe_two");
    const std::string live = "--headless --replay t.pcap --range 192.168.0.1-192.168.0.254 --database " +
                             Quoted(TestServer()) + " --site ";
    std::system(("./ombrixview " + live + one + " > out1.txt 2> err1.txt & echo $! > pid1").c_str());
    std::system(("./ombrixview " + live + two + " > out2.txt 2> err2.txt & echo $! > pid2").c_str());
    const auto said = [](const std::string& file) {
        std::stringstream s;
        s << std::ifstream(file).rdbuf();
        return s.str();
    };
    // Polls every 100 ms, for up to 200 tries (20 s), until both logs report "Monitoring since".
    for (int i = 0; i < 200 && (said("err1.txt").find("Monitoring since") == std::string::npos ||
                                said("err2.txt").find("Monitoring since") == std::string::npos);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(said("err1.txt").find("Monitoring since"), std::string::npos) << said("err1.txt");
    ASSERT_NE(said("err2.txt").find("Monitoring since"), std::string::npos) << said("err2.txt");

    // A second probe on the first site: refused at once with the file lock's sentence.
    const Outcome second = RunProgram(replay_ + " --database " + Quoted(TestServer()) + " --site " + one);
    // Refusal must exit with code 1. The message must name the PID of the first probe, which is
    // read back from pid1.
    EXPECT_EQ(second.exitCode, 1);
    const pid_t first = std::atoi(said("pid1").c_str());
    EXPECT_NE(second.err.find("another copy of ombrixview (process " + std::to_string(first)), std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("is already using the site " + one + " on the PostgreSQL server"), std::string::npos)
        << second.err;

    // Both end cleanly and each site holds its own run.
    for (const char* pidFile : {"pid1", "pid2"}) {
        const pid_t pid = std::atoi(said(pidFile).c_str());
        // After SIGTERM, kill(pid, 0) succeeds for as long as the process exists, so the loop
        // waits up to 20 s for it to end.
        kill(pid, SIGTERM);
        for (int i = 0; i < 200 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_NE(kill(pid, 0), 0) << "probe " << pidFile << " did not end";
    }
    const std::string rowsOne = Dump({TestServer(), one}, "", false);
    EXPECT_NE(rowsOne.find("192.168.0.10|"), std::string::npos) << rowsOne;
    // Both probes replayed the same capture, so their sites must hold equal rows once IDs, dates
    // and speeds are dropped.
    EXPECT_EQ(Dump({TestServer(), two}, "", false), rowsOne);
}

TEST_F(ServerEndToEndTest, CopyDatabaseMovesAFileIntoASiteAndBackRowForRow) {
    ASSERT_EQ(RunProgram(replay_).exitCode, 0);
    const std::string site = Site("moved");
    const std::string uri = Quoted(TestServer());

    // --copy-database takes the source first and the destination second, and the site names the
    // server side. The report goes to standard output.
    Outcome copy = RunProgram("--copy-database Ombrix_DB.mdb " + uri + " --site " + site);
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_NE(copy.out.find("TrafficStatistic: 2 rows"), std::string::npos) << copy.out;
    // The exact dump keeps IDs and dates, so the copy must preserve them as well as the values.
    const std::string original = Dump({}, "Ombrix_DB.mdb", true);
    EXPECT_EQ(Dump({TestServer(), site}, "", true), original);

    // Into a site that holds rows: refused, nothing added.
    copy = RunProgram("--copy-database Ombrix_DB.mdb " + uri + " --site " + site);
    EXPECT_EQ(copy.exitCode, 1);
    EXPECT_NE(copy.err.find("already holds rows"), std::string::npos) << copy.err;
    // Unchanged rows show the refused copy added nothing.
    EXPECT_EQ(Dump({TestServer(), site}, "", true), original);

    // And back into a new file: the same rows, and a run goes on adding after them.
    copy = RunProgram("--copy-database " + uri + " back.mdb --site " + site);
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(Dump({}, "back.mdb", true), original);
    const Outcome more = RunProgram(replay_ + " --database " + uri + " --site " + site);
    ASSERT_EQ(more.exitCode, 0) << more.err;
    // A differing dump only shows that the new run stored rows in the copied site.
    EXPECT_NE(Dump({TestServer(), site}, "", true), original);

    // Bad ends are refused before anything is touched.
    for (const std::string& args : std::vector<std::string>{
             "--copy-database a.mdb b.mdb", "--copy-database " + uri + " " + uri, "--copy-database missing.mdb " + uri,
          "--copy-database Ombrix_DB.mdb 'postgresql://u:secret@/x' --site s",
          "--copy-database Ombrix_DB.mdb " + uri + " --site 'a;b'"}) {
        // Each case must fail: two files, the same URI at both ends, a missing source file, a URI
        // that carries a password, or a site name that contains a semicolon.
        const Outcome bad = RunProgram(args);
        EXPECT_NE(bad.exitCode, 0) << args;
        // In none of the cases may the password given in the URI appear in the error output.
        EXPECT_EQ(bad.err.find("secret"), std::string::npos) << bad.err;
    }
}

}  // namespace
}  // namespace ombrix::testing
