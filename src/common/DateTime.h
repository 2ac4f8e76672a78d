#pragma once
// Local date-times as the database and the options hold them: days since
// 30 December 1899 00:00 with the time of day as the fraction, one-second resolution,
// 0 meaning "no date".

#include <cstdint>
#include <ctime>
#include <string>

namespace ombrix {

struct LocalTime {
    int year = 1899, month = 12, day = 30;  // month 1-12, day 1-31
    int hour = 0, minute = 0, second = 0;
    int dayOfWeek = 6;                       // 0 = Sunday

    bool operator==(const LocalTime&) const = default;
};

class DateTime {
public:
    constexpr DateTime() = default;
    constexpr explicit DateTime(double days) : days_(days) {}

    // Returns the no-date value when the fields do not make a valid date (month 1-12,
    // day within the month, hour 0-23, minute and second 0-59, year 100-9999).
    static DateTime FromParts(int year, int month, int day, int hour = 0, int minute = 0,
                              int second = 0);
    static DateTime FromLocal(const LocalTime& t) {
        return FromParts(t.year, t.month, t.day, t.hour, t.minute, t.second);
    }
    // Converts seconds since the epoch to local time (the process's time zone).
    static DateTime FromUnix(std::time_t seconds);

    constexpr double Days() const { return days_; }
    constexpr bool IsNull() const { return days_ == 0.0; }
    // The calendar fields, rounded to the nearest second.
    LocalTime ToLocal() const;
    // Seconds since the epoch, interpreting the value as local time.
    std::time_t ToUnix() const;

    // "#%d/%d/%d %d:%d:%d#": the literal that row filters compare with.
    std::string FilterLiteral() const;
    // strftime-like formatting of the local fields (%Y %m %d %H %I %M %S %p %y %%),
    // with "AM"/"PM" for %p, as the date texts of the lists show them.
    std::string Format(const char* pattern) const;
    static constexpr const char* kListFormat = "%Y-%m-%d %p %I:%M:%S";

    DateTime AddSeconds(int64_t seconds) const;
    // Whole seconds from `earlier` to this value (may be negative).
    int64_t SecondsSince(DateTime earlier) const;

    friend constexpr bool operator==(DateTime a, DateTime b) { return a.days_ == b.days_; }
    friend constexpr auto operator<=>(DateTime a, DateTime b) { return a.days_ <=> b.days_; }

private:
    double days_ = 0.0;
};

}  // namespace ombrix
