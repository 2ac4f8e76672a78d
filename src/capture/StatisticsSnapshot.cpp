#include "capture/StatisticsSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/CaptureRecord.h"

namespace ombrix {

void CategoryHistory::Clear() {
    for (auto* records : {&DailyDown, &DailyUp}) {
        for (CategoryCounters& c : *records) c.Clear();
    }
    for (auto* records : {&MonthlyDown, &MonthlyUp}) {
        for (CategoryCounters& c : *records) c.Clear();
    }
}

namespace snapshot {
namespace {

constexpr std::size_t kReserved = 64;

void StoreLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint64_t LoadLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Calls f(records) for the four arrays in file order.
template <class History, class F>
void ForEachArray(History& h, F&& f) {
    f(h.DailyDown.data(), h.DailyDown.size());
    f(h.DailyUp.data(), h.DailyUp.size());
    f(h.MonthlyDown.data(), h.MonthlyDown.size());
    f(h.MonthlyUp.data(), h.MonthlyUp.size());
}

std::string Join(const std::string& dir, const char* name) {
    return (std::filesystem::path(dir) / name).string();
}

std::string Failure(const std::string& what, const std::string& path, int error) {
    return what + " " + path + ": " + std::strerror(error);
}

// Reads `path` into `data` when it is a whole snapshot: a regular file of exactly the
// layout's size (anything else is a snapshot cut short by a crash or a full disk, or not
// a snapshot at all) with plausible values. Neither a link nor a pipe is opened.
bool ReadWholeSnapshot(const std::string& path, int64_t nowUnix, std::vector<uint8_t>& data) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                 static_cast<std::size_t>(st.st_size) == kFileSize;
    if (whole) {
        data.assign(kFileSize, 0);
        std::size_t got = 0;
        while (got < kFileSize) {
            const ssize_t n = read(fd, data.data() + got, kFileSize - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        whole = got == kFileSize && IsPlausible(data.data(), data.size(), nowUnix);
    }
    close(fd);
    return whole;
}

bool IsWholeSnapshot(const std::string& path, int64_t nowUnix) {
    std::vector<uint8_t> data;
    return ReadWholeSnapshot(path, nowUnix, data);
}

// Writes `data` to a new regular file at `path` and flushes it to the disk. The name is
// not followed through a link, and a pipe or a device under it is refused, never waited
// for. On failure `error` says why; a file this call opened is removed again.
bool WriteDurably(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    const std::string notAFile = "cannot create " + path + ": something that is not a regular file is in its place";
    if (fd < 0) {
        // A link (not followed), a folder, a pipe without a reader.
        const int why = errno;
        error = why == ELOOP || why == EISDIR || why == ENXIO ? notAFile : Failure("cannot create", path, why);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = notAFile;
        return false;
    }
    bool ok = ftruncate(fd, 0) == 0;
    if (!ok) error = Failure("cannot write", path, errno);
    std::size_t put = 0;
    while (ok && put < data.size()) {
        const ssize_t n = write(fd, data.data() + put, data.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = Failure("cannot write", path, n < 0 ? errno : ENOSPC);
            ok = false;
            break;
        }
        put += static_cast<std::size_t>(n);
    }
    if (ok && fsync(fd) != 0) {
        error = Failure("cannot write", path, errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        error = Failure("cannot write", path, errno);
        ok = false;
    }
    if (!ok) unlink(path.c_str());
    return ok;
}

// Makes the renames in `dir` durable; a failure only weakens that, so it is ignored.
void SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::vector<uint8_t> Encode(const CategoryHistory& history, uint32_t unixTime) {
    std::vector<uint8_t> data(kFileSize, 0);
    CaptureRecord::StoreLe32(data.data(), 1);
    std::size_t offset = 4;
    ForEachArray(history, [&](const CategoryCounters* records, std::size_t count) {
        for (std::size_t r = 0; r < count; ++r, offset += kRecordSize) {
            for (int c = 0; c < kCategoryCount; ++c) {
                StoreLe64(&data[offset + kReserved + 8 * c],
                          records[r].Get(static_cast<Category>(c)));
            }
        }
    });
    CaptureRecord::StoreLe32(&data[offset], unixTime);
    return data;
}

void Decode(const uint8_t* data, std::size_t size, CategoryHistory& history) {
    std::size_t offset = 4;
    ForEachArray(history, [&](CategoryCounters* records, std::size_t count) {
        for (std::size_t r = 0; r < count; ++r, offset += kRecordSize) {
            for (int c = 0; c < kCategoryCount; ++c) {
                const std::size_t at = offset + kReserved + 8 * c;
                if (at + 8 <= size) records[r].Set(static_cast<Category>(c), LoadLe64(data + at));
            }
        }
    });
}

bool IsPlausible(const uint8_t* data, std::size_t size, int64_t nowUnix) {
    if (size != kFileSize) return false;
    for (std::size_t offset = 4; offset + kRecordSize <= kFileSize - 4; offset += kRecordSize) {
        uint64_t total = 0;
        for (int c = 0; c < kCategoryCount; ++c) {
            const uint64_t bytes = LoadLe64(data + offset + kReserved + 8 * c);
            if (bytes > kMaxRecordBytes) return false;
            total += bytes;  // at most six times the limit: no overflow
        }
        if (total > kMaxRecordBytes) return false;
    }
    const int64_t written = CaptureRecord::LoadLe32(data + kFileSize - 4);
    return written <= nowUnix + kFutureSlackSeconds;
}

bool Load(const std::string& directory, CategoryHistory& history, int64_t nowUnix) {
    history.Clear();
    if (directory.empty()) return false;
    std::vector<uint8_t> data;
    if (!ReadWholeSnapshot(Join(directory, kCurrentName), nowUnix, data) &&
        !ReadWholeSnapshot(Join(directory, kBackupName), nowUnix, data)) {
        return false;
    }
    Decode(data.data(), data.size(), history);
    return true;
}

bool Save(const std::string& directory, const CategoryHistory& history, uint32_t unixTime,
          std::string* error) {
    const std::string dir = directory.empty() ? std::string(".") : directory;
    const std::string current = Join(dir, kCurrentName);
    const std::string backup = Join(dir, kBackupName);
    const std::string fresh = Join(dir, kTemporaryName);
    std::string why;

    // The new snapshot is complete on disk before it replaces anything, so a crash at any
    // moment leaves a good current file or a good backup.
    if (!WriteDurably(fresh, Encode(history, unixTime), why)) {
        if (error) *error = why;
        return false;
    }
    // The previous snapshot becomes the backup only when it is a whole one: a damaged
    // current file must not push the good backup out. (The time of writing of a file
    // written before this one cannot lie past this one's.)
    if (IsWholeSnapshot(current, unixTime)) {
        // Through a second link, so that the backup is replaced in one step and the current
        // file stays in place until the new one replaces it.
        const std::string backupLink = backup + ".tmp";
        unlink(backupLink.c_str());
        if (link(current.c_str(), backupLink.c_str()) == 0) {
            if (std::rename(backupLink.c_str(), backup.c_str()) != 0) unlink(backupLink.c_str());
        } else {
            std::rename(current.c_str(), backup.c_str());
        }
    } else {
        rmdir(current.c_str());  // an empty folder under the name; a full one is kept
    }
    if (std::rename(fresh.c_str(), current.c_str()) != 0) {
        if (error) *error = Failure("cannot put the new snapshot in place of", current, errno);
        unlink(fresh.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

std::string DirectoryForDatabase(const std::string& databaseFile) {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(databaseFile, ec);
    if (ec) full = databaseFile;
    return full.lexically_normal().parent_path().string();
}

void TakeOverFormerSnapshot(const std::string& directory, const std::string& formerDirectory,
                            const std::string& databaseName) {
    if (directory.empty() || formerDirectory.empty()) return;
    std::error_code ec;
    if (std::filesystem::equivalent(directory, formerDirectory, ec)) return;
    if (Exists(Join(formerDirectory, databaseName.c_str()))) return;
    for (const char* name : {kCurrentName, kBackupName}) {
        if (Exists(Join(directory, name))) return;
    }
    for (const char* name : {kCurrentName, kBackupName}) {
        // A rename moves a file whole or not at all; across file systems it fails and the
        // former file stays where it is.
        std::rename(Join(formerDirectory, name).c_str(), Join(directory, name).c_str());
    }
}

}  // namespace snapshot
}  // namespace ombrix
