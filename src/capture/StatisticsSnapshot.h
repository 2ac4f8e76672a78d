#pragma once
// The internet category totals per day of the month and per month, and their snapshot
// files "Statistics.log" (current) and "Statistics.backup" (previous).
//
// File layout, 9640 bytes, little-endian:
//      0    4  marker, written as 1, not interpreted when read
//      4 3472  DailyDown: 31 category records, day 1 first
//   3476 3472  DailyUp: 31 category records
//   6948 1344  MonthlyDown: 12 category records, January first
//   8292 1344  MonthlyUp: 12 category records
//   9636    4  time of writing, seconds since 1970-01-01 UTC, not interpreted when read
// Category record, 112 bytes: 64 reserved bytes (zero), then Web, Mail, News, Fileshare,
// UDP, Other as unsigned 64-bit byte counts.
//
// Where the files live: the program's directory when it can be written and is not a
// system folder (/usr/bin belongs to the package manager), otherwise the
// user's data folder ($XDG_DATA_HOME/ombrixview, default ~/.local/share/ombrixview), so a
// system-wide installation does not lose the totals at every stop. See
// ChooseSnapshotDirectory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capture/CategoryCounters.h"

namespace ombrix {

struct CategoryHistory {
    std::array<CategoryCounters, 31> DailyDown;  // index day - 1
    std::array<CategoryCounters, 31> DailyUp;
    std::array<CategoryCounters, 12> MonthlyDown;  // index month - 1
    std::array<CategoryCounters, 12> MonthlyUp;

    void Clear();
};

namespace snapshot {

constexpr std::size_t kFileSize = 9640;
constexpr std::size_t kRecordSize = 112;
constexpr const char* kCurrentName = "Statistics.log";
constexpr const char* kBackupName = "Statistics.backup";
// Where Save writes the new snapshot before it is renamed into place.
constexpr const char* kTemporaryName = "Statistics.log.tmp";

// The 9640 bytes of the layout above.
std::vector<uint8_t> Encode(const CategoryHistory& history, uint32_t unixTime);
// Fills the counters that lie wholly within `size` bytes; the others are left as they are.
void Decode(const uint8_t* data, std::size_t size, CategoryHistory& history);

// Clears `history`, then reads "Statistics.log" in `directory`, or "Statistics.backup"
// when the first is not a whole snapshot: a regular file of exactly kFileSize bytes. A
// short, empty, oversized or missing file (or a directory) is passed over; when neither
// file is whole, the zeros stay. Returns true when a file was read.
bool Load(const std::string& directory, CategoryHistory& history);
// Writes the new snapshot to kTemporaryName and flushes it to the disk, makes the current
// snapshot the backup (only when it is a whole one, so a damaged file never replaces a
// good backup) and renames the new file into place. Returns false when the new snapshot
// cannot be written; the files already there are then left as they were.
bool Save(const std::string& directory, const CategoryHistory& history, uint32_t unixTime);

// The snapshot's directory: `programDir` when it is an existing directory that this
// process may write and not a system folder (IsSystemProgramDirectory), otherwise
// `dataDir` (created when missing) when that can be written, otherwise `programDir`, or
// "." when that is empty. The usual arguments are ProgramDirectory() and
// UserDataDirectory() (common/ProgramFiles.h).
std::string ChooseSnapshotDirectory(const std::string& programDir, const std::string& dataDir);

}  // namespace snapshot
}  // namespace ombrix
