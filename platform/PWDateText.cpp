#include "PWDateText.h"

#include <climits>
#include <ctime>
#include <mutex>

#include <glib.h>

namespace {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
constexpr long long kReferenceDate = 978307200;

const char *const kMonths[12] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                 "MAY",       "JUNE",     "JULY",     "AUGUST",
                                 "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};

}  // namespace

std::string PWMonthYear(long long secondsSince2001) {
    // Far outside the years written below, and well inside what time_t and
    // tm's int year hold (about 292 billion years).
    const long long kLimit = 1LL << 55;
    if (secondsSince2001 > kLimit || secondsSince2001 < -kLimit) return "";
    // localtime_r need not read TZ itself (POSIX; glibc's reads it once):
    // tzset does, and costs little when TZ has not changed. It rewrites the
    // process's zone under a lock of glibc's own, which ThreadSanitizer
    // cannot see; loaders calling it side by side take this one as well, so
    // the order is visible.
    static std::mutex zone;
    time_t t = time_t(secondsSince2001 + kReferenceDate);
    struct tm local;
    {
        std::lock_guard<std::mutex> hold(zone);
        tzset();
        if (!localtime_r(&t, &local)) return "";
    }
    long long year = 1900LL + local.tm_year;
    // A year of five digits, or of none before the era, is a feed's mistake
    // that no calendar page shows; the caption then goes without a date.
    if (year < 1 || year > 9999) return "";
    return std::string(kMonths[local.tm_mon]) + " " + std::to_string(year);
}

std::string PWUpperCase(std::string_view text) {
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        std::string out(text);
        for (char &c : out)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        return out;
    }
    gchar *upper = g_utf8_strup(text.data(), gssize(text.size()));
    std::string out(upper);
    g_free(upper);
    return out;
}
