#include <gtest/gtest.h>

#include <cstdlib>

#include "common/DateTime.h"

namespace ombrix {
namespace {

TEST(DateTimeTest, DaysSinceDecember30th1899) {
    EXPECT_EQ(DateTime::FromParts(1899, 12, 30).Days(), 0.0);
    EXPECT_EQ(DateTime::FromParts(1900, 1, 1).Days(), 2.0);
    EXPECT_EQ(DateTime::FromParts(2004, 3, 5).Days(), 38051.0);
    EXPECT_DOUBLE_EQ(DateTime::FromParts(2004, 3, 5, 12, 0, 0).Days(), 38051.5);
}

TEST(DateTimeTest, InvalidPartsGiveTheNoDateValue) {
    EXPECT_TRUE(DateTime::FromParts(2004, 2, 30).IsNull());
    EXPECT_TRUE(DateTime::FromParts(2004, 13, 1).IsNull());
    EXPECT_TRUE(DateTime::FromParts(2004, 1, 1, 24, 0, 0).IsNull());
    EXPECT_FALSE(DateTime::FromParts(2004, 2, 29).IsNull());
    EXPECT_TRUE(DateTime::FromParts(2003, 2, 29).IsNull());
}

TEST(DateTimeTest, FieldsRoundTripToTheSecond) {
    for (const LocalTime t : {LocalTime{2004, 3, 5, 7, 8, 9}, LocalTime{2026, 12, 31, 23, 59, 59},
                              LocalTime{1999, 1, 1, 0, 0, 1}}) {
        LocalTime back = DateTime::FromLocal(t).ToLocal();
        back.dayOfWeek = t.dayOfWeek;
        EXPECT_EQ(back, t);
    }
    EXPECT_EQ(DateTime::FromParts(2026, 12, 13).ToLocal().dayOfWeek, 0);  // a Sunday
}

TEST(DateTimeTest, FilterLiteralAndListFormat) {
    const DateTime t = DateTime::FromParts(2004, 3, 5, 7, 8, 9);
    EXPECT_EQ(t.FilterLiteral(), "#2004/3/5 7:8:9#");
    EXPECT_EQ(t.Format(DateTime::kListFormat), "2004-03-05 AM 07:08:09");
    EXPECT_EQ(DateTime::FromParts(2004, 3, 5, 0, 5, 0).Format("%p %I"), "AM 12");
    EXPECT_EQ(DateTime::FromParts(2004, 3, 5, 12, 5, 0).Format("%p %I"), "PM 12");
    EXPECT_EQ(DateTime::FromParts(2004, 3, 5, 23, 5, 0).Format("%p %I %H %%"), "PM 11 23 %");
}

TEST(DateTimeTest, SecondArithmeticIsExact) {
    const DateTime t = DateTime::FromParts(2004, 3, 5, 23, 59, 59);
    EXPECT_EQ(t.AddSeconds(1), DateTime::FromParts(2004, 3, 6));
    EXPECT_EQ(t.AddSeconds(1).SecondsSince(t), 1);
    EXPECT_EQ(DateTime::FromParts(2004, 3, 6).SecondsSince(DateTime::FromParts(2004, 3, 5)), 86400);
}

TEST(DateTimeTest, UnixConversionUsesLocalTime) {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    const DateTime t = DateTime::FromUnix(0);
    EXPECT_EQ(t, DateTime::FromParts(1970, 1, 1, 9, 0, 0));
    EXPECT_EQ(t.ToUnix(), 0);
    unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace ombrix
