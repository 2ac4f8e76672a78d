#include "capture/StatisticsSnapshot.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
    std::FILE* file = std::fopen(Join(directory, kCurrentName).c_str(), "rb");
    if (!file) file = std::fopen(Join(directory, kBackupName).c_str(), "rb");
    if (!file) return false;
    std::vector<uint8_t> data(kFileSize);
    const std::size_t got = std::fread(data.data(), 1, data.size(), file);
    std::fclose(file);
    Decode(data.data(), got, history);
    return true;
}

bool Save(const std::string& directory, const CategoryHistory& history, uint32_t unixTime) {
    const std::string dir = directory.empty() ? std::string(".") : directory;
    const std::string current = Join(dir, kCurrentName);
    const std::string backup = Join(dir, kBackupName);
    std::remove(backup.c_str());
    std::rename(current.c_str(), backup.c_str());

    std::FILE* file = std::fopen(current.c_str(), "wb");
    if (!file) return false;
    const std::vector<uint8_t> data = Encode(history, unixTime);
    const bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    const bool closed = std::fclose(file) == 0;
    if (written && closed) return true;
    // A short snapshot would hide the good backup from the next load.
    std::remove(current.c_str());
    return false;
}

std::string ProgramDirectory() { return ombrix::ProgramDirectory(); }

std::string UserDataDirectory() { return ombrix::UserDataDirectory(); }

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
