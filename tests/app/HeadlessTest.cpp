/*
 * Tests the headless mode: argument parsing, the note a step line gets while the store is away,
 * which environment variables a capturing process keeps, and checking and storing the address
 * range against the database. Full runs go through RunHeadless with a fake capture binding whose
 * replay is a list of prepared frame buffers. The fixture points the registry at a temporary
 * folder and resets the shared fake capture library and the global OperationOptions. It clears
 * MonitoringActive on teardown. Run tests build a QCoreApplication first, because timers scheduled
 * before RunHeadless fire while it runs.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "FakeVmPFEi.h"
#include "FaultyStore.h"
#include "FrameBuilder.h"
#include "TempDir.h"
#include "app/Headless.h"
#include "app/PrivilegedEnvironment.h"
#include "common/MonitoringActive.h"
#include "engine/StepComputation.h"
#include "store/DatabaseLock.h"
#include "store/Options.h"
#include "store/StoreBackend.h"
#include "store/Tables.h"

namespace ombrix::testing {
namespace {

// ParseArguments returns no value when it accepts the list and a message otherwise; a "--range"
// value is split at its dash into rangeBegin and rangeEnd.
TEST(HeadlessArguments, ParsesAndRefuses) {
    HeadlessOptions o;
    EXPECT_EQ(ParseArguments({"--headless", "--replay", "a.pcap", "--exit-at-end", "--range",
                              "192.168.0.1-192.168.0.255"},
                             o),
              std::nullopt);
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.exitAtEnd);
    EXPECT_EQ(o.replayFile, "a.pcap");
    EXPECT_EQ(o.rangeBegin, "192.168.0.1");
    EXPECT_EQ(o.rangeEnd, "192.168.0.255");
    // The refused lists are: flags missing their value, a range with no dash, --exit-at-end
    // without a replay, interface and replay together, an unknown flag, an export without a table
    // or with an unknown format, --from without an export, web flags without values, and
    // metrics-host counts that are zero, too large, negative or followed by other characters.
    const std::vector<std::vector<std::string>> bad = {
        {"--interface"}, {"--replay"}, {"--range", "192.168.0.1"}, {"--exit-at-end"},
        {"--interface", "eth0", "--replay", "x"}, {"--bogus"},
        {"--export"}, {"--export", "visits", "--format", "xml"}, {"--from", "2026-01-01"},
        {"--web"}, {"--web-password"}, {"--web-metrics-hosts", "0"}, {"--web-metrics-hosts", "70000"},
        {"--web-metrics-hosts", "-5"}, {"--web-metrics-hosts", "12x"}};
    for (const auto& args : bad) {
        HeadlessOptions b;
        // Each list gets fresh options, and its first word is printed so a failure names the list.
        EXPECT_NE(ParseArguments(args, b), std::nullopt) << args[0];
    }
}

TEST(HeadlessArguments, TakesTheExportAndWebOptions) {
    HeadlessOptions o;
    // ASSERT rather than EXPECT, since the field checks below mean nothing if parsing failed.
    ASSERT_EQ(ParseArguments({"--export", "violations", "--from", "2026-01-01", "--to",
                              "2026-01-31T12:00", "--host", "192.168.0.7", "--format", "json",
                              "--web", "[::1]:8080", "--web-users", "u", "--web-cert", "c",
                              "--web-key", "k", "--web-metrics-hosts", "4096"},
                             o),
              std::nullopt);
    EXPECT_EQ(o.exportTable, "violations");
    EXPECT_EQ(o.exportFrom, "2026-01-01");
    EXPECT_EQ(o.exportTo, "2026-01-31T12:00");
    EXPECT_EQ(o.exportHost, "192.168.0.7");
    EXPECT_EQ(o.exportFormat, "json");
    EXPECT_EQ(o.web, "[::1]:8080");
    EXPECT_EQ(o.webUsers, "u");
    EXPECT_EQ(o.webCert, "c");
    EXPECT_EQ(o.webKey, "k");
    // 4096 is accepted while 0 and 70000 are refused above, so the count is range-checked and not
    // merely parsed.
    EXPECT_EQ(o.webMetricsHosts, 4096u);
}

// What a process that holds the capture capability keeps of its caller's environment:
// what it needs to reach the display and the user's files, nothing that names code to load.
// While the store's server is away, every step line says since when, how many steps wait
// and what was dropped; nothing while it can be reached.
TEST(HeadlessStepLine, SaysWhatWaitsAndWhatWasDroppedWhileTheStoreIsAway) {
    // Only reachable, since, the waiting count and the three dropped counters feed StoreStateNote.
    HostListSink::StoreState away;
    away.reachable = false;
    away.since = DateTime::FromParts(2026, 3, 1, 9, 30, 0);
    away.waitingSteps = 7;
    // The expected prefix is built with the same list format the note uses, so the test does not
    // hang on how times are printed.
    const std::string start = ", store unreachable since " + away.since.Format(DateTime::kListFormat) + " (";
    // Each nonzero dropped counter adds its own clause, always in the order steps, visits,
    // violations; zero counters add nothing, while the waiting count always appears.
    const struct {
        uint64_t steps, visits, violations;
        std::string expected;
    } cases[] = {
        {0, 0, 0, start + "7 steps waiting in memory)"},
        {3, 0, 0, start + "7 steps waiting in memory, 3 oldest dropped)"},
        {0, 12, 0, start + "7 steps waiting in memory, 12 visit rows dropped)"},
        {0, 0, 5, start + "7 steps waiting in memory, 5 violation rows dropped)"},
        {1, 2, 3, start + "7 steps waiting in memory, 1 oldest dropped, 2 visit rows dropped, 3 violation rows dropped)"},
    };
    // All three counters are overwritten on every pass, so no case inherits another's values.
    for (const auto& c : cases) {
        away.droppedSteps = c.steps;
        away.droppedVisits = c.visits;
        away.droppedViolations = c.violations;
        EXPECT_EQ(StoreStateNote(away), c.expected);
    }
    // The counters still hold 1, 2 and 3 from the last case, so this shows reachability alone
    // decides that the note is empty.
    away.reachable = true;
    EXPECT_EQ(StoreStateNote(away), "") << "a reachable store adds nothing";
}

// KeptInPrivilegedProcess judges a name with its value: display, session bus, home, locale,
// registry folder and scale factor are kept. QT_QPA_PLATFORM is kept for plain platform names,
// including a semicolon list, but refused with options after a colon or with a path. Plugin,
// module, driver, preload and library path variables are refused whatever their value.
TEST(PrivilegedEnvironment, KeepsWhatItNeedsAndNothingThatLoadsCode) {
    const struct {
        const char* name;
        const char* value;
        bool kept;
    } cases[] = {
        {"DISPLAY", ":0", true},
        {"WAYLAND_DISPLAY", "wayland-0", true},
        {"XAUTHORITY", "/home/u/.Xauthority", true},
        {"XDG_RUNTIME_DIR", "/run/user/1000", true},
        {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus", true},
        {"HOME", "/home/u", true},
        {"XDG_DATA_HOME", "/home/u/.local/share", true},
        {"LANG", "ko_KR.UTF-8", true},
        {"LC_ALL", "C.UTF-8", true},
        {"OMBRIX_REGISTRY_DIR", "/home/u/reg", true},
        {"QT_SCALE_FACTOR", "1.5", true},
        {"QT_QPA_PLATFORM", "xcb", true},
        {"QT_QPA_PLATFORM", "wayland;xcb", true},
        {"QT_QPA_PLATFORM", "offscreen", true},
        {"QT_QPA_PLATFORM", "xcb:nonsense=1", false},
        {"QT_QPA_PLATFORM", "../../tmp/p/evil", false},
        {"QT_PLUGIN_PATH", "/tmp/p", false},
        {"QT_QPA_PLATFORM_PLUGIN_PATH", "/tmp/p", false},
        {"QT_QPA_GENERIC_PLUGINS", "evil", false},
        {"QT_QPA_PLATFORMTHEME", "gtk3", false},
        {"QT_STYLE_OVERRIDE", "evil", false},
        {"QT_IM_MODULE", "evil", false},
        {"QT_XCB_GL_INTEGRATION", "evil", false},
        {"QT_WAYLAND_SHELL_INTEGRATION", "evil", false},
        {"GTK_MODULES", "evil", false},
        {"GIO_EXTRA_MODULES", "/tmp/p", false},
        {"LIBGL_DRIVERS_PATH", "/tmp/p", false},
        {"__EGL_VENDOR_LIBRARY_DIRS", "/tmp/p", false},
        {"LD_PRELOAD", "/tmp/p/evil.so", false},
        {"LD_LIBRARY_PATH", "/tmp/p", false},
        {"GCONV_PATH", "/tmp/p", false},
    };
    // Name and value are printed together because the same name appears with different verdicts.
    for (const auto& c : cases) {
        EXPECT_EQ(KeptInPrivilegedProcess(c.name, c.value), c.kept) << c.name << "=" << c.value;
    }
}

// Each test gets its own temporary folder as registry, program and data location, so no run
// touches the user's real files.
class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() {
        // The third argument 1 overwrites any value already set in the environment.
        setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
        // The fake library is one shared instance; resetting it drops adapters, queued buffers and
        // failure flags left by an earlier test.
        FakeCaptureLibrary::Get().Reset();
        // OperationOptions is process-wide and PrepareOperationOptions fills it, so it is cleared
        // both here and in the destructor.
        OperationOptions = {};
        options.headless = true;
        options.programDirectory = dir.path().string();
        // The data directory is a subfolder of the temporary folder; the statistics snapshot is
        // expected in programDirectory itself.
        options.dataDirectory = (dir.path() / "data").string();
    }
    ~HeadlessTest() override {
        // A run that fails part-way could leave MonitoringActive set; clearing it keeps the next
        // test's check meaningful.
        MonitoringActive.store(false);
        OperationOptions = {};
        unsetenv("OMBRIX_REGISTRY_DIR");
    }
    TempDir dir{true};
    HeadlessOptions options;
    // out and err stand for the run's standard output and error streams.
    std::ostringstream out, err;
};

// The refused pair is checked before anything is written: the message goes to err and the option
// table stays empty.
TEST_F(HeadlessTest, RangeIsCheckedThenStoredAndDefaultsFillANewRow) {
    options.rangeBegin = "192.168.0.0";
    options.rangeEnd = "192.168.1.0";
    EXPECT_FALSE(PrepareOperationOptions(options, err));
    EXPECT_NE(err.str().find("유효한 값이 아닙니다."), std::string::npos) << err.str();
    {
        CRecordset_OptionOperation rs;
        rs.Open();
        EXPECT_EQ(rs.GetRecordCount(), 0);  // nothing stored
    }
    options.rangeEnd = "192.168.0.255";
    // A valid range on an empty table creates the row, fills the other columns with defaults and
    // says so on err.
    EXPECT_TRUE(PrepareOperationOptions(options, err));
    EXPECT_NE(err.str().find("stored the defaults"), std::string::npos) << err.str();
    EXPECT_EQ(OperationOptions.IpRange_begin, "192.168.0.0");
    EXPECT_EQ(OperationOptions.Internet_MaxDNStep, 6);
    // Both values show that defaults reach the global options and not only the stored row.
    EXPECT_EQ(OperationOptions.DB_DeleteParam, 131073);

    options.rangeBegin = "10.0.0.1";
    options.rangeEnd = "10.0.0.20";
    // A second valid range replaces the stored one instead of adding a row.
    EXPECT_TRUE(PrepareOperationOptions(options, err));
    EXPECT_EQ(OperationOptions.IpRange_end, "10.0.0.20");
    CRecordset_OptionOperation rs;
    rs.Open();
    // One MoveNext past the first row reaching EOF proves the table holds a single row.
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());  // still one row
}

TEST_F(HeadlessTest, ADamagedDatabaseEndsTheStartWithItsText) {
    // 2048 bytes of 'j' are not a SQLite file, so opening it fails and SQLite's own "not a
    // database" text reaches err.
    std::ofstream("Ombrix_DB.mdb") << std::string(2048, 'j');
    options.rangeBegin = "10.0.0.1";
    options.rangeEnd = "10.0.0.9";
    EXPECT_FALSE(PrepareOperationOptions(options, err));
    EXPECT_NE(err.str().find("not a database"), std::string::npos) << err.str();
}

// Ranges refused on the command line store nothing; "-" is as malformed as any other.
TEST_F(HeadlessTest, MalformedRangesAreRefusedAndStoreNothing) {
    // ParseArguments only splits at the dash and accepts each of these; the range rule is applied
    // later by PrepareOperationOptions.
    for (const char* range : {"-", "192.168.0.10-", "-192.168.0.10", "a-b", "192.168.0.0-192.168.1.0",
                              "192.168.0.10-192.168.0.9"}) {
        SCOPED_TRACE(range);
        HeadlessOptions o;
        ASSERT_EQ(ParseArguments({"--headless", "--range", range}, o), std::nullopt);
        std::ostringstream text;
        EXPECT_FALSE(PrepareOperationOptions(o, text));
        EXPECT_NE(text.str().find("유효한 값이 아닙니다."), std::string::npos) << text.str();
        // The database file persists across iterations, so a count of zero each time shows that no
        // refused range was ever stored.
        CRecordset_OptionOperation rs;
        rs.Open();
        EXPECT_EQ(rs.GetRecordCount(), 0);
    }
}

// A stored range is held to the same rule at every start: a damaged row is refused with
// the stored values instead of monitoring nothing, or the whole address space.
TEST_F(HeadlessTest, AStoredRangeThatBreaksTheRuleIsRefusedAtStart) {
    // The rows are written with raw SQL, passing around every command-line check, to show the rule
    // is applied again when stored values are read.
    struct Case {
        const char* what;
        const char* begin;  // SQL literals
        const char* end;
    } cases[] = {
        {"reversed", "'192.168.0.10'", "'192.168.0.9'"},
        {"garbage", "'x.y'", "'192.168.0.9'"},
        {"null", "NULL", "NULL"},
        {"whole address space", "'0.0.0.0'", "'255.255.255.255'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CRecordset_OptionOperation rs;
            rs.Open();  // creates the tables
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("Ombrix_DB.mdb", &db), SQLITE_OK);
        // Deleting first leaves exactly one row; the fixture gives no range, so
        // PrepareOperationOptions must use the stored one.
        const std::string sql = std::string("DELETE FROM Option_Operation; INSERT INTO Option_Operation "
                                            "(IpRange_begin, IpRange_end, AdapterIdx) VALUES (") +
                                c.begin + ", " + c.end + ", 0)";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        // The connection is closed before PrepareOperationOptions so the write is complete and the
        // file is free.
        sqlite3_close(db);
        std::ostringstream text;
        EXPECT_FALSE(PrepareOperationOptions(options, text));
        EXPECT_NE(text.str().find("유효한 값이 아닙니다."), std::string::npos) << text.str();
        const std::string shown = std::string(c.begin) == "NULL" ? "''" : c.begin;
        EXPECT_NE(text.str().find(shown), std::string::npos) << text.str();
    }
}

// A binding over the fake capture library: the "replay" is a list of prepared buffers.
class FakeBinding final : public CaptureBinding {
public:
    // Each inner vector is one buffer handed to the fake library in order.
    std::vector<std::vector<uint8_t>> buffers;
    uint64_t dropped = 0;
    // Lets a case claim a drop count; the analyzer itself is not consulted.
    uint64_t DroppedFrames(const CTrafficAnalyzer&) override { return dropped; }
    bool Prepare(const HeadlessOptions&, std::string& replayAdapter, Problem&) override {
        FakeCaptureLibrary::Get().adapters = {{"replay0", "pcap replay", "192.168.0.100", "255.255.255.0", ""}};
        for (auto& b : buffers) FakeCaptureLibrary::Get().Queue(b);
        replayAdapter = "replay0";
        return true;
    }
    // Drained means the queue is empty and the reader has come back for more at least once after
    // the last buffer, so every frame has been consumed. The library state is read under its own
    // mutex.
    bool ReplayDrained(const CTrafficAnalyzer&) override {
        auto& lib = FakeCaptureLibrary::Get();
        std::lock_guard lock(lib.mutex);
        return lib.queue.empty() && lib.readsAfterLastBuffer >= 1;
    }
};

// QCoreApplication keeps references to argc and argv, so they live at namespace scope and outlive
// every application object built below.
int argc = 1;
char arg0[] = "app_tests";
char* argv[] = {arg0, nullptr};

TEST_F(HeadlessTest, ReplayToTheEndWritesTheRunAndExits) {
    QCoreApplication app(argc, argv);
    FakeBinding binding;
    ReceiveBuffer buffer;
    for (int i = 0; i < 10; ++i) buffer.Add(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000));
    buffer.Add(frames::Tcp("192.168.0.10", 3000, "93.184.216.34", 80,
                           frames::HttpRequest("GET /a.html HTTP/1.1", {"Host: www.example.com"})));
    binding.buffers.push_back(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()));
    options.replayFile = "unused.pcap";
    // With exitAtEnd the run ends by itself once the binding reports the replay drained.
    options.exitAtEnd = true;
    options.rangeBegin = "192.168.0.1";
    options.rangeEnd = "192.168.0.254";

    // A finished replay exits with 0 and leaves monitoring switched off.
    EXPECT_EQ(RunHeadless(options, binding, out, err), 0) << err.str();
    EXPECT_FALSE(MonitoringActive.load());
    EXPECT_NE(out.str().find("192.168.0.10\t"), std::string::npos) << out.str();
    // The tab after the address and the column header show the step table is printed on stdout.
    EXPECT_NE(out.str().find("IP\t별칭\t인터넷 다운로드 트래픽(Kb)"), std::string::npos) << out.str();

    CRecordset_TrafficStatistic ts;
    ts.Open();
    ASSERT_EQ(ts.GetRecordCount(), 1);
    EXPECT_EQ(ts.m_IP, "192.168.0.10");
    EXPECT_DOUBLE_EQ(ts.m_Internet_AccDNBytes, 0.01);
    EXPECT_FALSE(ts.m_EndTime.IsNull());
    CRecordset_TrafficPath tp;
    tp.Open();
    tp.m_strFilter = "[SourceIP]='8.8.8.8'";
    tp.Requery();
    EXPECT_EQ(tp.m_AccBytes, 10000);
    CRecordset_VisitSite vs;
    vs.Open();
    EXPECT_EQ(vs.m_HostName, "www.example.com");
    // The snapshot file lands in programDirectory, the fixture's temporary folder.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Statistics.log"));
}

// A run that ends while its store is away says once what it lost, with one count: the
// steps (and the visit and violation rows) that waited, and nothing else about them.
TEST_F(HeadlessTest, AStopDuringAnOutageSaysItsLossOnceWithOneCount) {
    QCoreApplication app(argc, argv);
    // FaultyStore wraps the file backend, and SetDefaultStore makes the run write through it, so
    // the test can make it fail on demand.
    const auto faulty = std::make_shared<FaultyStore>(MakeFileBackend());
    SetDefaultStore(faulty);
    // The store goes away once the whole replay has been read: the last step, the last
    // visit step and the closing of the run meet it gone.
    class GoneAtTheEnd final : public CaptureBinding {
    public:
        explicit GoneAtTheEnd(FaultyStore& store) : store_(store) {}
        FakeBinding inner;
        bool Prepare(const HeadlessOptions& o, std::string& adapter, Problem& error) override {
            return inner.Prepare(o, adapter, error);
        }
        // The store is failed the first time the replay is seen drained, so everything stored
        // before that succeeds and only the final writes meet the failure.
        bool ReplayDrained(const CTrafficAnalyzer& analyzer) override {
            if (!inner.ReplayDrained(analyzer)) return false;
            store_.Fail();
            return true;
        }

    private:
        // A reference is enough because the shared pointer faulty lives until the end of the test.
        FaultyStore& store_;
    } binding(*faulty);
    ReceiveBuffer buffer;
    buffer.Add(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000));
    buffer.Add(frames::Tcp("192.168.0.10", 3000, "93.184.216.34", 80,
                           frames::HttpRequest("GET /a.html HTTP/1.1", {"Host: www.example.com"})));
    binding.inner.buffers.push_back(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()));
    options.replayFile = "unused.pcap";
    options.exitAtEnd = true;
    options.rangeBegin = "192.168.0.1";
    options.rangeEnd = "192.168.0.254";

    // Rows that could not be stored make the run exit with kExitRowsNotStored instead of 0.
    EXPECT_EQ(RunHeadless(options, binding, out, err), kExitRowsNotStored) << err.str();
    // The default store goes back to a plain file backend so later tests do not write through a
    // failed store.
    SetDefaultStore(MakeFileBackend());
    std::vector<std::string> told;
    std::istringstream lines(err.str());
    // Every stderr line mentioning a loss is gathered; exactly one is allowed.
    for (std::string line; std::getline(lines, line);) {
        if (line.find("lost") != std::string::npos || line.find("could not store") != std::string::npos) {
            told.push_back(line);
        }
    }
    ASSERT_EQ(told.size(), 1u) << err.str();
    // rfind with position 0 tests for a prefix: one step, with one visit row and no violation
    // rows, waited and was lost.
    EXPECT_EQ(told[0].rfind("1 step of this run could not store their rows (and 1 visit rows and 0 violation rows", 0), 0u)
        << told[0];
}

// One Ethernet address making each HTTP request from a new IPv6 source: the step line
// says how many of its visit rows were left out, and the store has the bound's worth.
TEST_F(HeadlessTest, TheStepLineTellsOfVisitsLeftOut) {
    QCoreApplication app(argc, argv);
    // Ethernet addresses written as 48-bit integers, one for the host and one for the router.
    constexpr uint64_t kHost = 0x0200'0000'000A, kRouter = 0x0200'0000'00FE;
    // The last 44 requests come after the per-host bound is reached.
    constexpr std::size_t kSources = kMaxVisitsPerHostAndStep + 44;
    const std::string request = frames::HttpRequest("GET / HTTP/1.1", {"Host: v6.example.com"});
    ReceiveBuffer buffer;
    buffer.Add(frames::EthernetBetween(kHost, kRouter, 0x0800,
                                       frames::Ipv4("192.168.0.10", "8.8.8.8", frames::kIcmp, Bytes(8, 0))));
    buffer.Add(frames::EthernetBetween(kRouter, kHost, 0x0800,
                                       frames::Ipv4("8.8.8.8", "192.168.0.10", frames::kIcmp, Bytes(8, 0))));
    // Sources 2001:db8::1 upward, one per request, so no two requests share a source address.
    for (std::size_t i = 0; i < kSources; ++i) {
        buffer.Add(frames::Ipv6Frame(kHost, kRouter,
                                     frames::Ipv6("2001:db8::" + std::to_string(i + 1), "2606:2800:220:1::1",
                                                  frames::kTcp, frames::TcpSegment(50000, 80, request))));
    }
    FakeBinding binding;
    binding.buffers.push_back(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()));
    options.replayFile = "unused.pcap";
    options.exitAtEnd = true;
    options.rangeBegin = "192.168.0.1";
    options.rangeEnd = "192.168.0.254";

    EXPECT_EQ(RunHeadless(options, binding, out, err), 0) << err.str();
    // With the bound at 256, kSources is 300: 256 visits are stored and the step line reports 44
    // left out.
    EXPECT_NE(out.str().find(", 44 visits left out (only 256 per host and visit step were stored"), std::string::npos)
        << out.str();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("Ombrix_DB.mdb", &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM VisitSite6", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    // VisitSite6 holds exactly the bound's worth of rows, 256.
    EXPECT_EQ(sqlite3_column_int64(count, 0), static_cast<sqlite3_int64>(kMaxVisitsPerHostAndStep));
    sqlite3_finalize(count);
    sqlite3_close(db);
}

// A stored row with a value beyond its column's 32 bits is passed over (and named on
// stderr); the run starts, runs and ends as usual.
TEST_F(HeadlessTest, ADamagedRowDoesNotStopTheStart) {
    QCoreApplication app(argc, argv);
    struct Case {
        const char* what;
        const char* sql;
        const char* column;
    };
    // 4294967306 and 4294967296 both exceed 4294967295, the largest unsigned 32-bit value.
    const Case cases[] = {
        {"alias address beyond 32 bits",
         "INSERT INTO Option_IPAlias (IP, Alias) VALUES (4294967306, 'bad')", "[IP]"},
        {"violation time beyond 32 bits",
         "INSERT INTO ViolationLog (IP, Type, Speed, Time, BeginTime, AlramTime) VALUES "
         "('192.168.0.9', 1, 5, 4294967296, 46000.5, 46000.5)",
         "[Time]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new database file, so the other case's damaged row is gone.
        std::filesystem::remove("Ombrix_DB.mdb");
        // The library is reset because the previous case's run consumed its queue.
        FakeCaptureLibrary::Get().Reset();
        {
            CRecordset_OptionOperation rs;
            rs.Open();  // creates the tables
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("Ombrix_DB.mdb", &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        FakeBinding binding;
        ReceiveBuffer buffer;
        buffer.Add(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000));
        binding.buffers.push_back(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()));
        options.replayFile = "unused.pcap";
        options.exitAtEnd = true;
        options.rangeBegin = "192.168.0.1";
        options.rangeEnd = "192.168.0.254";
        // The streams are emptied so one case's output cannot satisfy the next case's checks.
        out.str("");
        err.str("");
        ::testing::internal::CaptureStderr();
        const int code = RunHeadless(options, binding, out, err);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, 0) << err.str();
        EXPECT_NE(out.str().find("192.168.0.10\t"), std::string::npos) << out.str();
        EXPECT_NE(said.find(c.column), std::string::npos) << said;
    }
}

// The binding has no buffers and exitAtEnd is unset, so only the signal can end these runs.
TEST_F(HeadlessTest, SigtermStopsTheRunCleanly) {
    QCoreApplication app(argc, argv);
    FakeBinding binding;
    options.rangeBegin = "192.168.0.1";
    options.rangeEnd = "192.168.0.254";
    // SIGHUP (the terminal closed) stops it the same way.
    for (const int signal : {SIGTERM, SIGHUP}) {
        // Removing the snapshot first proves each signal's run wrote its own.
        std::filesystem::remove(dir.path() / "Statistics.log");
        err.str("");
        // The timer fires after 300 ms, while RunHeadless is running the event loop.
        QTimer::singleShot(300, [signal] { std::raise(signal); });
        EXPECT_EQ(RunHeadless(options, binding, out, err), 0) << signal << " " << err.str();
        EXPECT_NE(err.str().find("Stopping."), std::string::npos) << signal;
        EXPECT_FALSE(MonitoringActive.load());
        // A signal-ended run still says "Stopping.", switches monitoring off and saves the
        // snapshot, and exits with 0.
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "Statistics.log")) << signal;
    }
}

TEST_F(HeadlessTest, AnAdapterThatCannotBeOpenedEndsTheRunWithItsReason) {
    QCoreApplication app(argc, argv);
    FakeBinding binding;
    // failOpen makes opening the adapter fail; the run ends with 1 before monitoring starts.
    FakeCaptureLibrary::Get().failOpen = true;
    options.rangeBegin = "192.168.0.1";
    options.rangeEnd = "192.168.0.254";
    EXPECT_EQ(RunHeadless(options, binding, out, err), 1);
    EXPECT_NE(err.str().find("설정된 어뎁터를 open()할 수 없습니다."), std::string::npos) << err.str();
    // Both the library's reason and the run's own summary appear, and "Monitoring since" never
    // does.
    EXPECT_NE(err.str().find("Capture could not be started."), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("Monitoring since"), std::string::npos) << err.str();
    EXPECT_FALSE(MonitoringActive.load());
}

// How a run ends, and what it says: each case runs the program over the fake capture
// library in a folder of its own.
TEST_F(HeadlessTest, RunEndings) {
    // Each case prepares the binding, the options or the folder's files, then states the exit
    // code, the texts that must and must not appear, and the statistics row count.
    QCoreApplication app(argc, argv);
    struct Case {
        const char* what;
        std::function<void(FakeBinding&, HeadlessOptions&)> setUp;
        int exitCode;
        std::vector<std::string> said;      // on stdout or stderr
        std::vector<std::string> notSaid;
        int statisticRows;                  // -1: not checked
    };
    const auto traffic = [](FakeBinding& b) {
        ReceiveBuffer buffer;
        for (int i = 0; i < 5; ++i) buffer.Add(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000));
        b.buffers.push_back(std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size()));
    };
    const auto exitAtEnd = [](HeadlessOptions& o) {
        o.replayFile = "unused.pcap";
        o.exitAtEnd = true;
    };
    // The trigger aborts every insert into the named table with the given text; the SQLite return
    // codes are not checked here.
    const auto failingInserts = [](const char* table) {
        {
            CRecordset_OptionOperation rs;
            rs.Open();  // creates the tables
        }
        sqlite3* db = nullptr;
        sqlite3_open("Ombrix_DB.mdb", &db);
        const std::string sql = std::string("CREATE TRIGGER refuse BEFORE INSERT ON ") + table +
                                " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    };
    // The lock is held outside the table so a setUp lambda can keep it for the whole run; it is
    // released after each case.
    std::unique_ptr<DatabaseLock> held;
    // The first case expects one statistics row although the signal comes before the first step,
    // so stopping still stores the host's totals.
    const Case cases[] = {
        {"stopped by a signal before the first step",
         [&](FakeBinding& b, HeadlessOptions&) {
             traffic(b);
             QTimer::singleShot(500, [] { std::raise(SIGTERM); });
         },
         kExitOk, {"Stopping.", "Monitoring since", "192.168.0.10\t"}, {}, 1},
        {"rows refused by the database",
         [&](FakeBinding& b, HeadlessOptions& o) {
             traffic(b);
             exitAtEnd(o);
             failingInserts("TrafficStatistic");
         },
         kExitRowsNotStored, {"refused by the test", "1 step of this run could not store"}, {}, 0},
        {"frames dropped",
         [&](FakeBinding& b, HeadlessOptions& o) {
             traffic(b);
             exitAtEnd(o);
             b.dropped = 29697;
         },
         kExitOk, {", 29697 frames dropped"}, {}, 1},
        {"nothing dropped",
         [&](FakeBinding& b, HeadlessOptions& o) {
             traffic(b);
             exitAtEnd(o);
         },
         kExitOk, {"192.168.0.10\t"}, {"dropped", "could not store"}, 1},
        {"snapshot blocked by a pipe in the place of its new file",
         [&](FakeBinding& b, HeadlessOptions& o) {
             traffic(b);
             exitAtEnd(o);
             // A FIFO takes the place of the snapshot's temporary file, so the snapshot cannot be
             // saved and the run reports the file by name.
             mkfifo("Statistics.log.tmp", 0600);
         },
         kExitSnapshotNotSaved, {"statistics snapshot could not be saved", "Statistics.log.tmp", "totals of this run are lost"},
         {}, 1},
        {"a damaged database",
         [&](FakeBinding&, HeadlessOptions&) { std::ofstream("Ombrix_DB.mdb") << std::string(2048, 'j'); },
         kExitFailed, {"The database in /", "cannot be used: ", "not a database"}, {"Monitoring since"}, -1},
        {"database in use by another run",
         [&](FakeBinding&, HeadlessOptions&) {
             std::string error;
             // This process takes the lock itself, so the refusal names this process's own id.
             held = DatabaseLock::Acquire(error);
         },
         kExitFailed, {"is already using the database in", "process " + std::to_string(getpid())},
         {"Monitoring since"}, -1},
    };
    // Each case gets a fresh folder, a copy of the fixture options, a reset library and empty
    // OperationOptions, so no case sees another's database or files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder(true);
        HeadlessOptions o = options;
        o.programDirectory = folder.path().string();
        o.rangeBegin = "192.168.0.1";
        o.rangeEnd = "192.168.0.254";
        FakeCaptureLibrary::Get().Reset();
        OperationOptions = {};
        FakeBinding binding;
        c.setUp(binding, o);
        QTimer guard;  // a run that does not end by itself is stopped, and fails its case
        guard.setSingleShot(true);
        // If the run has not ended after 30 s, the guard raises SIGTERM; the exit code or texts
        // then fail the case.
        QObject::connect(&guard, &QTimer::timeout, [] { std::raise(SIGTERM); });
        guard.start(30000);
        std::ostringstream said;
        std::ostringstream saidErr;
        EXPECT_EQ(RunHeadless(o, binding, said, saidErr), c.exitCode) << saidErr.str();
        // The lock is dropped before the checks, so later cases can take the database.
        held.reset();
        const std::string all = said.str() + saidErr.str();
        for (const std::string& text : c.said) EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
        for (const std::string& text : c.notSaid) EXPECT_EQ(all.find(text), std::string::npos) << text << "\n" << all;
        EXPECT_FALSE(MonitoringActive.load());
        // Rows are counted by walking the recordset, which reads the database in the case's
        // folder.
        if (c.statisticRows >= 0) {
            CRecordset_TrafficStatistic ts;
            ts.Open();
            int rows = 0;
            for (; !ts.IsEOF(); ts.MoveNext()) ++rows;
            EXPECT_EQ(rows, c.statisticRows);
        }
    }
}

}  // namespace
}  // namespace ombrix::testing
