// The statistics snapshot files: layout, load fallbacks, save with backup, location.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AnalyzerFixture.h"

namespace ombrix::testing {
namespace {

namespace fs = std::filesystem;

Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}
uint64_t Le64(const Bytes& b, std::size_t at) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

TEST(SnapshotLayoutTest, FieldsAtTheirOffsets) {
    CategoryHistory history;
    history.DailyDown[0].Set(Category::Web, 0x0102030405060708ull);
    history.DailyUp[30].Set(Category::Other, 7);
    history.MonthlyDown[0].Set(Category::Mail, 8);
    history.MonthlyUp[11].Set(Category::Udp, 9);
    const Bytes data = snapshot::Encode(history, 0xA1B2C3D4u);
    ASSERT_EQ(data.size(), 9640u);
    EXPECT_EQ(CaptureRecord::LoadLe32(&data[0]), 1u);
    EXPECT_EQ(Le64(data, 4 + 64), 0x0102030405060708ull);
    EXPECT_EQ(Le64(data, 3476 + 30 * 112 + 104), 7u);
    EXPECT_EQ(Le64(data, 6948 + 72), 8u);
    EXPECT_EQ(Le64(data, 8292 + 11 * 112 + 96), 9u);
    EXPECT_EQ(CaptureRecord::LoadLe32(&data[9636]), 0xA1B2C3D4u);
    for (std::size_t i = 4; i < 4 + 64; ++i) EXPECT_EQ(data[i], 0) << i;  // reserved

    CategoryHistory back;
    snapshot::Decode(data.data(), data.size(), back);
    EXPECT_EQ(back.DailyDown[0].Web(), 0x0102030405060708ull);
    EXPECT_EQ(back.MonthlyUp[11].Udp(), 9u);

    // A cut file fills only the counters that lie wholly within it.
    CategoryHistory cut;
    snapshot::Decode(data.data(), 4 + 64 + 7, cut);
    EXPECT_EQ(cut.DailyDown[0].Web(), 0u);
    snapshot::Decode(data.data(), 4 + 64 + 8, cut);
    EXPECT_EQ(cut.DailyDown[0].Web(), 0x0102030405060708ull);
}

class SnapshotTest : public AnalyzerTest {
protected:
    fs::path Log() const { return dir.path() / "Statistics.log"; }
    fs::path Backup() const { return dir.path() / "Statistics.backup"; }
    Bytes SnapshotWithWebDay5(uint64_t bytes) {
        CategoryHistory h;
        h.DailyUp[4].Set(Category::Web, bytes);
        return snapshot::Encode(h, 0);
    }
};

TEST_F(SnapshotTest, FirstStartWithoutFiles) {
    EXPECT_EQ(Analyzer().History().DailyUp[4].Sum(), 0u);
    EXPECT_FALSE(fs::exists(Log()));
    EXPECT_FALSE(fs::exists(Backup()));
    EXPECT_EQ(Analyzer().SnapshotDirectory(), dir.path().string());
}

TEST_F(SnapshotTest, LoadFallsBackToBackupAndToleratesShortFiles) {
    struct Case {
        const char* what;
        bool log, backup;
        std::size_t logSize;
        uint64_t expected;
    } cases[] = {
        {"log", true, true, 9640, 111},
        {"only backup", false, true, 0, 222},
        {"4-byte log", true, true, 4, 0},
        {"neither", false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Log());
        fs::remove(Backup());
        if (c.log) {
            Bytes data = SnapshotWithWebDay5(111);
            data.resize(c.logSize);
            WriteFile(Log(), data);
        }
        if (c.backup) WriteFile(Backup(), SnapshotWithWebDay5(222));
        CategoryHistory history;
        snapshot::Load(dir.path().string(), history);
        EXPECT_EQ(history.DailyUp[4].Web(), c.expected);
    }
}

TEST_F(SnapshotTest, SavedOn5MarchContinuesOn5April) {
    clock.SetLocal({2026, 3, 5, 12, 0, 0, 4});
    WriteFile(Log(), SnapshotWithWebDay5(1000));
    clock.SetLocal({2026, 4, 5, 9, 0, 0, 0});
    Feed(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 100));
    EXPECT_EQ(Analyzer().History().DailyUp[4].Web(), 1100u);
}

TEST_F(SnapshotTest, TwoRunsLeaveTheFirstAsBackup) {
    FakeCaptureLibrary& lib = FakeCaptureLibrary::Get();
    lib.adapters = {{"eth0", "Ethernet", "192.168.0.2", "255.255.255.0", "192.168.0.1"}};
    const int day = Analyzer().CurrentDay();
    for (int run = 1; run <= 2; ++run) {
        ASSERT_TRUE(Analyzer().StartCapture(0));
        lib.Queue(ReceiveBuffer()
                      .Add(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 100))
                      .bytes());
        ASSERT_TRUE(lib.WaitUntilConsumed());
        Analyzer().StopCapture();
    }
    CategoryHistory log, backup;
    snapshot::Decode(ReadFile(Log()).data(), 9640, log);
    snapshot::Decode(ReadFile(Backup()).data(), 9640, backup);
    EXPECT_EQ(ReadFile(Log()).size(), 9640u);
    EXPECT_EQ(backup.DailyUp[day - 1].Web(), 100u);
    EXPECT_EQ(log.DailyUp[day - 1].Web(), 200u);
    EXPECT_EQ(CaptureRecord::LoadLe32(&ReadFile(Log())[9636]),
              static_cast<uint32_t>(clock.UnixSeconds()));
}

TEST_F(SnapshotTest, UnwritableProgramDirectoryFallsBackToUserDataFolder) {
    // Stand-in for a read-only installation folder: a path that is not a directory.
    const fs::path installed = dir.path() / "usr-bin";
    WriteFile(installed, {});
    const fs::path data = dir.path() / "xdg" / "ombrixview";
    AnalyzerSettings settings = Settings();
    settings.programDirectory = installed.string();
    settings.dataDirectory = data.string();
    {
        CTrafficAnalyzer first(settings, clock, messages);
        EXPECT_EQ(first.SnapshotDirectory(), data.string());
        ReceiveBuffer buffer;
        buffer.Add(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 100));
        first.ProcessBuffer(buffer.data(), buffer.size());
        first.StopCapture();
    }
    EXPECT_TRUE(fs::exists(data / "Statistics.log"));
    CTrafficAnalyzer second(settings, clock, messages);
    EXPECT_EQ(second.History().DailyUp[second.CurrentDay() - 1].Web(), 100u);
}

TEST_F(SnapshotTest, ReadOnlyProgramDirectoryWhenNotRoot) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any folder; covered by the test above";
    const fs::path installed = dir.path() / "opt";
    fs::create_directory(installed);
    chmod(installed.c_str(), 0555);
    EXPECT_EQ(snapshot::ChooseSnapshotDirectory(installed.string(), (dir.path() / "d").string()),
              (dir.path() / "d").string());
    chmod(installed.c_str(), 0755);
}

TEST_F(SnapshotTest, InstalledProgramKeepsItsSnapshotInTheDataFolderEvenAsRoot) {
    const std::string data = (dir.path() / "d").string();
    EXPECT_EQ(snapshot::ChooseSnapshotDirectory("/usr/bin", data), data);
    EXPECT_EQ(snapshot::ChooseSnapshotDirectory(dir.path().string(), data), dir.path().string());
}

TEST(SnapshotLocationTest, UserDataDirectoryFollowsXdg) {
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const std::string saved = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(snapshot::UserDataDirectory(), "/tmp/xdg-test/ombrixview");
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(snapshot::UserDataDirectory(), "/home/u/.local/share/ombrixview");
    if (oldXdg)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace ombrix::testing
