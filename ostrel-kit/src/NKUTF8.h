#pragma once
// The kit's one UTF-8 check, shared by the JSON reader (strings) and the HTTP
// client (lines, bodies): well-formed means RFC 3629: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF.

#include <cstddef>
#include <cstdint>

// The length (2 to 4) of the well-formed sequence that starts at p, whose
// first byte is 0x80 or above; 0 when it is ill-formed or cut off by end.
inline ptrdiff_t nk_utf8_sequence(const uint8_t *p, const uint8_t *end) {
    uint8_t c = p[0], lo = 0x80, hi = 0xBF;  // lo, hi: range of the second byte
    ptrdiff_t follow;
    if (c >= 0xC2 && c <= 0xDF)
        follow = 1;
    else if (c == 0xE0)
        follow = 2, lo = 0xA0;  // overlong
    else if (c == 0xED)
        follow = 2, hi = 0x9F;  // surrogates
    else if (c >= 0xE1 && c <= 0xEF)
        follow = 2;
    else if (c == 0xF0)
        follow = 3, lo = 0x90;  // overlong
    else if (c == 0xF4)
        follow = 3, hi = 0x8F;  // above U+10FFFF
    else if (c >= 0xF1 && c <= 0xF3)
        follow = 3;
    else
        return 0;
    if (end - p <= follow || p[1] < lo || p[1] > hi) return 0;
    for (ptrdiff_t i = 2; i <= follow; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return follow + 1;
}
