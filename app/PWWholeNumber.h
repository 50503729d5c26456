#pragma once
// Whole numbers typed on the command line or handed over in the environment
// (--seconds, --size, --max-texture, --seed, --window-id and XScreenSaver's
// XSCREENSAVER_WINDOW), read by one strict rule: the whole text is the
// number, in range, or it is refused. No space, no sign (no field takes a
// negative number), no trailing text; a number too large for 64 bits is out
// of range, never wrapped.

#include <cstdint>
#include <optional>

enum class PWNumberBase {
    kDecimal,       // digits 0-9; leading zeros allowed ("007" is 7)
    kDecimalOrHex,  // as kDecimal, or 0x / 0X and hexadecimal digits in either case;
                    // a decimal with a leading zero ("017") is refused, since C
                    // would read it as octal
};

// The number text spells when it lies within [min, max]; std::nullopt
// otherwise (text nullptr or empty included).
std::optional<uint64_t> PWParseWholeNumber(const char *text, uint64_t min, uint64_t max,
                                           PWNumberBase base = PWNumberBase::kDecimal);

// An X window id as XScreenSaver passes it ("0x%lX") and X's tools print it:
// 0x hex or decimal, 1 to 0xffffffff (X ids are 32-bit; 0 is None).
inline std::optional<unsigned long> PWParseWindowID(const char *text) {
    auto id = PWParseWholeNumber(text, 1, 0xffffffffULL, PWNumberBase::kDecimalOrHex);
    if (!id) return std::nullopt;
    return (unsigned long)*id;
}
