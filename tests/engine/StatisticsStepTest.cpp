#include <sqlite3.h>

#include "EngineFixture.h"
#include "StoreBackend.h"
#include "common/Registry.h"
#include "engine/StepComputation.h"
#include "store/Connection.h"

#include <filesystem>
#include <optional>
#include <set>

namespace ombrix::testing {
namespace {

using frames::TcpOfLength;
using frames::Udp;

const Bytes kDownload1000 = TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000);

std::vector<std::string> RowOf(const FakeHostList& list, const std::string& address) {
    for (const auto& r : list.rows) {
        if (r[0] == address) return r;
    }
    return {};
}

TEST_F(EngineTest, InternetDownloadAtFullBandwidthFillsListAndRows) {
    Start();
    Step();  // the first step measures from tick 0; this one only sets the previous tick
    Feed(Repeat(kDownload1000, 384));  // 384000 bytes in 3 s at 128000 bytes per second
    Step();

    std::vector<int> widths;
    for (const auto& c : hostList.columns) widths.push_back(c.width);
    EXPECT_EQ(widths, (std::vector<int>{118, 83, 111, 111, 97, 97, 97, 97, 97}));
    ASSERT_EQ(hostList.rows.size(), 1u);
    EXPECT_EQ(hostList.rows[0],
              (std::vector<std::string>{"192.168.0.10", "", "128.00 KByte/s", "0.0 KByte/s", "100 %",
                                        "0 %", "0.4 MByte", "0.0 MByte", "0.6400 MByte"}));
    EXPECT_EQ(hostList.usage, 100);
    EXPECT_EQ(hostList.usageText, "100 %");
    EXPECT_EQ(hostList.styleSet, 1);

    const DateTime runStart = Engine().RunStart();
    CRecordset_TrafficStatistic ts;
    ts.Open();
    ASSERT_EQ(ts.GetRecordCount(), 1);
    EXPECT_EQ(ts.m_IP, "192.168.0.10");
    EXPECT_DOUBLE_EQ(ts.m_Internet_CurDNSpeed, 128.0);
    EXPECT_DOUBLE_EQ(ts.m_Internet_AccDNBytes, 0.384);
    EXPECT_DOUBLE_EQ(ts.m_Internet_AveDNBytes, 0.384);
    EXPECT_DOUBLE_EQ(ts.m_Internet_MaxDNSpeed, 128.0);
    EXPECT_EQ(ts.m_BeginTime, runStart);
    EXPECT_EQ(ts.m_StepTime, runStart);
    EXPECT_EQ(ts.m_EndTime, clock.NowDateTime());
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>("[UsingPercent] = 0 or [Field0] = 0"), 0);  // left empty

    CRecordset_TrafficPath tp;
    tp.Open();
    ASSERT_EQ(tp.GetRecordCount(), 1);
    EXPECT_EQ(tp.m_SourceIP, "8.8.8.8");
    EXPECT_EQ(tp.m_DestinationIP, "192.168.0.10");
    EXPECT_EQ(tp.m_AccBytes, 384000);
    EXPECT_EQ(tp.m_BeginTime, runStart);

    // The next step adds to the same path row and rewrites the same statistics row.
    Feed({kDownload1000});
    Step();
    tp.Requery();
    EXPECT_EQ(tp.m_AccBytes, 385000);
    tp.MoveNext();
    EXPECT_TRUE(tp.IsEOF());
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 1);
    EXPECT_EQ(Count<CRecordset_PortStatistic>(), 0);
    EXPECT_TRUE(StoreErrors().empty());

    // Every step was timed, each right before its StepFinished; the engine keeps the last.
    ASSERT_EQ(hostList.stepTimes.size(), 3u);
    for (size_t i = 0; i < hostList.stepTimes.size(); ++i) {
        EXPECT_GT(hostList.stepTimes[i].first, 0.0);
        EXPECT_EQ(hostList.stepTimes[i].second, static_cast<int>(i));
    }
    EXPECT_EQ(Engine().LastStepSeconds(), hostList.stepTimes.back().first);
}

TEST_F(EngineTest, LocalColumnsAndUdpCountsInUsageButNotInSpeed) {
    OperationOptions.bLocalMonitor = 1;
    Start();
    Step();
    std::vector<Bytes> frames = Repeat(TcpOfLength("192.168.0.10", 5000, "192.168.0.20", 80, 1000), 30);
    const auto udp = Repeat(Udp("8.8.8.8", 53, "192.168.0.10", 5000, 972), 30);  // 1000 bytes each
    frames.insert(frames.end(), udp.begin(), udp.end());
    Feed(frames);
    Step();

    EXPECT_EQ(hostList.columns.size(), 16u);
    EXPECT_EQ(hostList.columns[2].width, 80);
    EXPECT_EQ(hostList.columns[6].color, 0x1119A6u);
    const auto sender = RowOf(hostList, "192.168.0.10");
    const auto receiver = RowOf(hostList, "192.168.0.20");
    ASSERT_EQ(sender.size(), 16u);
    ASSERT_EQ(receiver.size(), 16u);
    // ip, alias, local dn/up, internet dn/up, local usage dn/up, internet usage dn/up,
    // local volumes, internet volumes, local average, internet average
    EXPECT_EQ(receiver[2], "10.0 KByte/s");
    EXPECT_EQ(sender[3], "10.0 KByte/s");
    EXPECT_EQ(sender[4], "0.00 KByte/s");  // UDP download is not part of the speed
    EXPECT_EQ(sender[8], "7 %");           // ... but of the usage: 30000*100/128000/3
    EXPECT_EQ(sender[11], "0.0 MByte");
    EXPECT_EQ(sender[13], "0.0 MByte");
    EXPECT_EQ(sender[14], "0.0500 MByte");  // 30000 / 6 s * 0.00001
    CRecordset_TrafficStatistic ts;
    ts.Open();
    ts.m_strFilter = "[IP]='192.168.0.20'";
    ts.Requery();
    EXPECT_DOUBLE_EQ(ts.m_Local_CurDNSpeed, 10.0);
    EXPECT_DOUBLE_EQ(ts.m_Local_AccDNBytes, 0.03);
    EXPECT_DOUBLE_EQ(ts.m_Local_MaxDNSpeed, 10.0);
}

// Every cell of a full row in column order: integer division before the factor for the
// upload speeds and the averages, floating division for the internet download speed, and
// the usage bar summing the hosts' internet download usage past 100.
TEST_F(EngineTest, FullLocalRowAndUsageSumAboveOneHundred) {
    OperationOptions.bLocalMonitor = 1;
    OperationOptions.Local_MaxDNStep = OperationOptions.Local_MaxUPStep = 4;  // 128000 bytes per second
    OperationOptions.Internet_MaxUPStep = 4;
    Start();
    Step();
    std::vector<Bytes> frames = Repeat(TcpOfLength("192.168.0.10", 5000, "192.168.0.20", 80, 1000), 30);
    const auto down = Repeat(kDownload1000, 384);
    const auto up = Repeat(Udp("192.168.0.10", 5000, "8.8.8.8", 53, 972), 10);  // 1000 bytes each
    frames.insert(frames.end(), down.begin(), down.end());
    frames.insert(frames.end(), up.begin(), up.end());
    Feed(frames);
    Feed(Repeat(TcpOfLength("8.8.8.8", 80, "192.168.0.11", 40000, 1000), 384));
    Step();  // t = 3 s, R = 6 s

    EXPECT_EQ(RowOf(hostList, "192.168.0.10"),
              (std::vector<std::string>{"192.168.0.10", "", "0.0 KByte/s", "10.0 KByte/s", "128.00 KByte/s",
                                        "3.3 KByte/s", "0 %", "7 %", "100 %", "2 %", "0.0 MByte", "0.0 MByte",
                                        "0.4 MByte", "0.0 MByte", "0.0500 MByte", "0.6567 MByte"}));
    EXPECT_EQ(hostList.usage, 200);
    EXPECT_EQ(hostList.usageText, "200 %");
    CRecordset_TrafficStatistic ts;
    ts.Open();
    ts.m_strFilter = "[IP]='192.168.0.10'";
    ts.Requery();
    EXPECT_DOUBLE_EQ(ts.m_Internet_CurUPSpeed, 3.333);  // 10000 / 3 = 3333 bytes, then x 0.001
    EXPECT_DOUBLE_EQ(ts.m_Internet_MaxUPSpeed, 3.0);    // the maximum is truncated
    EXPECT_DOUBLE_EQ(ts.m_Local_CurUPSpeed, 10.0);
    EXPECT_DOUBLE_EQ(ts.m_Local_AveUPBytes, 0.03);
    EXPECT_DOUBLE_EQ(ts.m_Internet_AveUPBytes, 0.01);
}

TEST_F(EngineTest, AStepListenerHearsWhatTheWindowHearsAfterIt) {
    FakeHostList listener;
    Engine().SetStepListener(&listener);
    Start();
    Feed(Repeat(kDownload1000, 384));
    Step();
    Feed({kDownload1000});
    Step();
    EXPECT_EQ(listener.steps, 2);
    EXPECT_EQ(listener.rows, hostList.rows);
    EXPECT_EQ(listener.columns.size(), hostList.columns.size());
    EXPECT_EQ(listener.usageText, hostList.usageText);
    EXPECT_EQ(listener.startTime, hostList.startTime);
    EXPECT_EQ(listener.stepTimes, hostList.stepTimes);

    Engine().SetStepListener(nullptr);  // unset: only the window hears the next step
    Step();
    EXPECT_EQ(listener.steps, 2);
    EXPECT_EQ(hostList.steps, 3);
}

TEST_F(EngineTest, FirstStepOfTheWindowMeasuresFromTickZero) {
    Start();
    Feed(Repeat(kDownload1000, 384));
    Step();  // t = (1,003,000 ms - 0) * 0.001 = 1003 s
    ASSERT_EQ(hostList.rows.size(), 1u);
    EXPECT_EQ(hostList.rows[0][2], "0.38 KByte/s");
}

// Runs are told apart by the second they began: runs started within one second (scripted
// replays) take the following free seconds instead of merging into one run.
TEST_F(EngineTest, RunsStartedInOneSecondNeverShareARun) {
    const LocalTime second{2026, 3, 5, 9, 0, 0, 4};
    std::vector<DateTime> starts;
    for (int run = 0; run < 3; ++run) {
        clock.SetLocal(second);
        Start();
        starts.push_back(Engine().RunStart());
        Feed({kDownload1000});
        Step();
        Engine().StopMonitoring();
    }
    const DateTime first = DateTime::FromLocal(second);
    for (int run = 0; run < 3; ++run) EXPECT_EQ(starts[run], first.AddSeconds(run)) << "run " << run;
    for (const DateTime start : starts) {
        CRecordset_TrafficStatistic ts;
        ts.m_strFilter = "[BeginTime]=" + FilterDate(start);
        ts.Open();
        int rows = 0;
        for (; !ts.IsEOF(); ts.MoveNext()) ++rows;
        EXPECT_EQ(rows, 1) << "the rows of the run that began " << start.Format(DateTime::kListFormat);
    }
}

TEST_F(EngineTest, HourBucketsAndStopClosesTheRunsFirstRow) {
    clock.SetLocal({2026, 3, 5, 9, 59, 50, 4});
    Start();
    const DateTime runStart = Engine().RunStart();
    Step();
    Feed({kDownload1000});
    Step();  // 9:59:56
    Feed({kDownload1000});
    Step();  // 9:59:59: same hour, same row
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 1);
    Feed({kDownload1000});
    Step();  // 10:00:02: a new hour bucket
    EXPECT_EQ(Engine().StepTime(), clock.NowDateTime());
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 2);
    const DateTime lastStep = clock.NowDateTime();

    clock.AdvanceSeconds(60);
    Engine().StopMonitoring();
    EXPECT_FALSE(MonitoringActive.load());
    CRecordset_TrafficStatistic ts;
    ts.Open();
    EXPECT_EQ(ts.m_StepTime, runStart);
    EXPECT_EQ(ts.m_EndTime, clock.NowDateTime());  // the first row of the run
    ts.MoveNext();
    EXPECT_EQ(ts.m_EndTime, lastStep);  // not the others
    // The snapshot of the run was written at the stop.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Statistics.log") ||
                std::filesystem::exists(dir.path() / "data" / "Statistics.log"));
}

TEST_F(EngineTest, TimersArmAndStopAsTheOptionsSay) {
    OperationOptions.bExterPolicy = 1;
    OperationOptions.DB_DeleteType = 17;
    Start();
    EXPECT_EQ(timers.armed, (std::map<int, int>{{0, 3000}, {1, 1000}, {2, 10000}, {4, 5000}, {5, 1000}}));
    ASSERT_EQ(notice.shown.size(), 1u);
    EXPECT_EQ(notice.shown[0], (std::pair<std::string, int>{"모니터링을 시작합니다.", 1500}));
    EXPECT_EQ(hostList.startTime, "2026-03-05 AM 09:00:00");

    clock.AdvanceSeconds(1);
    Engine().OnTimer(CMonitorEngine::kClockTimer);
    EXPECT_EQ(hostList.clockText, "2026-03-05 AM 09:00:01");
    Engine().OnTimer(CMonitorEngine::kVisitTimer);
    EXPECT_EQ(timers.armed[4], 2000);
    Engine().OnTimer(CMonitorEngine::kMaintenanceTimer);
    EXPECT_EQ(timers.posted, 1);
    EXPECT_EQ(timers.armed[5], 300000);
    timers.armed.erase(5);
    Engine().OnDbMaintenance();
    EXPECT_EQ(timers.armed[5], 300000);

    OperationOptions.bExterPolicy = 0;  // judged at the stop: timer 2 is left armed
    Engine().StopMonitoring();
    EXPECT_EQ(timers.armed, (std::map<int, int>{{2, 10000}, {4, 2000}}));
    EXPECT_EQ(alert.hides, 1);
    const int steps = hostList.steps;
    Engine().OnTimer(CMonitorEngine::kStepTimer);  // nothing while not monitoring
    EXPECT_EQ(hostList.steps, steps);
}

TEST_F(EngineTest, VisitRowsFromRecordedRequests) {
    {
        CRecordset_OptionIPAlias al;
        al.Open();
        al.AddNew();
        al.m_IP = static_cast<int32_t>(0xC0A8000Au);
        al.m_Alias = "desk";
        al.Update();
    }
    Start();
    const std::string longHost(300, 'h');
    Feed({frames::Tcp("192.168.0.10", 3000, "93.184.216.34", 80,
                      frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example.com"})),
          frames::Tcp("192.168.0.11", 3000, "93.184.216.35", 80,
                      frames::HttpRequest("GET / HTTP/1.1", {("Host: " + longHost).c_str()}))});
    clock.AdvanceSeconds(5);
    Engine().OnTimer(CMonitorEngine::kVisitTimer);
    CRecordset_VisitSite vs;
    vs.Open();
    ASSERT_EQ(vs.GetRecordCount(), 1);
    EXPECT_EQ(vs.m_SourceIP, "192.168.0.10");
    EXPECT_EQ(vs.m_DestinationIP, "93.184.216.34");
    EXPECT_EQ(vs.m_HostName, "www.example.com");
    EXPECT_EQ(vs.m_SubAddress, "/index.html");
    EXPECT_EQ(vs.m_AccCount, 1);
    EXPECT_EQ(vs.m_VisitTime, clock.NowDateTime());
    EXPECT_EQ(vs.m_BeginTime, Engine().RunStart());
    vs.MoveNext();
    ASSERT_FALSE(vs.IsEOF());
    EXPECT_EQ(vs.m_HostName, std::string(254, 'h'));

    Step();
    EXPECT_EQ(RowOf(hostList, "192.168.0.10")[1], "desk");
    EXPECT_EQ(RowOf(hostList, "192.168.0.11")[1], "");
    EXPECT_EQ(Engine().Aliases().at(0xC0A8000Bu), "");
}

TEST_F(EngineTest, StoreErrorInAStepIsShownOnceAndTheRestIsAbandoned) {
    Start();
    Step();
    Feed({kDownload1000});
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("Ombrix_DB.mdb", &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE TrafficStatistic RENAME TO Gone", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    Step();
    ASSERT_EQ(StoreErrors().size(), 1u);
    EXPECT_NE(StoreErrors()[0].find("TrafficStatistic"), std::string::npos) << StoreErrors()[0];
    // The path rows come after the hosts. Counted on the file itself: a new table object
    // refuses a file that lacks one of its tables.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("Ombrix_DB.mdb", &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM TrafficPath", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(st, 0), 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_TRUE(MonitoringActive.load());
}


TEST_F(EngineTest, QuietStepAfterTrafficShowsZeroSpeedsAndKeepsTheMaxima) {
    Start();
    Step();
    Feed(Repeat(kDownload1000, 384));
    Step();
    ASSERT_EQ(RowOf(hostList, "192.168.0.10")[2], "128.00 KByte/s");
    // No datagram arrives before the next step (a quiet night, the end of a replay).
    Step();
    const auto row = RowOf(hostList, "192.168.0.10");
    EXPECT_EQ(row[2], "0.00 KByte/s");
    EXPECT_EQ(row[4], "0 %");
    EXPECT_EQ(row[6], "0.4 MByte");  // the volume stays
    EXPECT_EQ(hostList.usage, 0);
    CRecordset_TrafficStatistic ts;
    ts.Open();
    EXPECT_DOUBLE_EQ(ts.m_Internet_CurDNSpeed, 0.0);
    EXPECT_DOUBLE_EQ(ts.m_Internet_MaxDNSpeed, 128.0);

    // Bytes that arrive after a step are counted in the next one, not lost to a reset.
    Feed(Repeat(kDownload1000, 3));
    Step();
    EXPECT_EQ(RowOf(hostList, "192.168.0.10")[2], "1.00 KByte/s");
}

TEST_F(EngineTest, FailedFirstWriteOfAHostKeepsTheListInStep) {
    Start();
    Step();
    Feed({kDownload1000, TcpOfLength("8.8.8.8", 80, "192.168.0.27", 40000, 2000)});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("Ombrix_DB.mdb", &db), SQLITE_OK);
    // The step meets .27 first (same bucket, added later); .10's new row cannot be written.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON TrafficStatistic WHEN "
                               "NEW.IP = '192.168.0.10' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr), SQLITE_OK);
    Step();
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    Feed({kDownload1000});
    Step();
    EXPECT_EQ(StoreErrors().size(), 1u);
    // Every row the engine keeps is the row the window shows, cell for cell.
    EXPECT_EQ(hostList.rows, Engine().HostList().Rows());
    ASSERT_EQ(hostList.rows.size(), 2u);
    EXPECT_EQ(RowOf(hostList, "192.168.0.10")[0], "192.168.0.10");
    EXPECT_EQ(RowOf(hostList, "192.168.0.27")[0], "192.168.0.27");
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 2);
}

TEST_F(EngineTest, ZeroValuesAreStoredAndUnwrittenColumnsStayEmpty) {
    OperationOptions.bLocalMonitor = 0;
    Start();
    Step();
    Feed({TcpOfLength("192.168.0.10", 40000, "8.8.8.8", 80, 1000)});  // upload only
    Step();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("Ombrix_DB.mdb", &db), SQLITE_OK);
    auto count = [&](const std::string& where) {
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM TrafficStatistic WHERE " + where).c_str(),
                                     -1, &st, nullptr), SQLITE_OK);
        sqlite3_step(st);
        const int n = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
        return n;
    };
    // Written zeros read as zeros in SQL.
    EXPECT_EQ(count("Internet_CurDNSpeed = 0 AND Internet_AccDNBytes = 0 AND "
                    "Internet_MaxDNSpeed = 0 AND Local_MaxDNSpeed = 0"), 1);
    // Columns the step never writes (and the local ones, without local monitoring) stay empty.
    EXPECT_EQ(count("UsingPercent IS NULL AND Internet_LimitDNSpeed IS NULL AND Field0 IS NULL "
                    "AND Local_CurDNSpeed IS NULL AND Local_AccDNBytes IS NULL"), 1);
    sqlite3_close(db);
}

TEST_F(EngineTest, Ipv6SwitchIsReadAtStart) {
    // The same tagged download: counted with the switch missing (on), not with "ipv6" 0.
    const Bytes tagged = frames::Tagged(kDownload1000, {0x8100});
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        engine.reset();
        if (!on) {
            ASSERT_TRUE(Registry::WriteDword(RegistryRoot::CurrentUser, settings::kUserKey, "ipv6", 0));
        }
        Start();
        EXPECT_EQ(Engine().Analyzer().Links() != nullptr, on);
        Feed({tagged, kDownload1000});
        HostTable hosts;
        Engine().Analyzer().CopyHostTable(hosts);
        ASSERT_NE(hosts.Find(frames::Addr("192.168.0.10")), nullptr);
        EXPECT_EQ(hosts.Find(frames::Addr("192.168.0.10"))->InternetTcp.TotalDown, on ? 2000u : 1000u);
        Engine().StopMonitoring();
    }
}

TEST_F(EngineTest, Ipv6PathsAndVisitsBecomeRowsOfTheirOwnTables) {
    constexpr uint64_t kHost = 0x0200'0000'000A, kRouter = 0x0200'0000'00FE;
    const std::string request = frames::HttpRequest("GET /v6.html HTTP/1.1", {"Host: v6.example.com"});
    const Bytes learnHost = frames::EthernetBetween(
        kHost, kRouter, 0x0800, frames::Ipv4("192.168.0.10", "8.8.8.8", frames::kIcmp, Bytes(8, 0)));
    const Bytes learnRouter = frames::EthernetBetween(
        kRouter, kHost, 0x0800, frames::Ipv4("8.8.8.8", "192.168.0.10", frames::kIcmp, Bytes(8, 0)));
    const Bytes up = frames::Ipv6Frame(
        kHost, kRouter,
        frames::Ipv6("2001:db8::a", "2606:2800:220:1::1", frames::kTcp, frames::TcpSegment(50000, 80, request)));
    const Bytes down = frames::Ipv6Frame(
        kRouter, kHost,
        frames::Ipv6("2606:2800:220:1::1", "2001:db8::a", frames::kTcp, frames::TcpSegment(80, 50000, "ok")));
    Start();
    Step();
    Feed({learnHost, learnRouter, up, up, down});
    Step();
    clock.AdvanceSeconds(5);
    Engine().OnTimer(CMonitorEngine::kVisitTimer);

    EXPECT_EQ(Count<CRecordset_TrafficPath>(), 0);  // ICMP made no IPv4 path
    CRecordset_TrafficPath6 tp;
    tp.m_strSort = "[SourceIP]";
    tp.Open();
    EXPECT_EQ(Count<CRecordset_TrafficPath6>(), 2);
    ASSERT_FALSE(tp.IsEOF());
    EXPECT_EQ(tp.m_SourceIP, "2001:db8::a");
    EXPECT_EQ(tp.m_DestinationIP, "2606:2800:220:1::1");
    EXPECT_EQ(tp.m_AccBytes, static_cast<int64_t>(2 * (up.size() - 14)));
    EXPECT_EQ(tp.m_HostIP, "192.168.0.10");
    EXPECT_EQ(tp.m_BeginTime, Engine().RunStart());
    tp.MoveNext();
    ASSERT_FALSE(tp.IsEOF());
    EXPECT_EQ(tp.m_SourceIP, "2606:2800:220:1::1");
    EXPECT_EQ(tp.m_HostIP, "192.168.0.10");

    CRecordset_VisitSite6 vs;
    vs.Open();
    EXPECT_EQ(Count<CRecordset_VisitSite6>(), 1);
    ASSERT_FALSE(vs.IsEOF());
    EXPECT_EQ(vs.m_SourceIP, "2001:db8::a");
    EXPECT_EQ(vs.m_HostName, "v6.example.com");
    EXPECT_EQ(vs.m_SubAddress, "/v6.html");
    EXPECT_EQ(vs.m_AccCount, 2);
    EXPECT_EQ(vs.m_HostIP, "192.168.0.10");
    EXPECT_EQ(Count<CRecordset_VisitSite>(), 0);
    // The host's row holds its IPv6 traffic.
    CRecordset_TrafficStatistic ts;
    ts.Open();
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), 1);
    ASSERT_FALSE(ts.IsEOF());
    EXPECT_NEAR(ts.m_Internet_AccUPBytes, static_cast<double>(2 * (up.size() - 14)) / 1e6, 1e-9);
    EXPECT_NEAR(ts.m_Internet_AccDNBytes, static_cast<double>(down.size() - 14) / 1e6, 1e-9);
}

// One Ethernet address making each HTTP request from a new IPv6 source: a visit step
// writes kMaxVisitsPerHostAndStep of its rows, and tells how many it left out.
TEST_F(EngineTest, AVisitStepBoundsTheIpv6RowsOfAHost) {
    constexpr uint64_t kHost = 0x0200'0000'000A, kRouter = 0x0200'0000'00FE;
    constexpr std::size_t kBound = kMaxVisitsPerHostAndStep, kSources = kBound + 40;
    const std::string request = frames::HttpRequest("GET / HTTP/1.1", {"Host: v6.example.com"});
    std::vector<Bytes> frames = {
        frames::EthernetBetween(kHost, kRouter, 0x0800,
                                frames::Ipv4("192.168.0.10", "8.8.8.8", frames::kIcmp, Bytes(8, 0))),
        frames::EthernetBetween(kRouter, kHost, 0x0800,
                                frames::Ipv4("8.8.8.8", "192.168.0.10", frames::kIcmp, Bytes(8, 0)))};
    for (std::size_t i = 0; i < kSources; ++i) {
        frames.push_back(frames::Ipv6Frame(kHost, kRouter,
                                           frames::Ipv6("2001:db8::" + std::to_string(i + 1), "2606:2800:220:1::1",
                                                        frames::kTcp, frames::TcpSegment(50000, 80, request))));
    }
    Start();
    Feed(frames);
    clock.AdvanceSeconds(5);
    Engine().OnTimer(CMonitorEngine::kVisitTimer);
    EXPECT_EQ(Count<CRecordset_VisitSite6>(), static_cast<int>(kBound));
    EXPECT_EQ(Count<CRecordset_VisitSite6>("[HostIP]='192.168.0.10'"), static_cast<int>(kBound));
    EXPECT_EQ(hostList.visitsLeftOut, (std::vector<std::pair<std::size_t, std::size_t>>{{kSources - kBound, kBound}}));
    EXPECT_TRUE(StoreErrors().empty());
}

// A step stores at most kMaxPathsPerStep paths, those with the most bytes, and says how
// many it left out; a step within the bound leaves none out.
TEST_F(EngineTest, AStepStoresThePathsWithTheMostBytesUpToTheBound) {
    constexpr std::size_t kBound = CMonitorEngine::kMaxPathsPerStep;
    struct Case {
        const char* what;
        std::size_t sources;  // the last three of them send less
        std::size_t leftOut;
    };
    const Case cases[] = {{"at the bound", kBound, 0}, {"three beyond it", kBound + 3, 3}};
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hostList.pathsLeftOut.clear();
        std::vector<Bytes> frames;
        for (std::size_t i = 0; i < c.sources; ++i) {
            const std::string source = "11." + std::to_string(i / 65536) + "." +
                                       std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
            frames.push_back(frames::Udp(source, 53, "192.168.0.10", 4000, i + 3 < c.sources ? 20 : 10));
            if (frames.size() == 1000 || i + 1 == c.sources) {  // a receive buffer's worth
                Feed(frames);
                frames.clear();
            }
        }
        Step();
        const int rows = Count<CRecordset_TrafficPath>();
        EXPECT_EQ(static_cast<std::size_t>(rows), std::min(c.sources, kBound));
        const std::string last = "11.0." + std::to_string((c.sources - 1) / 256 % 256) + "." +
                                 std::to_string((c.sources - 1) % 256);
        EXPECT_EQ(Count<CRecordset_TrafficPath>("[SourceIP]='" + last + "'"), c.leftOut ? 0 : 1);
        if (c.leftOut) {
            EXPECT_EQ(hostList.pathsLeftOut, (std::vector<std::pair<std::size_t, std::size_t>>{{c.leftOut, kBound}}));
        } else {
            EXPECT_TRUE(hostList.pathsLeftOut.empty());
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(CRecordset::kDatabaseFile, &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DELETE FROM TrafficPath", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_TRUE(StoreErrors().empty());
}

// The step looks up the rows it edits a bounded number of hosts or paths at a time: with
// more than one look-up takes, a later step still edits each row once (no row added
// again, each path's bytes added once), on both stores.
class StepStoreTest : public EngineTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        OMBRIX_SKIP_WITHOUT_SERVER(GetParam());
        backend_.emplace(GetParam());
    }
    void TearDown() override {
        if (engine && MonitoringActive.load()) engine->StopMonitoring();
        engine.reset();
        backend_.reset();
    }
    std::optional<UseBackend> backend_;
};

INSTANTIATE_TEST_SUITE_P(Stores, StepStoreTest, ::testing::ValuesIn(kBothBackends), BackendName);

TEST_P(StepStoreTest, ManyHostsAndPathsAreEditedOncePerStep) {
    constexpr int kHosts = 200;
    std::vector<Bytes> frames;
    for (int h = 1; h <= kHosts; ++h) {
        // A path per host: paths are counted per source.
        frames.push_back(TcpOfLength("10.9.0." + std::to_string(h), 80, "192.168.0." + std::to_string(h), 40000, 1000));
    }
    Start();
    Step();
    Feed(frames);
    Step();
    int64_t perStep = 0;
    {
        CRecordset_TrafficPath tp;
        tp.Open();
        ASSERT_NE(tp.GetRecordCount(), 0);
        perStep = tp.m_AccBytes;
    }
    ASSERT_GT(perStep, 0);
    Feed(frames);
    Step();
    EXPECT_EQ(StoreErrors(), std::vector<std::string>{});
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>(), kHosts);
    EXPECT_EQ(Count<CRecordset_TrafficStatistic>("[EndTime]=" + FilterDate(clock.NowDateTime())), kHosts);
    EXPECT_EQ(Count<CRecordset_TrafficPath>(), kHosts);
    EXPECT_EQ(Count<CRecordset_TrafficPath>("[AccBytes]=" + std::to_string(2 * perStep)), kHosts);
}

}  // namespace
}  // namespace ombrix::testing
