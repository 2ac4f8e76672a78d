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
// Where the files live: beside the database whose runs they count
// (DirectoryForDatabase), so that every database has its own totals and two runs, which
// never share a database (store/DatabaseLock.h), never write one snapshot.
//
// A file of the right size whose values cannot be real (IsPlausible) is damaged: it is
// passed over like a short file.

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

// The most bytes one record can hold: a year of a 100 Gbit/s line.
constexpr uint64_t kMaxRecordBytes = 12'500'000'000ull * 366 * 86400;
// How far past `now` a time of writing may lie (a clock set back since the save).
constexpr int64_t kFutureSlackSeconds = 86400;
// True for `size` == kFileSize bytes whose values can be real: no record totals more than
// kMaxRecordBytes over its six categories, and the time of writing is not later than
// `nowUnix` + kFutureSlackSeconds.
bool IsPlausible(const uint8_t* data, std::size_t size, int64_t nowUnix);

// Clears `history`, then reads "Statistics.log" in `directory`, or "Statistics.backup"
// when the first is not a whole snapshot: a regular file (not followed through a link,
// never waited for) of exactly kFileSize bytes whose values are plausible at `nowUnix`.
// A short, empty, oversized, damaged or missing file (or a directory, a pipe) is passed
// over; when neither file is whole, the zeros stay. Returns true when a file was read.
bool Load(const std::string& directory, CategoryHistory& history, int64_t nowUnix);
// Writes the new snapshot to kTemporaryName (a regular file opened without following a
// link and without waiting: a pipe or a folder there fails the save) and flushes it to
// the disk, makes the current snapshot the backup (only when it is a whole one, so a
// damaged file never replaces a good backup) and renames the new file into place.
// Returns false, with the reason (naming the file) in `error` when given, when the new
// snapshot cannot be written or put in place; the files already there are then left as
// they were.
bool Save(const std::string& directory, const CategoryHistory& history, uint32_t unixTime,
          std::string* error = nullptr);

// The snapshot folder of the database file `databaseFile`: its folder, absolute (a
// relative path resolves against the working folder).
std::string DirectoryForDatabase(const std::string& databaseFile);
// When `directory` holds neither snapshot file, moves those of `formerDirectory` (where
// an earlier version kept them) into it, so an upgrade keeps the totals and only one
// database takes them. Nothing when the folders are the same or either is empty, or when
// `formerDirectory` holds a database file named `databaseName`: its snapshot is that
// database's.
void TakeOverFormerSnapshot(const std::string& directory, const std::string& formerDirectory,
                            const std::string& databaseName);

}  // namespace snapshot
}  // namespace ombrix
