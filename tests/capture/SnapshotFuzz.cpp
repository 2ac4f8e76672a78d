// libFuzzer entry over the snapshot loader: any pair of files under the two names loads
// the current file when it is whole, else the backup when that is whole, else zeros; and
// whatever was loaded comes back unchanged after a save. A broken rule aborts the run.
// Built with capture_fuzz (OMBRIX_CAPTURE_FUZZ=ON); bench/fuzz/run.sh runs it.
//
// The first input byte shapes the folder: bit 0 a current file, bit 1 a backup, bit 2 the
// current name is an empty folder. The rest is split in half: the current file's bytes,
// then the backup's.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "capture/StatisticsSnapshot.h"

namespace {

namespace fs = std::filesystem;
using ombrix::CategoryHistory;
namespace snapshot = ombrix::snapshot;

const fs::path& Folder() {
    static const fs::path folder = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path dir = base / ("ombrix-snapshot-fuzz-" + std::to_string(getpid()));
        fs::create_directories(dir);
        return dir;
    }();
    return folder;
}

void Write(const fs::path& path, const uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

bool Same(const CategoryHistory& a, const CategoryHistory& b) {
    auto same = [](const auto& x, const auto& y) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            for (int c = 0; c < ombrix::kCategoryCount; ++c) {
                const auto category = static_cast<ombrix::Category>(c);
                if (x[i].Get(category) != y[i].Get(category)) return false;
            }
        }
        return true;
    };
    return same(a.DailyDown, b.DailyDown) && same(a.DailyUp, b.DailyUp) &&
           same(a.MonthlyDown, b.MonthlyDown) && same(a.MonthlyUp, b.MonthlyUp);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t shape = data[0];
    const uint8_t* rest = data + 1;
    const std::size_t half = (size - 1) / 2;
    const fs::path& dir = Folder();
    const fs::path current = dir / snapshot::kCurrentName;
    const fs::path backup = dir / snapshot::kBackupName;
    for (const char* name : {snapshot::kCurrentName, snapshot::kBackupName, snapshot::kTemporaryName}) {
        std::error_code ec;
        fs::remove_all(dir / name, ec);
    }
    const bool currentIsFolder = shape & 4;
    const bool hasCurrent = (shape & 1) && !currentIsFolder;
    const bool hasBackup = shape & 2;
    if (currentIsFolder) fs::create_directory(current);
    if (hasCurrent) Write(current, rest, half);
    if (hasBackup) Write(backup, rest + half, size - 1 - half);

    CategoryHistory expected;
    expected.Clear();
    constexpr int64_t kNow = 1'800'000'000;
    if (hasCurrent && snapshot::IsPlausible(rest, half, kNow)) {
        snapshot::Decode(rest, half, expected);
    } else if (hasBackup && snapshot::IsPlausible(rest + half, size - 1 - half, kNow)) {
        snapshot::Decode(rest + half, size - 1 - half, expected);
    }

    CategoryHistory loaded;
    snapshot::Load(dir.string(), loaded, kNow);
    if (!Same(loaded, expected)) std::abort();

    if (!snapshot::Save(dir.string(), loaded, 0)) std::abort();
    CategoryHistory again;
    snapshot::Load(dir.string(), again, kNow);
    if (!Same(again, loaded)) std::abort();
    return 0;
}
