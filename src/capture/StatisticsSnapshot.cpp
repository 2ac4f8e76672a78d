#include "capture/StatisticsSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/CaptureRecord.h"
#include "common/ProgramFiles.h"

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

bool IsWritableDirectory(const std::string& dir) {
    std::error_code ec;
    return !dir.empty() && std::filesystem::is_directory(dir, ec) &&
           access(dir.c_str(), W_OK | X_OK) == 0;
}

std::string Join(const std::string& dir, const char* name) {
    return (std::filesystem::path(dir) / name).string();
}

// A regular file of exactly the layout's size: anything else is a snapshot cut short by a
// crash or a full disk, or not a snapshot at all.
bool IsWholeSnapshot(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           static_cast<std::size_t>(st.st_size) == kFileSize;
}

// Reads `path` into `data` when it is a whole snapshot.
bool ReadWholeSnapshot(const std::string& path, std::vector<uint8_t>& data) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
        whole = got == kFileSize;
    }
    close(fd);
    return whole;
}

// Writes `data` to a new file at `path` and flushes it to the disk.
bool WriteDurably(const std::string& path, const std::vector<uint8_t>& data) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t put = 0;
    while (put < data.size()) {
        const ssize_t n = write(fd, data.data() + put, data.size() - put);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        put += static_cast<std::size_t>(n);
    }
    const bool synced = put == data.size() && fsync(fd) == 0;
    return close(fd) == 0 && synced;
}

// Makes the renames in `dir` durable; a failure only weakens that, so it is ignored.
void SyncDirectory(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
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

bool Load(const std::string& directory, CategoryHistory& history) {
    history.Clear();
    if (directory.empty()) return false;
    std::vector<uint8_t> data;
    if (!ReadWholeSnapshot(Join(directory, kCurrentName), data) &&
        !ReadWholeSnapshot(Join(directory, kBackupName), data)) {
        return false;
    }
    Decode(data.data(), data.size(), history);
    return true;
}

bool Save(const std::string& directory, const CategoryHistory& history, uint32_t unixTime) {
    const std::string dir = directory.empty() ? std::string(".") : directory;
    const std::string current = Join(dir, kCurrentName);
    const std::string backup = Join(dir, kBackupName);
    const std::string fresh = Join(dir, kTemporaryName);

    // The new snapshot is complete on disk before it replaces anything, so a crash at any
    // moment leaves a good current file or a good backup.
    if (!WriteDurably(fresh, Encode(history, unixTime))) {
        std::remove(fresh.c_str());
        return false;
    }
    // The previous snapshot becomes the backup only when it is a whole one: a damaged
    // current file must not push the good backup out.
    if (IsWholeSnapshot(current)) {
        // Through a second link, so that the backup is replaced in one step and the current
        // file stays in place until the new one replaces it.
        const std::string backupLink = backup + ".tmp";
        std::remove(backupLink.c_str());
        if (link(current.c_str(), backupLink.c_str()) == 0) {
            if (std::rename(backupLink.c_str(), backup.c_str()) != 0) std::remove(backupLink.c_str());
        } else {
            std::rename(current.c_str(), backup.c_str());
        }
    } else {
        rmdir(current.c_str());  // an empty folder under the name; a full one is kept
    }
    if (std::rename(fresh.c_str(), current.c_str()) != 0) {
        std::remove(fresh.c_str());
        return false;
    }
    SyncDirectory(dir);
    return true;
}

std::string ChooseSnapshotDirectory(const std::string& programDir, const std::string& dataDir) {
    // An installed program's folder belongs to the package manager, even for root.
    if (IsWritableDirectory(programDir) && !IsSystemProgramDirectory(programDir)) return programDir;
    if (!dataDir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dataDir, ec);
        if (IsWritableDirectory(dataDir)) return dataDir;
    }
    return programDir.empty() ? std::string(".") : programDir;
}

}  // namespace snapshot
}  // namespace ombrix
