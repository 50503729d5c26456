#include "PWWholeNumber.h"

namespace {

// The value of c as a digit of base 10 or 16; -1 when it is none.
int digitValue(char c, int base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<uint64_t> PWParseWholeNumber(const char *text, uint64_t min, uint64_t max,
                                           PWNumberBase base) {
    if (!text || !*text) return std::nullopt;
    int radix = 10;
    const char *p = text;
    if (base == PWNumberBase::kDecimalOrHex && p[0] == '0' && p[1] != '\0') {
        if (p[1] != 'x' && p[1] != 'X') return std::nullopt;  // "017": octal to C, refused
        radix = 16;
        p += 2;
        if (!*p) return std::nullopt;  // "0x" alone
    }
    uint64_t n = 0;
    for (; *p; p++) {
        int d = digitValue(*p, radix);
        if (d < 0) return std::nullopt;
        if (n > (UINT64_MAX - uint64_t(d)) / uint64_t(radix)) return std::nullopt;  // past 64 bits
        n = n * uint64_t(radix) + uint64_t(d);
    }
    if (n < min || n > max) return std::nullopt;
    return n;
}
