/*
 * Tests the policy monitor, which tracks each host's speed against the internet and local limits,
 * writes a violation row once an episode has lasted the time limit T, and announces it as
 * AlramType chooses. The fixture turns both policies on with a limit of 100 and T of 300 s, and
 * opens the violation log. Its Check hands each row to CPolicyMonitor::WriteRow on that log, and
 * Rows counts them. Track comes first: it starts, keeps or ends a host's episode, and Check later
 * judges the episodes at the fake clock's time. The last test drives the same checks through the
 * engine's timers.
 */
#include <set>
#include <unordered_map>

#include "EngineFixture.h"
#include "common/Ipv4.h"
#include "store/StoreError.h"

namespace ombrix::testing {
namespace {

// The address as frames::Addr gives it, which is the form Track and Table().Find take.
const uint32_t kHost = frames::Addr("192.168.0.10");
// A 1000-byte TCP frame between two hosts of 192.168.0, which gives the engine test two hosts with
// traffic.
const Bytes kLocal1000 = frames::TcpOfLength("192.168.0.10", 5000, "192.168.0.20", 80, 1000);

class PolicyTest : public EngineTest {
protected:
    PolicyTest() {
        OperationOptions.bExterPolicy = 1;
        OperationOptions.bInterPolicy = 1;
        OperationOptions.Internet_LimitedSpeed = 100;
        OperationOptions.Internet_LimitedTime = 5;
        OperationOptions.Internet_LimitedTime_Unit = 1;  // T = 300 s
        OperationOptions.AlramType = 0;
        // The log is opened once here, and Rows requeries it so that rows written since then are
        // counted.
        log.Open();
    }
    void Check(PolicyKind kind = PolicyKind::Internet) {
        // runStart is passed as the violation's begin time, which the row later checks as
        // m_BeginTime.
        monitor.Check(kind, [this](const ViolationRow& row) { CPolicyMonitor::WriteRow(log, row); }, runStart);
    }
    int Rows() {
        // The walk leaves the cursor at the end, so tests call MoveFirst or MoveLast before
        // reading a row's fields.
        log.Requery();
        int n = 0;
        for (; !log.IsEOF(); log.MoveNext()) ++n;
        return n;
    }

    // The monitor shares the fixture's fake clock, alert and violation list, so tests can move
    // time and read what was shown.
    CPolicyMonitor monitor{clock, alert, violationList};
    CRecordset_ViolationLog log;
    DateTime runStart = DateTime::FromParts(2026, 3, 5, 8, 0, 0);
};

TEST_F(PolicyTest, LimitItselfStartsAnEpisodeAndBelowResetsIt) {
    struct Case {
        int limit;
        double speed;
        bool episode;
    };
    // Speed 100 against limit 100 starts an episode and 99.9 does not, and speed 0 against limit 0
    // starts one: reaching the limit is enough.
    for (const Case& c : {Case{100, 100.0, true}, Case{100, 99.9, false}, Case{0, 0.0, true},
                          Case{100, 350.7, true}}) {
        OperationOptions.Internet_LimitedSpeed = c.limit;
        monitor.Track(PolicyKind::Internet, kHost, c.speed);
        const PolicyState* s = monitor.Table(PolicyKind::Internet).Find(kHost);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->flag, c.episode ? 1 : 0) << c.limit << " " << c.speed;
        if (!c.episode) {
            EXPECT_TRUE(s->start.IsNull());
            EXPECT_EQ(s->count, 0);
        }
        // Idling the host here lets each case start without an episode.
        monitor.Track(PolicyKind::Internet, kHost, -1);  // back to idle
    }
    // A running episode keeps its first speed and start.
    monitor.Track(PolicyKind::Internet, kHost, 150.9);
    clock.AdvanceSeconds(3);
    monitor.Track(PolicyKind::Internet, kHost, 400);
    const PolicyState* s = monitor.Table(PolicyKind::Internet).Find(kHost);
    // The first speed 150.9 is kept whole as 150 with a count of 1, and the later 400 adds
    // nothing.
    EXPECT_EQ(s->speedSum, 150);
    EXPECT_EQ(s->count, 1);
    EXPECT_EQ(s->start, clock.NowDateTime().AddSeconds(-3));
}

TEST_F(PolicyTest, ViolationAfterTheTimeLimitWritesTheRowAndAlerts) {
    monitor.Track(PolicyKind::Internet, kHost, 350.2);
    // 299 s is one short of T, so the first check writes nothing, and the check one second later,
    // at exactly 300 s, writes the row.
    clock.AdvanceSeconds(299);
    Check();
    EXPECT_EQ(Rows(), 0);
    clock.AdvanceSeconds(1);
    Check();
    ASSERT_EQ(Rows(), 1);
    log.MoveFirst();
    EXPECT_EQ(log.m_IP, "192.168.0.10");
    // Type 1 marks internet traffic; the local check writes Type 2.
    EXPECT_EQ(log.m_Type, 1);
    // The tracked 350.2 is stored as 350, and m_Time holds T in seconds.
    EXPECT_EQ(log.m_Speed, 350);
    EXPECT_EQ(log.m_Time, 300);
    EXPECT_EQ(log.m_BeginTime, runStart);
    EXPECT_EQ(log.m_AlramTime, clock.NowDateTime());
    ASSERT_EQ(alert.shown.size(), 1u);
    const LocalTime t = clock.Now();
    // The date and time parts are written without padding, as in 2003/2/8 13:5:9.
    EXPECT_EQ(alert.shown[0].message,
              "[IP]: 192.168.0.10, [평균 트래픽]: 350, [지속 시간]: 300, [트래픽 종류]: 외부 트래픽, [위반 시간]:" +
                  std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) + " " +
                  std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second));
    // The episode is over: nothing more until a new one has lasted T again.
    clock.AdvanceSeconds(400);
    // The check that wrote the row ended the episode, so 400 s more brings no second row.
    Check();
    EXPECT_EQ(Rows(), 1);
}

TEST_F(PolicyTest, MessageOfTheDesignedExample) {
    EXPECT_EQ(CPolicyMonitor::Message("192.168.0.10", 350, 300, PolicyKind::Internet,
                                      DateTime::FromParts(2003, 2, 8, 13, 5, 9)),
              "[IP]: 192.168.0.10, [평균 트래픽]: 350, [지속 시간]: 300, [트래픽 종류]: 외부 트래픽, "
              "[위반 시간]:2003/2/8 13:5:9");
    EXPECT_NE(CPolicyMonitor::Message("1.2.3.4", 1, 1, PolicyKind::Local, DateTime()).find("내부 트래픽"),
              std::string::npos);
}

TEST_F(PolicyTest, AnnouncementFollowsAlramType) {
    struct Case {
        int type;
        int alerts;
        int countdown;
        bool beep;
        int lists;
    };
    // AlramType 0 to 3 each show one alert, 2 and 3 with a countdown of 5 and 1 and 3 with a beep.
    // Type 4 shows the violation list instead, and 5 and 7 show nothing.
    const Case cases[] = {{0, 1, 0, false, 0}, {1, 1, 0, true, 0}, {2, 1, 5, false, 0},
                          {3, 1, 5, true, 0},  {4, 0, 0, false, 1}, {5, 0, 0, false, 0},
                          {7, 0, 0, false, 0}};
    int rows = 0;
    for (const Case& c : cases) {
        alert.shown.clear();
        violationList.shown.clear();
        OperationOptions.AlramType = c.type;
        // The previous check ended the episode, so tracking 500 again starts a new one, which
        // reaches T after 300 s.
        monitor.Track(PolicyKind::Internet, kHost, 500);
        clock.AdvanceSeconds(300);
        Check();
        EXPECT_EQ(Rows(), ++rows) << c.type;  // the row is written whatever the method
        ASSERT_EQ(static_cast<int>(alert.shown.size()), c.alerts) << c.type;
        if (c.alerts) {
            EXPECT_EQ(alert.shown[0].countdown, c.countdown);
            EXPECT_EQ(alert.shown[0].beep, c.beep);
        }
        ASSERT_EQ(static_cast<int>(violationList.shown.size()), c.lists) << c.type;
        if (c.lists) {
            EXPECT_EQ(violationList.shown[0], runStart);
        }
    }
}

TEST_F(PolicyTest, UnitSevenCountsAsMinutesAndASwitchedOffPolicyIsNotChecked) {
    OperationOptions.Internet_LimitedTime = 1;
    // Unit 7 counts as minutes, so T is 60 s: 59 s is too early.
    OperationOptions.Internet_LimitedTime_Unit = 7;
    monitor.Track(PolicyKind::Internet, kHost, 500);
    clock.AdvanceSeconds(59);
    Check();
    EXPECT_EQ(Rows(), 0);
    clock.AdvanceSeconds(1);
    // With the policy switched off, the check writes nothing but keeps the episode, which the next
    // check, with the policy on again, writes.
    OperationOptions.bExterPolicy = 0;
    Check();
    EXPECT_EQ(Rows(), 0);
    OperationOptions.bExterPolicy = 1;
    Check();
    EXPECT_EQ(Rows(), 1);

    OperationOptions.Local_LimitedSpeed = 10;
    OperationOptions.Local_LimitedTime = 2;
    OperationOptions.Local_LimitedTime_Unit = 2;  // seconds
    // Speed 10 reaches the local limit of 10, and 2 s reaches its T of 2 s.
    monitor.Track(PolicyKind::Local, kHost, 10);
    clock.AdvanceSeconds(2);
    OperationOptions.bInterPolicy = 0;
    Check(PolicyKind::Local);
    EXPECT_EQ(Rows(), 1);
    OperationOptions.bInterPolicy = 1;
    Check(PolicyKind::Local);
    ASSERT_EQ(Rows(), 2);
    log.MoveLast();
    EXPECT_EQ(log.m_Type, 2);
    EXPECT_EQ(log.m_Time, 2);
}

// Hosts that cross the limit in the same check are announced together: one alert with
// every host (and their aliases), one hand-over to the desktop's notifications; the
// violation list and no alert at all follow AlramType as before. The rows stay one per host.
TEST_F(PolicyTest, OneCheckAnnouncesItsHostsTogether) {
    struct StormAlert : FakeAlert {
        std::vector<std::vector<ViolationAlert>> together, announced;
        // Each override keeps a whole batch, so the test counts hand-overs per check rather than
        // hosts.
        void ShowAlerts(const std::vector<ViolationAlert>& v, int, bool) override { together.push_back(v); }
        void ViolationsAnnounced(const std::vector<ViolationAlert>& v) override { announced.push_back(v); }
    };
    const uint32_t hosts[] = {frames::Addr("192.168.0.10"), frames::Addr("192.168.0.11"),
                              frames::Addr("192.168.0.12")};
    const std::unordered_map<uint32_t, std::string> aliases = {
        {ipv4::HostFromHeaderOrder(hosts[0]), "경리부"}, {ipv4::HostFromHeaderOrder(hosts[1]), " "}};
    struct Case {
        int type;
        size_t alerts, lists, announced;
    };
    int rows = 0;
    // Each case gives AlramType, then the alerts, lists and announcements expected. Type 4 still
    // hands over to the notifications, and type 5 hands over nothing.
    for (const Case& c : {Case{0, 1, 0, 1}, Case{3, 1, 0, 1}, Case{4, 0, 1, 1}, Case{5, 0, 0, 0}}) {
        StormAlert storm;
        FakeViolationList lists;
        CPolicyMonitor stormy(clock, storm, lists, &aliases);
        OperationOptions.AlramType = c.type;
        for (uint32_t h : hosts) stormy.Track(PolicyKind::Internet, h, 500);
        clock.AdvanceSeconds(300);
        stormy.Check(PolicyKind::Internet, [this](const ViolationRow& row) { CPolicyMonitor::WriteRow(log, row); },
                     runStart);
        // Three rows, one per host, are written whatever the type.
        EXPECT_EQ(Rows(), rows += 3) << c.type;
        ASSERT_EQ(storm.together.size(), c.alerts) << c.type;
        EXPECT_EQ(lists.shown.size(), c.lists) << c.type;
        ASSERT_EQ(storm.announced.size(), c.announced) << c.type;
        if (!c.announced) continue;
        const std::vector<ViolationAlert>& v = storm.announced[0];
        ASSERT_EQ(v.size(), 3u);
        std::set<std::string> addresses;
        for (const ViolationAlert& a : v) {
            addresses.insert(a.address);
            EXPECT_EQ(a.alias, a.address == "192.168.0.10" ? "경리부" : "") << a.address;  // a blank is none
            EXPECT_EQ(a.type, 1);
            EXPECT_EQ(a.average, 500);
            EXPECT_EQ(a.seconds, 300);
            EXPECT_EQ(a.when, clock.NowDateTime());
            EXPECT_EQ(a.message, CPolicyMonitor::Message(a.address, 500, 300, PolicyKind::Internet, a.when));
        }
        EXPECT_EQ(addresses, (std::set<std::string>{"192.168.0.10", "192.168.0.11", "192.168.0.12"}));
        if (c.alerts) EXPECT_EQ(storm.together[0].size(), 3u);
    }

    // A store error in the middle ends the check; the hosts written before it are announced.
    StormAlert storm;
    FakeViolationList lists;
    CPolicyMonitor stormy(clock, storm, lists);
    OperationOptions.AlramType = 0;
    for (uint32_t h : hosts) stormy.Track(PolicyKind::Internet, h, 500);
    clock.AdvanceSeconds(300);
    int written = 0;
    EXPECT_THROW(stormy.Check(PolicyKind::Internet,
                              [&](const ViolationRow&) {
                                  // The second write throws, so only the first host's row is
                                  // written, and both the alert and the hand-over carry that one
                                  // host.
                                  if (++written == 2) throw StoreError("disk full");
                              },
                              runStart),
                 StoreError);
    ASSERT_EQ(storm.together.size(), 1u);
    EXPECT_EQ(storm.together[0].size(), 1u);
    EXPECT_EQ(storm.announced.size(), 1u);
}

// The desktop-less sinks keep one alert per host: the default ShowAlerts shows each message.
TEST_F(PolicyTest, DefaultAlertShowsEachHostsMessage) {
    monitor.Track(PolicyKind::Internet, frames::Addr("10.0.0.1"), 500);
    monitor.Track(PolicyKind::Internet, frames::Addr("10.0.0.2"), 500);
    clock.AdvanceSeconds(300);
    Check();
    ASSERT_EQ(alert.shown.size(), 2u);
    // Without an override, ShowAlerts shows each host's own message.
    EXPECT_NE(alert.shown[0].message, alert.shown[1].message);
}

// Through the engine: without local monitoring no local episode starts, so the local
// check finds nothing even with a limit of 0.
TEST_F(EngineTest, NoLocalViolationWithoutLocalMonitoring) {
    OperationOptions.bInterPolicy = 1;
    OperationOptions.bExterPolicy = 1;
    OperationOptions.Local_LimitedSpeed = 0;
    OperationOptions.Local_LimitedTime = 1;
    OperationOptions.Local_LimitedTime_Unit = 2;
    OperationOptions.Internet_LimitedSpeed = 0;
    OperationOptions.Internet_LimitedTime = 1;
    OperationOptions.Internet_LimitedTime_Unit = 2;
    // With AlramType 5 no alert is shown, which the last line checks.
    OperationOptions.AlramType = 5;
    Start();
    Feed({kLocal1000});
    Step();
    clock.AdvanceSeconds(10);
    // The local timer fires after 10 s, well past its T of 1 s, yet finds no episode.
    Engine().OnTimer(CMonitorEngine::kLocalPolicyTimer);
    Engine().OnTimer(CMonitorEngine::kInternetPolicyTimer);
    EXPECT_EQ(Count<CRecordset_ViolationLog>("[Type] = 2"), 0);
    // The internet policy tracks both hosts (speed 0 reaches a limit of 0).
    EXPECT_EQ(Count<CRecordset_ViolationLog>("[Type] = 1"), 2);
    EXPECT_TRUE(alert.shown.empty());
}

}  // namespace
}  // namespace ombrix::testing
