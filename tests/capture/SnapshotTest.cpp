// The statistics snapshot files: layout, load fallbacks, save with backup, location.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AnalyzerFixture.h"
#include "common/ProgramFiles.h"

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
    static Bytes SnapshotWithWebDay5(uint64_t bytes) {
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

// A current file that is not a whole snapshot (a crash during its write, a full disk,
// something else under its name) hides neither the backup nor, at the next stop, the
// backup's totals.
TEST_F(SnapshotTest, LoadTakesTheBackupWhenTheCurrentFileIsNotWhole) {
    enum class Kind { None, Whole, Cut, Long, Directory };
    struct Case {
        const char* what;
        Kind log;
        std::size_t logSize;
        Kind backup;
        uint64_t expected;
    } cases[] = {
        {"whole log", Kind::Whole, 9640, Kind::Whole, 111},
        {"only backup", Kind::None, 0, Kind::Whole, 222},
        {"empty log", Kind::Cut, 0, Kind::Whole, 222},
        {"4-byte log", Kind::Cut, 4, Kind::Whole, 222},
        {"log cut one byte short", Kind::Cut, 9639, Kind::Whole, 222},
        {"log one byte long", Kind::Long, 9641, Kind::Whole, 222},
        {"log is a directory", Kind::Directory, 0, Kind::Whole, 222},
        {"4-byte log, no backup", Kind::Cut, 4, Kind::None, 0},
        {"whole log, cut backup", Kind::Whole, 9640, Kind::Cut, 111},
        {"cut log, cut backup", Kind::Cut, 9000, Kind::Cut, 0},
        {"neither", Kind::None, 0, Kind::None, 0},
    };
    auto make = [](const fs::path& path, Kind kind, std::size_t size, uint64_t web) {
        Bytes data = SnapshotWithWebDay5(web);
        switch (kind) {
            case Kind::None: return;
            case Kind::Directory: fs::create_directory(path); return;
            case Kind::Whole: break;
            case Kind::Cut:
            case Kind::Long: data.resize(size, 0x5a); break;
        }
        WriteFile(path, data);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Log());
        fs::remove_all(Backup());
        make(Log(), c.log, c.logSize, 111);
        make(Backup(), c.backup, 5000, 222);
        CategoryHistory history;
        snapshot::Load(dir.path().string(), history);
        EXPECT_EQ(history.DailyUp[4].Web(), c.expected);

        // The next stop keeps what was loaded, and a good backup survives a bad current file.
        ASSERT_TRUE(snapshot::Save(dir.path().string(), history, 0));
        CategoryHistory again;
        snapshot::Load(dir.path().string(), again);
        EXPECT_EQ(again.DailyUp[4].Web(), c.expected);
        const bool logWasWhole = c.log == Kind::Whole;
        if (!logWasWhole && c.backup == Kind::Whole) {
            CategoryHistory backup;
            const Bytes kept = ReadFile(Backup());
            ASSERT_EQ(kept.size(), 9640u);
            snapshot::Decode(kept.data(), kept.size(), backup);
            EXPECT_EQ(backup.DailyUp[4].Web(), 222u);
        }
        EXPECT_FALSE(fs::exists(dir.path() / snapshot::kTemporaryName));
    }
}

// A save that cannot write its new file leaves both files as they were.
TEST_F(SnapshotTest, AFailedSaveChangesNothing) {
    WriteFile(Log(), SnapshotWithWebDay5(111));
    WriteFile(Backup(), SnapshotWithWebDay5(222));
    fs::create_directory(dir.path() / snapshot::kTemporaryName);  // blocks the new file
    CategoryHistory history;
    history.DailyUp[4].Set(Category::Web, 333);
    EXPECT_FALSE(snapshot::Save(dir.path().string(), history, 0));
    EXPECT_EQ(ReadFile(Log()), SnapshotWithWebDay5(111));
    EXPECT_EQ(ReadFile(Backup()), SnapshotWithWebDay5(222));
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
    EXPECT_EQ(UserDataDirectory(), "/tmp/xdg-test/ombrixview");
    setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(UserDataDirectory(), "/home/u/.local/share/ombrixview");
    if (oldXdg)
        setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace ombrix::testing
