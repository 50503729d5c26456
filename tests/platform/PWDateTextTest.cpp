// Month-and-year texts in English capitals in the local time zone, and
// Unicode upper-casing.
#include "PWDateText.h"

#include <climits>
#include <clocale>
#include <cstdlib>
#include <ctime>
#include <optional>

#include <gtest/gtest.h>

#include "ScopedEnv.h"

TEST(PWDateTextTest, MonthAndYearInEnglishCapitalsInTheLocalZone) {
    std::optional<ScopedEnv> tz(std::in_place, "TZ", "UTC");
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
        // The years the format's four digits write, and no others.
        {252423993600LL - 1, "DECEMBER 9999"},
        {252423993600LL, ""},
        {-63113904000LL, "JANUARY 1"},
        {-63113904000LL - 1, ""},
        {LLONG_MIN, ""},
    };
    for (auto &c : kCases) EXPECT_EQ(PWMonthYear(c.seconds), c.text) << c.seconds;

    // TZ is read at each call; the locale plays no part.
    tz.emplace("TZ", "EST5");
    EXPECT_EQ(PWMonthYear(0), "DECEMBER 2000");
    setlocale(LC_ALL, "C.UTF-8");
    tz.emplace("TZ", "UTC");
    EXPECT_EQ(PWMonthYear(0), "JANUARY 2001");
}

TEST(PWDateTextTest, UpperCaseFollowsUnicode) {
    EXPECT_EQ(PWUpperCase("Field Notes"), "FIELD NOTES");
    EXPECT_EQ(PWUpperCase("m\xC3\xB6we \xC3\xA9t\xC3\xA9"), "M\xC3\x96WE \xC3\x89T\xC3\x89");
    EXPECT_EQ(PWUpperCase(""), "");
    // Bytes that are not UTF-8 stay; ASCII letters still rise.
    EXPECT_EQ(PWUpperCase("ab\xFF"), "AB\xFF");
}
