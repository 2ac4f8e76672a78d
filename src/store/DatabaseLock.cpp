/*
 * Takes an exclusive, non-blocking flock on a database file, creating the file when it is missing,
 * and returns a DatabaseLock that owns the open descriptor; the destructor closes it, which
 * releases the lock. When another process holds the lock, /proc/locks is searched so the refusal
 * can name that process. The two wrappers turn the Problem into English text, one for a given file
 * and one through the default store.
 */
#include "store/DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "store/StoreBackend.h"

namespace ombrix {
namespace {

std::string FolderOf(const std::string& file) {
    std::error_code ec;
    // The path is made absolute first because a bare file name has no parent. A name with no
    // folder, run in working folder W, gives W rather than an empty folder. If absolute fails, the
    // given path is used as it stands.
    const std::filesystem::path full = std::filesystem::absolute(file, ec);
    return (ec ? std::filesystem::path(file) : full).parent_path().string();
}

// The process that holds an flock on the file of `st`, from /proc/locks; 0 when unknown.
pid_t FlockHolder(const struct stat& st) {
    std::ifstream locks("/proc/locks");
    char wanted[64];
    // /proc/locks names a file as major:minor:inode, with the device numbers in two-digit hex and
    // the inode in decimal; this builds that text from the stat.
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->".
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long pid = 0;
        fields >> number >> kind;
        if (kind == "->") fields >> kind;
        fields >> mode >> access >> pid >> device;
        if (kind == "FLOCK" && device == wanted && pid > 0) return static_cast<pid_t>(pid);
    }
    return 0;
}

}  // namespace

std::unique_ptr<DatabaseLock> DatabaseLock::Acquire(std::string& error) {
    Problem refusal;
    auto lock = DefaultStore().Lock(refusal);
    if (!lock) error = EnglishText(refusal);
    return lock;
}

std::unique_ptr<DatabaseLock> DatabaseLock::Acquire(const std::string& file, std::string& error) {
    Problem refusal;
    auto lock = Acquire(file, refusal);
    if (!lock) error = EnglishText(refusal);
    return lock;
}

std::unique_ptr<DatabaseLock> DatabaseLock::Acquire(const std::string& file, Problem& refusal) {
    const std::string folder = FolderOf(file);
    std::error_code ec;
    // Whether the file existed is noted before open can create it, so a failure is reported as
    // "not writable" or as "not created".
    const bool existed = std::filesystem::exists(file, ec);
    // O_CLOEXEC keeps a started child from inheriting the descriptor, and with it a share of the
    // flock that would outlive this object.
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int why = errno;
        refusal = existed ? Problem(ProblemCode::DatabaseNotWritable, {file, folder}, CauseOfErrno(why), std::strerror(why))
                          : Problem(ProblemCode::DatabaseNotCreated, {folder}, CauseOfErrno(why), std::strerror(why));
        return nullptr;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        struct stat st {};
        // The holder is looked up before close, while fstat can still read the device and inode; 0
        // means none was found.
        const pid_t holder = fstat(fd, &st) == 0 ? FlockHolder(st) : 0;
        close(fd);
        if (why != EWOULDBLOCK) {
            refusal = Problem(ProblemCode::LockFailed, {folder}, Cause::Other, std::strerror(why));
        } else if (holder > 0) {
            refusal = Problem(ProblemCode::LockHeldByOtherCopy, {std::to_string(holder), "", folder, "1"});
        } else {
            refusal = Problem(ProblemCode::LockHeldByOtherProgram, {folder, "1"});
        }
        return nullptr;
    }
    // The store keeps its journal and write-ahead log beside the file: a folder that
    // cannot be written leaves a database that can be opened but never written.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        const int why = errno;
        close(fd);
        refusal = Problem(ProblemCode::DatabaseFolderNotWritable, {folder, file}, CauseOfErrno(why), std::strerror(why));
        return nullptr;
    }
    return std::unique_ptr<DatabaseLock>(new DatabaseLock(fd));
}

DatabaseLock::~DatabaseLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace ombrix
