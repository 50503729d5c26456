// Month-and-year texts in English capitals in the local time zone, and
// Unicode upper-casing.
#include "PWDateText.h"

#include <clocale>
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

TEST(PWDateTextTest, MonthAndYearInEnglishCapitalsInTheLocalZone) {
    setenv("TZ", "UTC", 1);
    static const struct {
        long long seconds;
        const char *text;
    } kCases[] = {
        {0, "JANUARY 2001"},
        {-1, "DECEMBER 2000"},
        {1715774400LL - 978307200LL, "MAY 2024"},
        {-978307200LL, "JANUARY 1970"},
        {4102444800LL - 978307200LL, "JANUARY 2100"},
        {1LL << 60, ""},
    };
    for (auto &c : kCases) EXPECT_EQ(PWMonthYear(c.seconds), c.text) << c.seconds;

    // TZ is read at each call; the locale plays no part.
    setenv("TZ", "EST5", 1);
    EXPECT_EQ(PWMonthYear(0), "DECEMBER 2000");
    setlocale(LC_ALL, "C.UTF-8");
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(PWMonthYear(0), "JANUARY 2001");
    unsetenv("TZ");
}

TEST(PWDateTextTest, UpperCaseFollowsUnicode) {
    EXPECT_EQ(PWUpperCase("Field Notes"), "FIELD NOTES");
    EXPECT_EQ(PWUpperCase("m\xC3\xB6we \xC3\xA9t\xC3\xA9"), "M\xC3\x96WE \xC3\x89T\xC3\x89");
    EXPECT_EQ(PWUpperCase(""), "");
    // Bytes that are not UTF-8 stay; ASCII letters still rise.
    EXPECT_EQ(PWUpperCase("ab\xFF"), "AB\xFF");
}
