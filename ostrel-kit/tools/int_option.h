#pragma once
// The whole-number options of the kit's command-line tools (--timeout, a
// port): one rule for all of them, so each tool refuses the same texts.

#include <cerrno>
#include <cstdlib>

// The longest --timeout a tool takes: a day.
constexpr int kMaxTimeoutMs = 24 * 3600 * 1000;

// A decimal integer from min to max, the whole of text (strtol's leading
// white space and sign allowed), into *out. false, *out untouched, for
// anything else.
inline bool parse_int_option(const char *text, int min, int max, int *out) {
    char *end;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return false;
    *out = int(v);
    return true;
}
