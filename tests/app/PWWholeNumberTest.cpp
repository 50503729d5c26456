// The command line's and the environment's whole numbers: the whole text,
// in range, decimal or (for window ids) 0x hex; everything else refused.
#include "PWWholeNumber.h"

#include <gtest/gtest.h>

// Runs a table of texts through PWParseWholeNumber, each with its own bounds and base, and
// compares the optional that comes back with the expected one. Null input and the window id
// wrapper PWParseWindowID are checked after the table, by direct calls.
TEST(PWWholeNumberTest, ReadsOnlyWholeNumbersInRange) {
    using B = PWNumberBase;
    static const struct {
        const char *text;
        // Both bounds are inclusive: with 1 to 1000000, "1000000" is read while "1000001" and "0"
        // are refused.
        uint64_t min, max;
        // kDecimalOrHex reads "0x2a00007" and "44040199" as the same number, but takes hex digits
        // only after the prefix, so "2a" is refused. A leading zero is refused there ("017"),
        // though kDecimal reads "007" as 7.
        B base;
        // nullopt stands for a refusal, which keeps it apart from an accepted 0.
        std::optional<uint64_t> want;
    } kCases[] = {
        {"12", 1, 1000000, B::kDecimal, 12},
        {"007", 0, 100, B::kDecimal, 7},
        {"1000000", 1, 1000000, B::kDecimal, 1000000},
        {"1000001", 1, 1000000, B::kDecimal, std::nullopt},
        {"0", 1, 1000000, B::kDecimal, std::nullopt},
        {"0", 0, 4294967295, B::kDecimal, 0},
        {"4294967295", 0, 4294967295, B::kDecimal, 4294967295},
        {"4294967296", 0, 4294967295, B::kDecimal, std::nullopt},
        {"18446744073709551615", 0, UINT64_MAX, B::kDecimal, UINT64_MAX},
        {"18446744073709551616", 0, UINT64_MAX, B::kDecimal,
         std::nullopt},  // past 64 bits: not wrapped
        {"99999999999999999999999", 0, UINT64_MAX, B::kDecimal, std::nullopt},
        {"", 0, 100, B::kDecimal, std::nullopt},
        {" 5", 0, 100, B::kDecimal, std::nullopt},
        {"5 ", 0, 100, B::kDecimal, std::nullopt},
        {"+5", 0, 100, B::kDecimal, std::nullopt},
        {"-5", 0, 100, B::kDecimal, std::nullopt},
        {"5x", 0, 100, B::kDecimal, std::nullopt},
        {"1e3", 0, 10000, B::kDecimal, std::nullopt},
        {"0x10", 0, 100, B::kDecimal, std::nullopt},  // hex only where the field takes it
        {"0x2a00007", 1, 0xffffffff, B::kDecimalOrHex, 0x2a00007},
        {"0x2A0000F", 1, 0xffffffff, B::kDecimalOrHex, 0x2a0000f},  // XScreenSaver's "0x%lX"
        {"0X2a", 1, 0xffffffff, B::kDecimalOrHex, 0x2a},
        {"44040199", 1, 0xffffffff, B::kDecimalOrHex, 44040199},
        {"0xffffffff", 1, 0xffffffff, B::kDecimalOrHex, 0xffffffff},
        {"0x100000000", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
        {"0x0", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
        {"0", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
        {"0x", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
        {"0xg1", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
        {"0x-5", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
        {"017", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},  // octal to C: refused, not misread
        {"-1", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},   // strtoul would make it ULONG_MAX
        {" 0x2a", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
        {"window", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
        {"2a", 1, 0xffffffff, B::kDecimalOrHex, std::nullopt},
    };
    for (const auto &c : kCases) {
        // The quotes make an empty text or a stray space visible in a failure message. Building
        // the string needs a non-null text, so null cannot be a row of the table.
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        EXPECT_EQ(PWParseWholeNumber(c.text, c.min, c.max, c.base), c.want);
    }
    EXPECT_EQ(PWParseWholeNumber(nullptr, 0, 100), std::nullopt);
    EXPECT_EQ(PWParseWindowID("0x5eed"), 0x5eedul);
    // 33 bits wide: cut to 32 it would pass as 0xffffffff, so it has to be refused, not truncated.
    EXPECT_EQ(PWParseWindowID("0x1ffffffff"), std::nullopt);
}
