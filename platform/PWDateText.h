#pragma once
// Texts of dates and names as the captions show them: the month and year of
// a moment in English and capitals, and Unicode upper-casing.

#include <string>
#include <string_view>

// "%B %Y" of the moment `seconds` after 1 January 2001 00:00:00 UTC, in the
// local time zone (TZ is honoured), upper-cased: "MAY 2024". The month names
// are English whatever the locale. A moment whose local year is not one of
// 1 to 9999 (the four digits the format writes) gives "".
std::string PWMonthYear(long long secondsSince2001);

// The UTF-8 text in upper case, by Unicode's rules ("vögel" -> "VÖGEL");
// bytes that are not UTF-8 are kept as they are.
std::string PWUpperCase(std::string_view text);
