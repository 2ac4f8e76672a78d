#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FakeVmPFEi.h"
#include "FrameBuilder.h"
#include "TempDir.h"
#include "app/Headless.h"
#include "common/MonitoringActive.h"
#include "store/Options.h"
#include "store/Tables.h"

namespace ombrix::testing {
namespace {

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
    const std::vector<std::vector<std::string>> bad = {
        {"--interface"}, {"--replay"}, {"--range", "192.168.0.1"}, {"--exit-at-end"},
        {"--interface", "eth0", "--replay", "x"}, {"--bogus"}};
    for (const auto& args : bad) {
        HeadlessOptions b;
        EXPECT_NE(ParseArguments(args, b), std::nullopt) << args[0];
    }
}

class HeadlessTest : public ::testing::Test {
protected:
    HeadlessTest() {
        setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
        FakeCaptureLibrary::Get().Reset();
        OperationOptions = {};
        options.headless = true;
        options.programDirectory = dir.path().string();
        options.dataDirectory = (dir.path() / "data").string();
    }
    ~HeadlessTest() override {
        MonitoringActive.store(false);
        OperationOptions = {};
        unsetenv("OMBRIX_REGISTRY_DIR");
    }
    TempDir dir{true};
    HeadlessOptions options;
    std::ostringstream out, err;
};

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
    EXPECT_TRUE(PrepareOperationOptions(options, err));
    EXPECT_NE(err.str().find("stored the defaults"), std::string::npos) << err.str();
    EXPECT_EQ(OperationOptions.IpRange_begin, "192.168.0.0");
    EXPECT_EQ(OperationOptions.Internet_MaxDNStep, 6);
    EXPECT_EQ(OperationOptions.DB_DeleteParam, 131073);

    options.rangeBegin = "10.0.0.1";
    options.rangeEnd = "10.0.0.20";
    EXPECT_TRUE(PrepareOperationOptions(options, err));
    EXPECT_EQ(OperationOptions.IpRange_end, "10.0.0.20");
    CRecordset_OptionOperation rs;
    rs.Open();
    rs.MoveNext();
    EXPECT_TRUE(rs.IsEOF());  // still one row
}

TEST_F(HeadlessTest, ADamagedDatabaseEndsTheStartWithItsText) {
    std::ofstream("Ombrix_DB.mdb") << std::string(2048, 'j');
    options.rangeBegin = "10.0.0.1";
    options.rangeEnd = "10.0.0.9";
    EXPECT_FALSE(PrepareOperationOptions(options, err));
    EXPECT_NE(err.str().find("not a database"), std::string::npos) << err.str();
}

// A binding over the fake capture library: the "replay" is a list of prepared buffers.
class FakeBinding final : public CaptureBinding {
public:
    std::vector<std::vector<uint8_t>> buffers;
    bool Prepare(const HeadlessOptions&, std::string& replayAdapter, std::string&) override {
        FakeCaptureLibrary::Get().adapters = {{"replay0", "pcap replay", "192.168.0.100", "255.255.255.0", ""}};
        for (auto& b : buffers) FakeCaptureLibrary::Get().Queue(b);
        replayAdapter = "replay0";
        return true;
    }
    bool ReplayDrained(const CTrafficAnalyzer&) override {
        auto& lib = FakeCaptureLibrary::Get();
        std::lock_guard lock(lib.mutex);
        return lib.queue.empty() && lib.readsAfterLastBuffer >= 1;
    }
};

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
    options.exitAtEnd = true;
    options.rangeBegin = "192.168.0.1";
    options.rangeEnd = "192.168.0.254";

    EXPECT_EQ(RunHeadless(options, binding, out, err), 0) << err.str();
    EXPECT_FALSE(MonitoringActive.load());
    EXPECT_NE(out.str().find("192.168.0.10\t"), std::string::npos) << out.str();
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
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Statistics.log"));
}

TEST_F(HeadlessTest, SigtermStopsTheRunCleanly) {
    QCoreApplication app(argc, argv);
    FakeBinding binding;
    options.rangeBegin = "192.168.0.1";
    options.rangeEnd = "192.168.0.254";
    QTimer::singleShot(300, [] { std::raise(SIGTERM); });
    EXPECT_EQ(RunHeadless(options, binding, out, err), 0) << err.str();
    EXPECT_NE(err.str().find("Stopping."), std::string::npos);
    EXPECT_FALSE(MonitoringActive.load());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "Statistics.log"));
}

TEST_F(HeadlessTest, AnAdapterThatCannotBeOpenedEndsTheRunWithItsReason) {
    QCoreApplication app(argc, argv);
    FakeBinding binding;
    FakeCaptureLibrary::Get().failOpen = true;
    options.rangeBegin = "192.168.0.1";
    options.rangeEnd = "192.168.0.254";
    EXPECT_EQ(RunHeadless(options, binding, out, err), 1);
    EXPECT_NE(err.str().find("설정된 어뎁터를 open()할 수 없습니다."), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("Capture could not be started."), std::string::npos) << err.str();
    EXPECT_FALSE(MonitoringActive.load());
}

}  // namespace
}  // namespace ombrix::testing
