#include "store/SkippedRows.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

#include "common/DateTime.h"

namespace ombrix {
namespace {

std::atomic<uint64_t> g_skipped{0};

}  // namespace

bool StoredDateInRange(double days) {
    static const double first = DateTime::FromParts(100, 1, 1).Days();
    static const double end = DateTime::FromParts(9999, 12, 31, 23, 59, 59).Days() + 1.0 / 86400;
    return std::isfinite(days) && days >= first && days < end;
}

void ReportSkippedRow(const std::string& file, const std::string& table, const std::string& column,
                      const std::string& value, int64_t id) {
    g_skipped.fetch_add(1, std::memory_order_relaxed);
    static std::mutex mutex;
    static std::set<std::pair<std::string, std::string>> reported;
    std::lock_guard lock(mutex);
    if (!reported.emplace(table, column).second) return;
    const std::string row = id != 0 ? "the row with ID " + std::to_string(id) : std::string("a row");
    std::fprintf(stderr,
                 "%s: %s of [%s] was skipped: its [%s] value %s is out of range. "
                 "Other rows of [%s] with such a [%s] are skipped as well.\n",
                 file.c_str(), row.c_str(), table.c_str(), column.c_str(), value.c_str(),
                 table.c_str(), column.c_str());
}

std::string StoredNumberText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

uint64_t SkippedRowCount() { return g_skipped.load(std::memory_order_relaxed); }

}  // namespace ombrix
