// The run's exclusive lock on the database file, and the start's messages for a folder
// where the database cannot be made.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "TempDir.h"
#include "store/DatabaseLock.h"
#include "store/Tables.h"

namespace ombrix {
namespace {

namespace fs = std::filesystem;

TEST(DatabaseLockTest, ASecondLockOnTheFileIsRefusedWithTheFolderAndTheHolder) {
    testing::TempDir dir(true);
    std::string error;
    auto first = DatabaseLock::Acquire(error);
    ASSERT_TRUE(first) << error;
    EXPECT_TRUE(fs::exists(dir.path() / CRecordset::kDatabaseFile));

    // A lock of another open file description conflicts even within one process.
    EXPECT_FALSE(DatabaseLock::Acquire(error));
    EXPECT_NE(error.find(dir.path().string()), std::string::npos) << error;
    EXPECT_NE(error.find("process " + std::to_string(getpid())), std::string::npos) << error;

    // The store works beside the lock, and the lock is free again once released.
    CRecordset_OptionOperation rs;
    rs.Open();
    rs.Close();
    first.reset();
    EXPECT_TRUE(DatabaseLock::Acquire(error)) << error;
}

// Takes the lock (or, with `viaStore`, opens a table object) in a child process whose
// working folder is `folder`; with `unprivileged` a root child drops to user nobody first.
// Returns the child's text: its error, or "locked" / "opened".
std::string InChild(const fs::path& folder, bool unprivileged, bool viaStore) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        if (chdir(folder.c_str()) != 0) _exit(4);
        std::string text;
        if (viaStore) {
            try {
                CRecordset_OptionOperation rs;
                rs.Open();
                text = "opened";
            } catch (const StoreError& e) {
                text = e.what();
            }
        } else if (DatabaseLock::Acquire(text)) {
            text = "locked";
        }
        if (write(fds[1], text.data(), text.size()) < 0) _exit(5);
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return text;
}

TEST(DatabaseLockTest, AFolderWithoutWritePermissionIsNamedAsSuch) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "closed";
    fs::create_directory(folder);
    chmod(folder.c_str(), 0555);
    chmod(dir.path().c_str(), 0755);
    if (getuid() != 0 && access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "the folder stays writable";
    for (const bool viaStore : {false, true}) {
        SCOPED_TRACE(viaStore ? "store" : "lock");
        const std::string text = InChild(folder, true, viaStore);
        EXPECT_NE(text.find("no permission"), std::string::npos) << text;
        if (!viaStore) {
            EXPECT_NE(text.find("cannot create the database in " + folder.string()), std::string::npos) << text;
        }
    }
    chmod(folder.c_str(), 0755);
}

// A folder that cannot be written, holding a database that can: the store could open the
// file but never write it (its journal goes beside it), so the lock is refused at once with
// the folder's name.
TEST(DatabaseLockTest, AReadOnlyFolderWithADatabaseIsNamed) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "closed";
    fs::create_directory(folder);
    std::ofstream(folder / CRecordset::kDatabaseFile).close();
    chmod((folder / CRecordset::kDatabaseFile).c_str(), 0666);
    chmod(folder.c_str(), 0555);
    chmod(dir.path().c_str(), 0755);
    if (getuid() != 0 && access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "the folder stays writable";
    const std::string text = InChild(folder, true, false);
    chmod(folder.c_str(), 0755);
    EXPECT_NE(text.find("cannot write in the database folder " + folder.string()), std::string::npos) << text;
    EXPECT_NE(text.find("no permission"), std::string::npos) << text;
}

TEST(DatabaseLockTest, AFullDiskIsNamedAsSuch) {
    testing::TempDir dir;
    const fs::path folder = dir.path() / "small";
    fs::create_directory(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "SKIPPED LOUDLY: mounting a small tmpfs needs root (CAP_SYS_ADMIN); the full-disk message is untested";
    }
    {
        // Fill the disk.
        std::ofstream fill(folder / "fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {}
    }
    const std::string locked = InChild(folder, false, false);
    const std::string opened = InChild(folder, false, true);
    umount2(folder.c_str(), MNT_DETACH);
    EXPECT_NE(opened.find("disk full"), std::string::npos) << "lock: " << locked << "\nstore: " << opened;
}

}  // namespace
}  // namespace ombrix
