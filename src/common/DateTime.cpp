#include "common/DateTime.h"

#include <cmath>
#include <cstdio>

namespace ombrix {
namespace {

// Days from 1970-01-01 to the civil date (proleptic Gregorian), after H. Hinnant.
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr void CivilFromDays(int64_t z, int* y, int* m, int* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (*m <= 2));
}

constexpr int64_t kEpochOffsetDays = DaysFromCivil(1899, 12, 30);  // negative
constexpr int64_t kSecondsPerDay = 86400;

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int64_t TotalSeconds(double days) { return std::llround(days * kSecondsPerDay); }

DateTime FromTotalSeconds(int64_t seconds) {
    return DateTime(static_cast<double>(seconds) / kSecondsPerDay);
}

}  // namespace

DateTime DateTime::FromParts(int year, int month, int day, int hour, int minute, int second) {
    if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return DateTime();
    }
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month),
                                       static_cast<unsigned>(day)) - kEpochOffsetDays;
    return FromTotalSeconds(days * kSecondsPerDay + hour * 3600 + minute * 60 + second);
}

DateTime DateTime::FromUnix(std::time_t seconds) {
    std::tm tm{};
    if (!localtime_r(&seconds, &tm)) return DateTime();
    return FromParts(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                     tm.tm_sec);
}

LocalTime DateTime::ToLocal() const {
    const int64_t total = TotalSeconds(days_);
    int64_t dayNumber = total / kSecondsPerDay;
    int64_t secondOfDay = total % kSecondsPerDay;
    if (secondOfDay < 0) {
        secondOfDay += kSecondsPerDay;
        --dayNumber;
    }
    LocalTime t;
    const int64_t unixDays = dayNumber + kEpochOffsetDays;
    CivilFromDays(unixDays, &t.year, &t.month, &t.day);
    t.hour = static_cast<int>(secondOfDay / 3600);
    t.minute = static_cast<int>(secondOfDay / 60 % 60);
    t.second = static_cast<int>(secondOfDay % 60);
    t.dayOfWeek = static_cast<int>(((unixDays % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    return t;
}

std::time_t DateTime::ToUnix() const {
    const LocalTime t = ToLocal();
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string DateTime::FilterLiteral() const {
    const LocalTime t = ToLocal();
    char text[64];
    std::snprintf(text, sizeof text, "#%d/%d/%d %d:%d:%d#", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

std::string DateTime::Format(const char* pattern) const {
    const LocalTime t = ToLocal();
    std::string out;
    char field[16];
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        switch (*++p) {
            case 'Y': std::snprintf(field, sizeof field, "%04d", t.year); break;
            case 'y': std::snprintf(field, sizeof field, "%02d", t.year % 100); break;
            case 'm': std::snprintf(field, sizeof field, "%02d", t.month); break;
            case 'd': std::snprintf(field, sizeof field, "%02d", t.day); break;
            case 'H': std::snprintf(field, sizeof field, "%02d", t.hour); break;
            case 'I': std::snprintf(field, sizeof field, "%02d", (t.hour + 11) % 12 + 1); break;
            case 'M': std::snprintf(field, sizeof field, "%02d", t.minute); break;
            case 'S': std::snprintf(field, sizeof field, "%02d", t.second); break;
            case 'p': std::snprintf(field, sizeof field, "%s", t.hour < 12 ? "AM" : "PM"); break;
            case '%': std::snprintf(field, sizeof field, "%%"); break;
            default: std::snprintf(field, sizeof field, "%%%c", *p); break;
        }
        out += field;
    }
    return out;
}

DateTime DateTime::AddSeconds(int64_t seconds) const {
    return FromTotalSeconds(TotalSeconds(days_) + seconds);
}

int64_t DateTime::SecondsSince(DateTime earlier) const {
    return TotalSeconds(days_) - TotalSeconds(earlier.days_);
}

}  // namespace ombrix
