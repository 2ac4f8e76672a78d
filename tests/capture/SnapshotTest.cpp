// The statistics snapshot files: layout, load fallbacks, save with backup, location.

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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
// damage that kept the size, something else under its name) hides neither the backup
// nor, at the next stop, the backup's totals.
TEST_F(SnapshotTest, LoadTakesTheBackupWhenTheCurrentFileIsNotWhole) {
    enum class Kind { None, Whole, Cut, Long, Directory, Fifo, Link, Huge, HugeSum, Future, Random };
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
        {"log is a pipe", Kind::Fifo, 0, Kind::Whole, 222},
        {"log is a link to a whole snapshot", Kind::Link, 0, Kind::Whole, 222},
        {"log with a total past a year at 100 Gbit/s", Kind::Huge, 0, Kind::Whole, 222},
        {"log whose categories add up past it", Kind::HugeSum, 0, Kind::Whole, 222},
        {"log written two days from now", Kind::Future, 0, Kind::Whole, 222},
        {"random log of the right size", Kind::Random, 0, Kind::Whole, 222},
        {"random log, random backup", Kind::Random, 0, Kind::Random, 0},
    };
    const int64_t now = clock.UnixSeconds();
    auto make = [&](const fs::path& path, Kind kind, std::size_t size, uint64_t web) {
        Bytes data = SnapshotWithWebDay5(web);
        CategoryHistory h;
        switch (kind) {
            case Kind::None: return;
            case Kind::Directory: fs::create_directory(path); return;
            case Kind::Fifo: mkfifo(path.c_str(), 0600); return;
            case Kind::Link:
                WriteFile(dir.path() / "elsewhere", data);
                fs::create_symlink(dir.path() / "elsewhere", path);
                return;
            case Kind::Whole: break;
            case Kind::Cut:
            case Kind::Long: data.resize(size, 0x5a); break;
            case Kind::Huge:
                h.MonthlyUp[11].Set(Category::Other, snapshot::kMaxRecordBytes + 1);
                data = snapshot::Encode(h, 0);
                break;
            case Kind::HugeSum:
                h.DailyDown[0].Set(Category::Web, snapshot::kMaxRecordBytes / 2 + 1);
                h.DailyDown[0].Set(Category::Udp, snapshot::kMaxRecordBytes / 2 + 1);
                data = snapshot::Encode(h, 0);
                break;
            case Kind::Future:
                data = snapshot::Encode(CategoryHistory{}, static_cast<uint32_t>(now + 2 * 86400));
                break;
            case Kind::Random: {
                uint32_t seed = 12345;
                for (uint8_t& b : data) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
                break;
            }
        }
        WriteFile(path, data);
    };
    // What is not loaded is not kept either: it was damaged.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Log());
        fs::remove_all(Backup());
        make(Log(), c.log, c.logSize, 111);
        make(Backup(), c.backup, 5000, 222);
        CategoryHistory history;
        snapshot::Load(dir.path().string(), history, now);
        EXPECT_EQ(history.DailyUp[4].Web(), c.expected);
        EXPECT_EQ(history.MonthlyUp[11].Other() + history.DailyDown[0].Web(), 0u);

        // The next stop keeps what was loaded, and a good backup survives a bad current file.
        ASSERT_TRUE(snapshot::Save(dir.path().string(), history, static_cast<uint32_t>(now)));
        CategoryHistory again;
        snapshot::Load(dir.path().string(), again, now);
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

// A save that cannot write its new file says why, leaves both files as they were and
// neither waits for a pipe nor writes through a link.
TEST_F(SnapshotTest, AFailedSaveSaysWhyAndChangesNothing) {
    const fs::path fresh = dir.path() / snapshot::kTemporaryName;
    const fs::path target = dir.path() / "target";
    struct Case {
        const char* what;
        std::function<void()> block;
        const char* reason;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(fresh); }, "not a regular file"},
        {"a pipe", [&] { mkfifo(fresh.c_str(), 0600); }, "not a regular file"},
        {"a link", [&] { WriteFile(target, {}); fs::create_symlink(target, fresh); }, "not a regular file"},
        {"a link to nowhere", [&] { fs::create_symlink(dir.path() / "nowhere", fresh); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(Log(), SnapshotWithWebDay5(111));
        WriteFile(Backup(), SnapshotWithWebDay5(222));
        fs::remove_all(fresh);
        fs::remove_all(target);
        c.block();
        CategoryHistory history;
        history.DailyUp[4].Set(Category::Web, 333);
        std::string error;
        EXPECT_FALSE(snapshot::Save(dir.path().string(), history, 0, &error));
        EXPECT_NE(error.find(fresh.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(ReadFile(Log()), SnapshotWithWebDay5(111));
        EXPECT_EQ(ReadFile(Backup()), SnapshotWithWebDay5(222));
        EXPECT_FALSE(fs::exists(target) && fs::file_size(target) != 0);
        EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
    }
}

// A full disk: the new file is cut short, removed, and the failure named.
TEST_F(SnapshotTest, ASaveOnAFullDiskSaysSo) {
    const fs::path small = dir.path() / "small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "SKIPPED LOUDLY: mounting a small tmpfs needs root (CAP_SYS_ADMIN); the full disk is untested";
    }
    {
        std::ofstream fill(small / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {}
    }
    std::string error;
    const bool saved = snapshot::Save(small.string(), CategoryHistory{}, 0, &error);
    const bool left = fs::exists(small / snapshot::kTemporaryName) || fs::exists(small / snapshot::kCurrentName);
    umount2(small.c_str(), MNT_DETACH);
    EXPECT_FALSE(saved);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
    EXPECT_FALSE(left);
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

// Two runs on two databases, one after the other and both stopped: each database's folder
// holds its own totals.
TEST_F(SnapshotTest, EachDatabaseFolderHasItsOwnSnapshot) {
    const int day = Analyzer().CurrentDay();
    std::vector<std::unique_ptr<CTrafficAnalyzer>> runs;
    for (const char* folder : {"a", "b"}) {
        fs::create_directory(dir.path() / folder);
        AnalyzerSettings settings = Settings();
        settings.databaseFile = (dir.path() / folder / "Ombrix_DB.mdb").string();
        runs.push_back(std::make_unique<CTrafficAnalyzer>(settings, clock, messages));
        EXPECT_EQ(runs.back()->SnapshotDirectory(), (dir.path() / folder).string());
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        ReceiveBuffer buffer;
        buffer.Add(frames::TcpOfLength("192.168.0.10", 3000, "1.1.1.1", 80, 100 * (i + 1)));
        runs[i]->ProcessBuffer(buffer.data(), buffer.size());
    }
    for (auto& run : runs) run->StopCapture();
    for (const auto& [folder, web] : {std::pair{"a", 100u}, std::pair{"b", 200u}}) {
        CategoryHistory h;
        ASSERT_TRUE(snapshot::Load((dir.path() / folder).string(), h, clock.UnixSeconds())) << folder;
        EXPECT_EQ(h.DailyUp[day - 1].Web(), web) << folder;
    }
    EXPECT_FALSE(fs::exists(Log()));
}

// The one snapshot an earlier version kept beside the program (or in the data folder) goes
// to the first database that starts without one, and to no other; a folder that holds a
// database keeps its own.
TEST_F(SnapshotTest, AFormerSnapshotIsTakenOverByOneDatabase) {
    const fs::path former = dir.path() / "program";
    const fs::path withDatabase = dir.path() / "menu";
    fs::create_directories(former);
    fs::create_directories(withDatabase);
    WriteFile(former / "Statistics.log", SnapshotWithWebDay5(500));
    WriteFile(withDatabase / "Statistics.log", SnapshotWithWebDay5(700));
    WriteFile(withDatabase / "Ombrix_DB.mdb", {});
    struct Case {
        const char* folder;
        uint64_t expected;
    } cases[] = {{"first", 500}, {"second", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        fs::create_directory(dir.path() / c.folder);
        AnalyzerSettings settings = Settings();
        settings.programDirectory = former.string();
        settings.dataDirectory = withDatabase.string();
        settings.databaseFile = (dir.path() / c.folder / "Ombrix_DB.mdb").string();
        CTrafficAnalyzer run(settings, clock, messages);
        EXPECT_EQ(run.History().DailyUp[4].Web(), c.expected);
    }
    EXPECT_FALSE(fs::exists(former / "Statistics.log"));
    EXPECT_TRUE(fs::exists(withDatabase / "Statistics.log"));
}

// A stop that cannot save tells why, and the next good save clears it.
TEST_F(SnapshotTest, TheAnalyzerKeepsTheReasonOfAFailedSave) {
    const fs::path fresh = dir.path() / snapshot::kTemporaryName;
    mkfifo(fresh.c_str(), 0600);
    Analyzer().StopCapture();
    EXPECT_NE(Analyzer().SnapshotError().find(fresh.string()), std::string::npos) << Analyzer().SnapshotError();
    fs::remove(fresh);
    EXPECT_TRUE(Analyzer().SaveSnapshot());
    EXPECT_EQ(Analyzer().SnapshotError(), "");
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
