// The program end to end: a pcap file built here is replayed through the capture driver,
// the capture library, the analyzer and the statistics step into a fresh database by
// `ombrixview --headless --replay FILE --exit-at-end`; the rows and the snapshot are
// checked against values computed here from the frames.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "ClientHelloBuilder.h"
#include "FrameBuilder.h"
#include "PcapFile.h"
#include "TempDir.h"
#include "common/Registry.h"

namespace ombrix::testing {
namespace {

std::string Query(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return std::string("error: ") + sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW) {
        if (!out.empty()) out += ";";
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
            if (c) out += "|";
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
            out += p ? p : "NULL";
        }
    }
    sqlite3_finalize(st);
    return out;
}

uint64_t Le64(const std::string& bytes, size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

TEST(EndToEnd, ReplayToTheEndLeavesTheRunInTheDatabase) {
    TempDir dir(true);
    // A copy of the program, so that its folder (where the snapshot goes) is this one.
    std::filesystem::copy_file(OMBRIX_PROGRAM, dir.path() / "ombrixview");
    setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);

    constexpr int kDownloads = 200, kDownloadLength = 1400;  // web download of .10
    constexpr int kUploads = 50, kUploadLength = 300;       // .10 to a mail server
    constexpr int kLocal = 30, kLocalLength = 1000;         // .10 to .20, file sharing
    std::vector<Bytes> frames;
    for (int i = 0; i < kUploads; ++i) frames.push_back(frames::TcpOfLength("192.168.0.10", 40001, "8.8.4.4", 25, kUploadLength));
    for (int i = 0; i < kDownloads; ++i) frames.push_back(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, kDownloadLength));
    for (int i = 0; i < kLocal; ++i) frames.push_back(frames::TcpOfLength("192.168.0.10", 40002, "192.168.0.20", 445, kLocalLength));
    const Bytes request = frames::Tcp("192.168.0.20", 3000, "93.184.216.34", 80,
                                      frames::HttpRequest("GET /index.html HTTP/1.1", {"Host: www.example.com"}));
    frames.push_back(request);
    const int requestLength = static_cast<int>(request.size()) - 14;
    frames::WritePcap("t.pcap", frames);

    const std::time_t started = std::time(nullptr);
    const int status = std::system(
        "./ombrixview --headless --replay t.pcap --exit-at-end --range 192.168.0.1-192.168.0.254"
        " > out.txt 2> err.txt");
    ASSERT_TRUE(WIFEXITED(status));
    std::stringstream err, out;
    err << std::ifstream("err.txt").rdbuf();
    out << std::ifstream("out.txt").rdbuf();
    ASSERT_EQ(WEXITSTATUS(status), 0) << err.str();
    EXPECT_NE(out.str().find("192.168.0.10\t"), std::string::npos) << out.str();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("Ombrix_DB.mdb", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // One hourly row per host of the range that sent or received; volumes in MByte.
    const double down10 = kDownloads * kDownloadLength * 1e-6;
    const double up10 = kUploads * kUploadLength * 1e-6;
    EXPECT_EQ(Query(db, "SELECT IP FROM TrafficStatistic ORDER BY IP"), "192.168.0.10;192.168.0.20");
    EXPECT_EQ(Query(db, "SELECT abs(Internet_AccDNBytes - " + std::to_string(down10) + ") < 1e-9, abs(Internet_AccUPBytes - " +
                            std::to_string(up10) + ") < 1e-9 FROM TrafficStatistic WHERE IP='192.168.0.10'"),
              "1|1");
    EXPECT_EQ(Query(db, "SELECT count(*) FROM TrafficStatistic WHERE BeginTime = StepTime AND EndTime >= BeginTime"
                        " AND UsingPercent IS NULL"),
              "2");
    // Paths are keyed by their source: the first destination of a source takes its bytes.
    EXPECT_EQ(Query(db, "SELECT SourceIP, DestinationIP, AccBytes FROM TrafficPath ORDER BY SourceIP"),
              "192.168.0.10|8.8.4.4|" + std::to_string(kUploads * kUploadLength + kLocal * kLocalLength) +
                  ";192.168.0.20|93.184.216.34|" + std::to_string(requestLength) + ";8.8.8.8|192.168.0.10|" +
                  std::to_string(kDownloads * kDownloadLength));
    EXPECT_EQ(Query(db, "SELECT count(DISTINCT BeginTime) FROM TrafficPath"), "1");
    EXPECT_EQ(Query(db, "SELECT SourceIP, DestinationIP, HostName, SubAddress, AccCount FROM VisitSite"),
              "192.168.0.20|93.184.216.34|www.example.com|/index.html|1");
    EXPECT_EQ(Query(db, "SELECT count(*) FROM Option_Operation WHERE IpRange_begin='192.168.0.1'"), "1");
    sqlite3_close(db);

    // The snapshot written at the stop: today's and this month's web download.
    std::stringstream snap;
    snap << std::ifstream("Statistics.log", std::ios::binary).rdbuf();
    const std::string bytes = snap.str();
    ASSERT_EQ(bytes.size(), 9640u);
    std::tm local{};
    localtime_r(&started, &local);
    const size_t day = 4 + static_cast<size_t>(local.tm_mday - 1) * 112 + 64;
    const size_t month = 6948 + static_cast<size_t>(local.tm_mon) * 112 + 64;
    EXPECT_EQ(Le64(bytes, day), uint64_t{kDownloads} * kDownloadLength);
    EXPECT_EQ(Le64(bytes, month), uint64_t{kDownloads} * kDownloadLength);
    unsetenv("OMBRIX_REGISTRY_DIR");
}


struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

// Runs `command` in a shell in the working folder, stdout and stderr to files.
Outcome RunShell(const std::string& command) {
    Outcome o;
    const int status = std::system((command + " > out.txt 2> err.txt").c_str());
    if (WIFEXITED(status)) o.exitCode = WEXITSTATUS(status);
    std::stringstream out, err;
    out << std::ifstream("out.txt").rdbuf();
    err << std::ifstream("err.txt").rdbuf();
    o.out = out.str();
    o.err = err.str();
    return o;
}

constexpr const char* kReplayArgs = " --exit-at-end --range 192.168.0.1-192.168.0.254";

// Internet TCP download bytes of 192.168.0.10 stored in the database, in bytes.
long long StoredDownload() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2("Ombrix_DB.mdb", &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
    const std::string v = Query(db, "SELECT round(Internet_AccDNBytes * 1000000) FROM TrafficStatistic WHERE IP='192.168.0.10'");
    sqlite3_close(db);
    return v.empty() ? -1 : std::atoll(v.c_str());
}

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest() {
        std::filesystem::copy_file(OMBRIX_PROGRAM, dir.path() / "ombrixview");
        setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
    }
    ~ProgramTest() override { unsetenv("OMBRIX_REGISTRY_DIR"); }
    static std::vector<Bytes> Downloads(int n, size_t length = 1000) {
        return std::vector<Bytes>(static_cast<size_t>(n), frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, length));
    }
    TempDir dir{true};
};

// A dual-stack office capture with tagged frames: per-host totals and category totals as the
// program stores them, against totals that an awk script computes from tcpdump's reading of
// the same file (DualStackTotals.awk: the counting rules written again, over tcpdump's
// decoding rather than the program's).
struct HostTotals {
    long long localUp = 0, localDown = 0, netUp = 0, netDown = 0;
};

std::vector<Bytes> DualStackOffice() {
    constexpr uint64_t kRouter = 0x0200'0000'00FE;
    std::vector<Bytes> frames;
    int n = 0;
    // Every third frame carries an 802.1Q tag, every seventh an 802.1ad and an 802.1Q tag.
    auto add = [&](Bytes f) {
        ++n;
        if (n % 7 == 0) f = frames::Tagged(f, {0x88A8, 0x8100});
        else if (n % 3 == 0) f = frames::Tagged(f, {0x8100});
        frames.push_back(std::move(f));
    };
    auto v4 = [](uint64_t from, uint64_t to, const std::string& s, const std::string& d, bool tcp, uint16_t sp,
                 uint16_t dp, std::size_t payload) {
        return frames::EthernetBetween(
            from, to, 0x0800,
            frames::Ipv4(s, d, tcp ? frames::kTcp : frames::kUdp,
                         tcp ? frames::TcpSegment(sp, dp, std::string(payload, 'p')) : frames::UdpDatagram(sp, dp, payload)));
    };
    auto v6 = [](uint64_t from, uint64_t to, const std::string& s, const std::string& d, bool tcp, uint16_t sp,
                 uint16_t dp, std::size_t payload) {
        return frames::Ipv6Frame(
            from, to,
            frames::Ipv6(s, d, tcp ? frames::kTcp : frames::kUdp,
                         tcp ? frames::TcpSegment(sp, dp, std::string(payload, 'p')) : frames::UdpDatagram(sp, dp, payload)));
    };
    constexpr int kHosts = 8;
    for (int i = 0; i < kHosts; ++i) {
        const uint64_t mac = 0x0200'0000'0100 + static_cast<uint64_t>(i);
        const std::string host = "192.168.0." + std::to_string(10 + i), host6 = "2001:db8::" + std::to_string(10 + i);
        add(v4(mac, kRouter, host, "8.8.8.8", false, 5353, 53, 30));  // the analyzer learns the host
        add(v4(kRouter, mac, "8.8.8.8", host, false, 53, 5353, 90));  // and the router
    }
    const uint16_t services[] = {443, 80, 993, 119, 6346, 5000};
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < kHosts; ++i) {
            const uint64_t mac = 0x0200'0000'0100 + static_cast<uint64_t>(i);
            const uint64_t peerMac = 0x0200'0000'0100 + static_cast<uint64_t>((i + 1) % kHosts);
            const std::string host = "192.168.0." + std::to_string(10 + i);
            const std::string host6 = "2001:db8::" + std::to_string(10 + i);
            const std::string peer6 = "2001:db8::" + std::to_string(10 + (i + 1) % kHosts);
            const std::string server = "93.184.216." + std::to_string(30 + i);
            const std::string server6 = "2606:4700::" + std::to_string(30 + i);
            const uint16_t service = services[(round + i) % 6];
            const std::size_t size = 200 + static_cast<std::size_t>((round * 37 + i * 101) % 1200);
            add(v4(kRouter, mac, server, host, true, service, 40000, size));
            add(v4(mac, kRouter, host, server, true, 40000, service, size / 4));
            add(v6(kRouter, mac, server6, host6, true, service, 41000, size + 60));
            add(v6(mac, kRouter, host6, server6, true, 41000, service, size / 5));
            add(v6(kRouter, mac, server6, host6, false, 443, 41001, size / 2));  // QUIC
            if (round % 4 == 0) add(v6(mac, peerMac, host6, peer6, true, 445, 41002, size));  // local
        }
        // Ends nobody knows: a device without IPv4, and two outside hosts over IPv4.
        add(v6(0x0200'0000'0700, kRouter, "2001:db8::700", "2606:4700::1", true, 5000, 443, 300));
        add(v4(kRouter, 0x0200'0000'0701, "1.2.3.4", "5.6.7.8", true, 80, 5000, 300));
    }
    return frames;
}

TEST_F(ProgramTest, ADualStackTaggedCaptureCountsWhatTcpdumpReads) {
    if (std::system("command -v tcpdump > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "SKIPPED LOUDLY: tcpdump is not installed; the dual-stack yardstick is untested";
    frames::WritePcap("office.pcap", DualStackOffice());
    // Local columns are written only with local monitoring on: a first empty run makes the
    // options row, which is then switched to it.
    frames::WritePcap("empty.pcap", {});
    ASSERT_EQ(RunShell("./ombrixview --headless --replay empty.pcap" + std::string(kReplayArgs)).exitCode, 0);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open("Ombrix_DB.mdb", &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "UPDATE Option_Operation SET bLocalMonitor=1", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const std::time_t started = std::time(nullptr);
    const Outcome o = RunShell("./ombrixview --headless --replay office.pcap" + std::string(kReplayArgs));
    ASSERT_EQ(o.exitCode, 0) << o.err;

    const std::string script = std::string(OMBRIX_SOURCE_DIR) + "/tests/app/DualStackTotals.awk";
    const Outcome yardstick = RunShell("tcpdump -e -nn -v -r office.pcap 2>/dev/null | awk -v first=192.168.0.1 "
                                       "-v last=192.168.0.254 -f " + script);
    ASSERT_EQ(yardstick.exitCode, 0) << yardstick.err;
    std::map<std::string, HostTotals> expected;
    std::map<std::string, std::pair<uint64_t, uint64_t>> categories;  // up, down
    long long ipv4Bytes = -1, ipv6Bytes = -1;
    std::istringstream lines(yardstick.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream w(line);
        std::string kind, name;
        w >> kind >> name;
        if (kind == "host") {
            long long v[8];
            for (long long& x : v) w >> x;
            expected[name] = {v[0] + v[2], v[1] + v[3], v[4] + v[6], v[5] + v[7]};
        } else if (kind == "category") {
            w >> categories[name].first >> categories[name].second;
        } else if (kind == "paths") {
            ipv4Bytes = std::stoll(name);
            w >> ipv6Bytes;
        }
    }
    ASSERT_EQ(expected.size(), 8u) << yardstick.out;
    ASSERT_GT(ipv6Bytes, (ipv4Bytes + ipv6Bytes) * 2 / 5) << "the capture is meant to be 40 % IPv6 or more";

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("Ombrix_DB.mdb", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::string hosts;
    for (const auto& [ip, t] : expected) {
        SCOPED_TRACE(ip);
        hosts += (hosts.empty() ? "" : ";") + ip;
        // Volumes are stored in MByte; the newest row of the host holds its run's totals.
        EXPECT_EQ(Query(db, "SELECT round(Local_AccUPBytes * 1e6), round(Local_AccDNBytes * 1e6), "
                            "round(Internet_AccUPBytes * 1e6), round(Internet_AccDNBytes * 1e6) FROM TrafficStatistic "
                            "WHERE IP='" + ip + "' ORDER BY StepTime DESC LIMIT 1"),
                  std::to_string(t.localUp) + ".0|" + std::to_string(t.localDown) + ".0|" + std::to_string(t.netUp) +
                      ".0|" + std::to_string(t.netDown) + ".0");
    }
    EXPECT_EQ(Query(db, "SELECT group_concat(IP, ';') FROM (SELECT DISTINCT IP FROM TrafficStatistic ORDER BY IP)"), hosts);
    EXPECT_EQ(Query(db, "SELECT sum(AccBytes) FROM TrafficPath"), std::to_string(ipv4Bytes));
    EXPECT_EQ(Query(db, "SELECT sum(AccBytes) FROM TrafficPath6"), std::to_string(ipv6Bytes));
    EXPECT_EQ(Query(db, "SELECT count(*) FROM TrafficPath6 WHERE HostIP IS NULL"), "1");  // the unknown device
    sqlite3_close(db);

    // The day's category totals in the snapshot.
    std::stringstream snap;
    snap << std::ifstream("Statistics.log", std::ios::binary).rdbuf();
    const std::string bytes = snap.str();
    ASSERT_EQ(bytes.size(), 9640u);
    std::tm local{};
    localtime_r(&started, &local);
    const char* names[] = {"Web", "Mail", "News", "Fileshare", "Udp", "Other"};
    for (int c = 0; c < 6; ++c) {
        SCOPED_TRACE(names[c]);
        const size_t record = static_cast<size_t>(local.tm_mday - 1) * 112 + 64 + 8 * static_cast<size_t>(c);
        EXPECT_EQ(Le64(bytes, 4 + record), categories[names[c]].second);      // down
        EXPECT_EQ(Le64(bytes, 3476 + record), categories[names[c]].first);    // up
    }
}

TEST_F(ProgramTest, RunScriptStartsTheProgramInTheCallersFolder) {
    std::filesystem::create_directory("here");
    frames::WritePcap("here/t.pcap", Downloads(10));
    const Outcome o = RunShell(std::string("cd here && OMBRIX_RUN_NO_BUILD=1 OMBRIX_BUILD_DIR=") + OMBRIX_BINARY_DIR +
                          " timeout 60 bash " + OMBRIX_SOURCE_DIR + "/scripts/run.sh --headless --replay t.pcap" +
                          kReplayArgs);
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_TRUE(std::filesystem::exists("here/Ombrix_DB.mdb"));
    EXPECT_FALSE(std::filesystem::exists(std::string(OMBRIX_SOURCE_DIR) + "/Ombrix_DB.mdb"));
}

TEST_F(ProgramTest, WithADisplayAMissingDesktopProgramIsNamedNotReplacedByAHeadlessRun) {
    // The copy in the test folder has no desktop program beside it nor in ../libexec.
    const Outcome o = RunShell("DISPLAY=:97 timeout 60 ./ombrixview");
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_NE(o.err.find("ombrixview-desktop cannot be started"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("--headless"), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists("Ombrix_DB.mdb"));
}

// The headless run prints what it always printed, whatever language the desktop would
// choose: its translations beside it, an English locale, the registry value and the flag.
TEST_F(ProgramTest, TheHeadlessOutputDoesNotDependOnTheLanguage) {
    std::filesystem::copy(std::string(OMBRIX_BINARY_DIR) + "/src/app/translations", "translations");
    ASSERT_TRUE(std::filesystem::exists("translations/ombrixview_en.qm"));
    ASSERT_TRUE(Registry::WriteString(RegistryRoot::CurrentUser, "SOFTWARE\\Velmora Network Traffic Viewer",
                                      "language", "en"));
    frames::WritePcap("t.pcap", Downloads(10));
    std::filesystem::create_directory("ko");
    std::filesystem::create_directory("en");
    const std::string run = " timeout 60 ../ombrixview --headless --replay ../t.pcap" + std::string(kReplayArgs);
    const Outcome korean = RunShell("(cd ko && LANG=ko_KR.UTF-8 LANGUAGE= LC_ALL= LC_MESSAGES=" + run + ")");
    const Outcome english =
        RunShell("(cd en && LANG=en_US.UTF-8 LANGUAGE=en LC_ALL=en_US.UTF-8" + run + " --language en)");
    ASSERT_EQ(korean.exitCode, 0) << korean.err;
    ASSERT_EQ(english.exitCode, 0) << english.err;
    // Speeds and times may differ between the runs; the texts may not.
    const auto texts = [](const std::string& output) {
        std::set<std::string> lines;
        std::istringstream in(output);
        for (std::string line; std::getline(in, line);) {
            for (char& c : line) {
                if (c >= '0' && c <= '9') c = '#';
            }
            lines.insert(line);
        }
        return lines;
    };
    EXPECT_EQ(texts(english.out), texts(korean.out));
    EXPECT_EQ(texts(english.err), texts(korean.err));
    EXPECT_NE(english.out.find("IP\t별칭\t인터넷 다운로드 트래픽(Kb)"), std::string::npos) << english.out;
}

TEST_F(ProgramTest, FramesLargerThanHalfTheBufferAllArrive) {
    // Three records of 262144 bytes (the largest libpcap reads), each a 60000-byte datagram
    // padded out: more than half of the driver's 512 KiB buffer each.
    std::vector<Bytes> frames = Downloads(3, 60000);
    for (Bytes& f : frames) f.resize(262144, 0);
    frames::WritePcap("big.pcap", frames, 262144);
    const Outcome o = RunShell("timeout 60 ./ombrixview --headless --replay big.pcap" + std::string(kReplayArgs));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(StoredDownload(), 3 * 60000);
}

TEST_F(ProgramTest, ANamedPipeIsReplayedOnce) {
    frames::WritePcap("t.pcap", Downloads(50));
    ASSERT_EQ(mkfifo("pipe.pcap", 0600), 0);
    const Outcome o = RunShell("(cat t.pcap > pipe.pcap &) ; timeout 30 ./ombrixview --headless --replay pipe.pcap" +
                          std::string(kReplayArgs));
    ASSERT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(StoredDownload(), 50 * 1000);
}

// A capture file damaged after its first ten records: the ten are counted and stored, the
// user is told what the reader reported and how many records it read, and the exit code
// says so.
TEST_F(ProgramTest, ADamagedCaptureFileIsCountedUpToTheDamageAndReported) {
    const auto put32 = [](std::string& b, uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    const auto put16 = [](std::string& b, uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
    frames::WritePcap("good.pcap", Downloads(10));
    std::stringstream good;
    good << std::ifstream("good.pcap", std::ios::binary).rdbuf();

    std::string cut = good.str();  // a record whose bytes end early
    put32(cut, 1700000001), put32(cut, 0), put32(cut, 1000), put32(cut, 1000);
    cut.append(40, 'x');
    std::string garbage = good.str();  // a record header of nonsense
    for (int i = 0; i < 8; ++i) put32(garbage, 0xF0F0F0F0u);

    std::string ng;  // pcapng: section, interface, ten packets, then a block that claims 2 GB
    put32(ng, 0x0A0D0D0A), put32(ng, 28), put32(ng, 0x1A2B3C4D), put16(ng, 1), put16(ng, 0);
    put32(ng, 0xFFFFFFFFu), put32(ng, 0xFFFFFFFFu), put32(ng, 28);
    put32(ng, 1), put32(ng, 20), put16(ng, 1), put16(ng, 0), put32(ng, 65535), put32(ng, 20);
    for (const Bytes& f : Downloads(10)) {
        const uint32_t padded = (static_cast<uint32_t>(f.size()) + 3) & ~3u;
        put32(ng, 6), put32(ng, 32 + padded), put32(ng, 0), put32(ng, 0), put32(ng, 1);
        put32(ng, static_cast<uint32_t>(f.size())), put32(ng, static_cast<uint32_t>(f.size()));
        ng.append(reinterpret_cast<const char*>(f.data()), f.size());
        ng.append(padded - f.size(), '\0');
        put32(ng, 32 + padded);
    }
    put32(ng, 6), put32(ng, 0x80000000u), put32(ng, 0), put32(ng, 0);

    for (const auto& [name, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"cut.pcap", cut}, {"garbage.pcap", garbage}, {"huge-block.pcapng", ng}}) {
        SCOPED_TRACE(name);
        std::filesystem::remove("Ombrix_DB.mdb");
        std::ofstream(name, std::ios::binary) << bytes;
        const Outcome o = RunShell("timeout 60 ./ombrixview --headless --replay " + name + kReplayArgs);
        EXPECT_EQ(o.exitCode, 3) << o.err;
        EXPECT_NE(o.err.find("could not be read to its end"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("10 records were read"), std::string::npos) << o.err;
        EXPECT_EQ(StoredDownload(), 10 * 1000);
    }
}

// Records that claim more captured bytes than their frame had on the wire contradict
// themselves: they are skipped, counted and reported at the end like damage, and the
// others are counted.
TEST_F(ProgramTest, RecordsLongerThanTheirFramesAreSkippedAndReported) {
    frames::WritePcap("good.pcap", Downloads(10));
    std::stringstream good;
    good << std::ifstream("good.pcap", std::ios::binary).rdbuf();
    std::string file = good.str();
    const Bytes frame = Downloads(1)[0];
    for (int i = 0; i < 3; ++i) {
        const uint32_t header[4] = {1700000002, 0, static_cast<uint32_t>(frame.size()), 60};
        file.append(reinterpret_cast<const char*>(header), sizeof header);
        file.append(reinterpret_cast<const char*>(frame.data()), frame.size());
    }
    std::ofstream("long.pcap", std::ios::binary) << file;
    const Outcome o = RunShell("timeout 60 ./ombrixview --headless --replay long.pcap" + std::string(kReplayArgs));
    EXPECT_EQ(o.exitCode, 3) << o.err;
    EXPECT_NE(o.err.find("3 records claim more captured bytes than their frames have on the wire and were skipped"),
              std::string::npos)
        << o.err;
    EXPECT_EQ(o.err.find("could not be read to its end"), std::string::npos) << o.err;
    EXPECT_EQ(StoredDownload(), 10 * 1000);
}

// HTTPS connection starts: each source's first hello of the period becomes its visit
// row, with the server name as host name and no page; the later ones raise its count.
TEST_F(ProgramTest, ReplayedHttpsConnectionsLeaveOneVisitRowPerSource) {
    auto hello = [](const std::string& name, std::size_t before) {
        return tls::BuildHello({.serverName = name, .bytesBeforeName = before, .bytesAfterName = 200}).bytes;
    };
    std::vector<Bytes> frames;
    auto add = [&](const std::vector<Bytes>& more) { frames.insert(frames.end(), more.begin(), more.end()); };
    // .10: a 1.8 KB hello with the name in its second segment, then a small one elsewhere.
    add(tls::Segments("192.168.0.10", 50000, "1.1.1.1", 443, hello("www.first.example", 1500), 1460));
    add(tls::Segments("192.168.0.10", 50001, "2.2.2.2", 443, hello("www.second.example", 0), 1460));
    // .20: the name in the third segment, on another port.
    add(tls::Segments("192.168.0.20", 50002, "3.3.3.3", 8443, hello("cdn.example.org", 3000), 1460));
    // Decoys: a server's hello-like bytes inbound, a hello between inside hosts, and one
    // whose second segment was never captured.
    add(tls::Segments("4.4.4.4", 443, "192.168.0.30", 50003, hello("inbound.example", 0), 1460));
    add(tls::Segments("192.168.0.30", 50004, "192.168.0.31", 443, hello("local.example", 0), 1460));
    frames.push_back(tls::Segments("192.168.0.40", 50005, "5.5.5.5", 443, hello("lost.example", 1500), 1460)[0]);
    frames::WritePcap("t.pcap", frames);

    const Outcome o = RunShell("./ombrixview --headless --replay t.pcap" + std::string(kReplayArgs));
    ASSERT_EQ(o.exitCode, 0) << o.err;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("Ombrix_DB.mdb", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // The empty page is stored as an empty text field is: NULL.
    EXPECT_EQ(Query(db, "SELECT SourceIP, DestinationIP, HostName, SubAddress, AccCount FROM VisitSite ORDER BY SourceIP"),
              "192.168.0.10|1.1.1.1|www.first.example|NULL|2;192.168.0.20|3.3.3.3|cdn.example.org|NULL|1");
    sqlite3_close(db);
}

std::string ReadText(const std::string& path) {
    std::stringstream s;
    s << std::ifstream(path).rdbuf();
    return s.str();
}

// Starts `argv` with stdout and stderr going to the files named; returns its pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& out, const std::string& err) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// Waits until the file holds `text`; false after `seconds`.
bool WaitForText(const std::string& path, const std::string& text, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (ReadText(path).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The exit status of `pid`, waiting at most `seconds` (then it is killed: -1).
int WaitForExit(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

class RunningProgramTest : public ::testing::Test {
protected:
    RunningProgramTest() {
        std::filesystem::copy_file(OMBRIX_PROGRAM, dir.path() / "ombrixview");
        setenv("OMBRIX_REGISTRY_DIR", dir.path().c_str(), 1);
        std::vector<Bytes> frames;
        for (int i = 0; i < 100; ++i) frames.push_back(frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, 1000));
        frames::WritePcap("t.pcap", frames);
    }
    ~RunningProgramTest() override { unsetenv("OMBRIX_REGISTRY_DIR"); }
    TempDir dir{true};
    const std::vector<std::string> run = {"./ombrixview", "--headless", "--replay", "t.pcap",
                                          "--range", "192.168.0.1-192.168.0.254"};
};

// Two copies on one folder: the second ends at once, naming the folder and the first.
TEST_F(RunningProgramTest, ASecondCopyOnTheSameDatabaseIsRefused) {
    const pid_t first = Spawn(run, "out1.txt", "err1.txt");
    ASSERT_TRUE(WaitForText("err1.txt", "Monitoring since", 20)) << ReadText("err1.txt");
    const pid_t second = Spawn(run, "out2.txt", "err2.txt");
    const int secondExit = WaitForExit(second, 20);
    kill(first, SIGTERM);
    EXPECT_EQ(WaitForExit(first, 20), 0) << ReadText("err1.txt");
    EXPECT_NE(secondExit, 0);
    const std::string said = ReadText("err2.txt");
    EXPECT_NE(said.find(std::filesystem::current_path().string()), std::string::npos) << said;
    EXPECT_NE(said.find("process " + std::to_string(first)), std::string::npos) << said;
    EXPECT_EQ(said.find("Monitoring since"), std::string::npos) << said;
}

// A reader of stdout that goes away (| head -1) ends the run cleanly, not by SIGPIPE.
TEST_F(RunningProgramTest, AClosedStdoutStopsTheRunCleanly) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        const int e = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(e, 2);
        std::vector<char*> args;
        for (const std::string& a : run) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    // Read the first line of the first step, then go away.
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') {}
    close(fds[0]);
    EXPECT_EQ(WaitForExit(pid, 30), 0) << ReadText("err.txt");
    EXPECT_NE(ReadText("err.txt").find("Standard output was closed: stopping."), std::string::npos) << ReadText("err.txt");
    EXPECT_TRUE(std::filesystem::exists("Statistics.log"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("Ombrix_DB.mdb", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(Query(db, "SELECT count(*) FROM TrafficStatistic WHERE EndTime > 0"), "1");  // run closed
    sqlite3_close(db);
}

// Writes `bytes` into the named pipe `fifo` once a reader opens it, then keeps its end open
// and quiet until `release` is ready (30 s at most, so a run that waits for the writer to
// close cannot hang the test).
void WriteAndGoQuiet(const std::string& fifo, const std::string& bytes, std::future<void> release) {
    int fd = -1;
    while (fd < 0 && release.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails until a reader has it open
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    release.wait_for(std::chrono::seconds(30));
    close(fd);
}

// A replay from a named pipe whose writer sent 50 frames and went quiet without closing:
// SIGTERM ends the run at once (not when the writer closes), and the 50 frames are counted.
TEST_F(RunningProgramTest, AStopEndsTheReplayOfAQuietPipeAndCountsWhatItSent) {
    constexpr int kFrames = 50, kLength = 1000;
    std::vector<Bytes> frames(kFrames, frames::TcpOfLength("8.8.8.8", 80, "192.168.0.10", 40000, kLength));
    frames::WritePcap("sent.pcap", frames);
    ASSERT_EQ(mkfifo("quiet.pcap", 0600), 0);
    const pid_t pid = Spawn({"./ombrixview", "--headless", "--replay", "quiet.pcap", "--range",
                             "192.168.0.1-192.168.0.254"},
                            "out.txt", "err.txt");
    std::promise<void> release;
    std::thread writer(WriteAndGoQuiet, "quiet.pcap", ReadText("sent.pcap"), release.get_future());
    const bool started = WaitForText("err.txt", "Monitoring since", 20);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the frames take milliseconds
    const auto stopping = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const int exitCode = WaitForExit(pid, 40);
    const auto stopTook = std::chrono::steady_clock::now() - stopping;
    release.set_value();
    writer.join();
    ASSERT_TRUE(started) << ReadText("err.txt");
    EXPECT_EQ(exitCode, 0) << ReadText("err.txt");
    EXPECT_LT(stopTook, std::chrono::seconds(5)) << "the bound is 2 s; the rest is margin";
    EXPECT_EQ(StoredDownload(), kFrames * kLength);
}

// Two network namespaces joined by a veth pair, made for one test and removed after it.
class VethPair {
public:
    // IPv4 only (10.77.0.1 and .2); or, `dualStack`, IPv6 on both ends (fd00:77::1 and ::2)
    // and IPv4 on a only.
    explicit VethPair(bool dualStack = false) {
        const std::string tag = std::to_string(getpid());
        a_ = "ombrix-a-" + tag;
        b_ = "ombrix-b-" + tag;
        const std::string macA = "$(ip netns exec " + a_ + " cat /sys/class/net/va/address)";
        const std::string macB = "$(ip netns exec " + b_ + " cat /sys/class/net/vb/address)";
        std::string sh =
            "ip netns add " + a_ + " && ip netns add " + b_ +
            " && ip link add va" + tag + " type veth peer name vb" + tag +
            " && ip link set va" + tag + " netns " + a_ + " name va && ip link set vb" + tag + " netns " + b_ +
            " name vb && ip -n " + a_ + " addr add 10.77.0.1/24 dev va";
        if (dualStack) {
            sh += " && ip -n " + a_ + " -6 addr add fd00:77::1/64 dev va nodad && ip -n " + b_ +
                  " -6 addr add fd00:77::2/64 dev vb nodad && ip -n " + a_ + " link set va up && ip -n " + b_ +
                  " link set vb up && ip -n " + a_ + " -6 neigh replace fd00:77::2 lladdr " + macB +
                  " dev va && ip -n " + b_ + " -6 neigh replace fd00:77::1 lladdr " + macA + " dev vb";
        } else {
            sh += " && ip -n " + b_ + " addr add 10.77.0.2/24 dev vb && ip -n " + a_ + " link set va up && ip -n " +
                  b_ + " link set vb up && ip netns exec " + a_ + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1" +
                  " && ip netns exec " + b_ + " sysctl -qw net.ipv6.conf.all.disable_ipv6=1";
        }
        sh += " && ip -n " + a_ + " neigh replace 10.77.0.2 lladdr " + macB + " dev va";
        up_ = std::system((sh + " 2>/dev/null").c_str()) == 0;
    }
    ~VethPair() {
        std::system(("ip netns del " + a_ + " 2>/dev/null; ip netns del " + b_ + " 2>/dev/null").c_str());
    }
    bool up() const { return up_; }
    const std::string& a() const { return a_; }
    const std::string& b() const { return b_; }

    // Sends `count` UDP datagrams with `payload` bytes each from namespace `from` to
    // [`to`]:9 (an IPv6 address); returns how many the sender's kernel took.
    static int SendUdp6(const std::string& from, const char* to, int count, int payload) {
        int sent = 0;
        std::thread sender([&] {
            const int ns = open(("/var/run/netns/" + from).c_str(), O_RDONLY);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return;
            close(ns);
            const int fd = socket(AF_INET6, SOCK_DGRAM, 0);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_port = htons(9);
            inet_pton(AF_INET6, to, &address.sin6_addr);
            const std::string data(static_cast<size_t>(payload), 'x');
            for (int i = 0; i < count; ++i) {
                if (sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address) ==
                    static_cast<ssize_t>(data.size())) {
                    ++sent;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            close(fd);
        });
        sender.join();
        return sent;
    }

    // Sends `count` UDP datagrams of `ipLength` bytes from a to b at `perSecond`; returns how
    // many the sender's kernel took.
    int SendFromA(int count, int ipLength, int perSecond) const {
        int sent = 0;
        std::thread sender([&] {
            const int ns = open(("/var/run/netns/" + a_).c_str(), O_RDONLY);
            if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) return;
            close(ns);
            const int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(9);
            inet_pton(AF_INET, "10.77.0.2", &to.sin_addr);
            const std::string payload(static_cast<size_t>(ipLength - 28), 'x');
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < count; ++i) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * i / perSecond));
                if (sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
                    static_cast<ssize_t>(payload.size())) {
                    ++sent;
                }
            }
            close(fd);
        });
        sender.join();
        return sent;
    }

private:
    std::string a_, b_;
    bool up_ = false;
};

// Every frame of a live burst is either counted or reported as dropped in the step line.
TEST_F(RunningProgramTest, AFrameOfALiveBurstIsCountedOrReportedDropped) {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: network namespaces need root; the live burst is untested";
    VethPair pair;
    if (!pair.up()) GTEST_SKIP() << "SKIPPED LOUDLY: the veth pair in two namespaces could not be made";
    const pid_t pid = Spawn({"ip", "netns", "exec", pair.b(), "./ombrixview", "--headless", "--interface", "vb",
                             "--range", "10.77.0.1-10.77.0.254"},
                            "out.txt", "err.txt");
    ASSERT_TRUE(WaitForText("err.txt", "Monitoring since", 20)) << ReadText("err.txt");
    constexpr int kIpLength = 1000;
    const int sent = pair.SendFromA(20000, kIpLength, 5000);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(pid, SIGTERM);
    ASSERT_EQ(WaitForExit(pid, 30), 0) << ReadText("err.txt");

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("Ombrix_DB.mdb", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::string bytes = Query(db, "SELECT AccBytes FROM TrafficPath WHERE SourceIP='10.77.0.1' AND DestinationIP='10.77.0.2'");
    sqlite3_close(db);
    const long counted = bytes.empty() ? 0 : std::stol(bytes) / kIpLength;
    // The last step line tells the run's drops, when there were any.
    const std::string out = ReadText("out.txt");
    long dropped = 0;
    const size_t at = out.rfind(" frames dropped");
    if (at != std::string::npos) dropped = std::stol(out.substr(out.rfind(", ", at) + 2));
    std::cout << "sent " << sent << ", counted " << counted << ", reported dropped " << dropped << "\n";
    EXPECT_LE(counted, sent);
    EXPECT_GE(counted + dropped, sent);
}

// A live run on a veth pair with real IPv6 traffic: a (10.77.0.1 and fd00:77::1) is a host
// of the range, known to the monitor by its IPv4 frames; b (fd00:77::2 only, the monitor's
// end) is not. a's IPv6 datagrams to b are its internet upload, b's to a its download.
TEST_F(RunningProgramTest, LiveIpv6TrafficCountsIntoTheHostOfItsEthernetAddress) {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: network namespaces need root; live IPv6 is untested";
    VethPair pair(true);
    if (!pair.up()) GTEST_SKIP() << "SKIPPED LOUDLY: the dual-stack veth pair could not be made; live IPv6 is untested";
    const pid_t pid = Spawn({"ip", "netns", "exec", pair.b(), "./ombrixview", "--headless", "--interface", "vb",
                             "--range", "10.77.0.1-10.77.0.254"},
                            "out.txt", "err.txt");
    ASSERT_TRUE(WaitForText("err.txt", "Monitoring since", 20)) << ReadText("err.txt");
    pair.SendFromA(5, 100, 1000);  // IPv4 from a: the monitor learns a's Ethernet address
    constexpr int kUp = 120, kUpPayload = 700, kDown = 80, kDownPayload = 1200;
    const int up = VethPair::SendUdp6(pair.a(), "fd00:77::2", kUp, kUpPayload);
    const int down = VethPair::SendUdp6(pair.b(), "fd00:77::1", kDown, kDownPayload);
    std::this_thread::sleep_for(std::chrono::seconds(4));  // at least one statistics step
    kill(pid, SIGTERM);
    ASSERT_EQ(WaitForExit(pid, 30), 0) << ReadText("err.txt");
    ASSERT_EQ(up, kUp);
    ASSERT_EQ(down, kDown);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2("Ombrix_DB.mdb", &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // IPv6 length: 40 bytes of header, 8 of UDP, the payload.
    EXPECT_EQ(Query(db, "SELECT round(Internet_AccUPBytes * 1e6), round(Internet_AccDNBytes * 1e6) FROM "
                        "TrafficStatistic WHERE IP='10.77.0.1' ORDER BY StepTime DESC LIMIT 1"),
              std::to_string(kUp * (48 + kUpPayload)) + ".0|" + std::to_string(kDown * (48 + kDownPayload)) + ".0")
        << ReadText("out.txt");
    EXPECT_EQ(Query(db, "SELECT SourceIP, DestinationIP, AccBytes, HostIP FROM TrafficPath6 ORDER BY SourceIP"),
              "fd00:77::1|fd00:77::2|" + std::to_string(kUp * (48 + kUpPayload)) + "|10.77.0.1;fd00:77::2|fd00:77::1|" +
                  std::to_string(kDown * (48 + kDownPayload)) + "|10.77.0.1");
    sqlite3_close(db);
}
}  // namespace
}  // namespace ombrix::testing
