// PWJSON::dataWithObject and PWJSON::stringify: compact text, sorted keys,
// the escapes table, "%.17g" and "%lld" numbers; and the round trip: writing,
// reading and writing again gives the same bytes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "ostrel-kit/NKJSON.h"

namespace {

// Builds a dictionary through set(), so the members may be listed in any order and a repeated key
// keeps its last value. The values are copied, as the elements of an initializer_list are const.
PWJSONValue dict(std::initializer_list<std::pair<const char *, PWJSONValue>> members) {
    PWJSONValue d = PWJSONValue::dictionary();
    for (const auto &m : members) d.set(m.first, m.second);
    return d;
}

PWJSONValue array(std::initializer_list<PWJSONValue> elements) {
    PWJSONValue a = PWJSONValue::array();
    for (const auto &e : elements) a.append(e);
    return a;
}

}  // namespace

TEST(NKJSONWriter, WritesCompactSortedText) {
    const double inf = std::numeric_limits<double>::infinity();
    // Some string rows are split in two literals, as in "\x01" "d": a hex escape takes all the hex
    // digits that follow, so in one literal the d would become part of the escape.
    static const struct {
        PWJSONValue value;
        const char *text;
    } kCases[] = {
        {PWJSONValue(), "null"},
        {PWJSONValue::array(), "[]"},
        {PWJSONValue::dictionary(), "{}"},
        {dict({{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})"},
        {dict({{"b", 1}, {"B", 2}, {"a", 3}, {"A", 4}}), R"({"A":4,"B":2,"a":3,"b":1})"},
        {dict({{"z", array({dict({{"y", 1}, {"x", PWJSONValue::array()}}), true})},
               {"k", PWJSONValue()}}),
         R"({"k":null,"z":[{"x":[],"y":1},true]})"},
        {PWJSONValue(0.1), "0.10000000000000001"},
        {PWJSONValue(1.0), "1"},
        {PWJSONValue(-0.0), "-0"},
        {PWJSONValue(1e300), "1.0000000000000001e+300"},
        {PWJSONValue(1.5), "1.5"},
        {PWJSONValue(inf), "inf"},
        {PWJSONValue(-inf), "-inf"},
        {PWJSONValue(42), "42"},
        {PWJSONValue(std::numeric_limits<long long>::min()), "-9223372036854775808"},
        {PWJSONValue(true), "true"},
        {PWJSONValue(false), "false"},
        {PWJSONValue("a\tb\"c\x01"
                     "d\\e\nf\rg\bh\fi\x1F"),
         R"("a\tb\"c\u0001d\\e\nf\rg\u0008h\u000ci\u001f")"},
        {PWJSONValue("/\x7F caf\xC3\xA9 \xF0\x9F\x90\xA6"),
         "\"/\x7F caf\xC3\xA9 \xF0\x9F\x90\xA6\""},
        {PWJSONValue(std::string_view("a\0b", 3)), R"("a\u0000b")"},
        {dict({{"t\"ab", 1}}), R"({"t\"ab":1})"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PWJSON::stringify(c.value), c.text);
        std::vector<uint8_t> data = PWJSON::dataWithObject(c.value);
        // Comparing the whole vector also shows that the data ends with the text and has no
        // terminating zero.
        EXPECT_EQ(std::string(data.begin(), data.end()), c.text);
    }
    EXPECT_EQ(PWJSON::stringify(nullptr), "null");
    EXPECT_TRUE(PWJSON::dataWithObject(nullptr) == std::vector<uint8_t>({'n', 'u', 'l', 'l'}));
}

// These are the limits of the round trip, and the generator below stays inside them. The length
// limit runs between two neighbours: -99999999999999999 takes 18 bytes and returns as an integer,
// -100000000000000000 takes 19 and returns as a double.
TEST(NKJSONWriter, WhatReadsBackDifferently) {
    // A whole double is written without a point and reads back as an integer.
    EXPECT_TRUE(PWJSON::parse(PWJSON::stringify(PWJSONValue(1.0)))->isInteger());
    // An integer written in 19 bytes or more reads back as a double.
    std::optional<PWJSONValue> big =
        PWJSON::parse(PWJSON::stringify(PWJSONValue(-100000000000000000LL)));
    EXPECT_TRUE(big->isDouble());
    EXPECT_EQ(big->doubleValue(), -1e17);
    EXPECT_TRUE(PWJSON::parse(PWJSON::stringify(PWJSONValue(-99999999999999999LL)))->isInteger());
    // A parsed true stays true.
    EXPECT_EQ(PWJSON::stringify(*PWJSON::parse("[true,1]")), "[true,1]");
    // Non-finite doubles give text that no reader accepts.
    std::string error;
    EXPECT_FALSE(PWJSON::parse(PWJSON::stringify(PWJSONValue(HUGE_VAL)), &error));
    EXPECT_EQ(error, "unexpected 'i'");
    // The text is "nan". Its first letter is also that of null, but the word doesn't match, so the
    // reader names the n as it does for "nul".
    EXPECT_FALSE(PWJSON::parse(PWJSON::stringify(PWJSONValue(std::nan(""))), &error));
    EXPECT_EQ(error, "unexpected 'n'");
}

namespace {

// Random values of the whole model, with a fixed seed. Doubles are finite and
// not whole, and integers are written in at most 18 bytes (the others read
// back as doubles, tested above); strings are UTF-8 with a good share of
// bytes that need escapes.
class Generator {
public:
    explicit Generator(uint64_t seed) : rng_(seed) {}

    PWJSONValue value(int depth) {
        // Depths 0 to 5 draw from all seven cases, deeper ones only from the five scalars. This
        // ends the recursion: at most six containers lie inside each other, far below the 64
        // levels the reader allows.
        switch (pick(depth > 5 ? 5 : 7)) {
            case 0:
                return PWJSONValue();
            case 1:
                return PWJSONValue(pick(2) == 1);
            case 2:
                return PWJSONValue(integer());
            case 3:
                return PWJSONValue(real());
            case 4:
                return PWJSONValue(text());
            case 5: {
                PWJSONValue a = PWJSONValue::array();
                for (int n = pick(6); n > 0; n--) a.append(value(depth + 1));
                return a;
            }
            default: {
                PWJSONValue d = PWJSONValue::dictionary();
                // The dictionary can end up with fewer than n members, because text() may repeat a
                // key, the empty one above all, and set() then replaces the value.
                for (int n = pick(6); n > 0; n--) d.set(text(), value(depth + 1));
                return d;
            }
        }
    }

private:
    // Gives 0 to n - 1; n must be above 0. The plain remainder is used because the C++ standard
    // fixes the engine's sequence but not that of its distributions, so a seed draws the same
    // numbers with every library.
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }

    long long integer() {
        switch (pick(3)) {
            case 0:
                return pick(201) - 100;
            case 1:
                // The remainder runs from 0 to 1099999999999999998. Less 99999999999999999, that
                // is -99999999999999999 to 999999999999999999, exactly the integers of at most 18
                // bytes. The default case returns the two ends themselves, which a random draw
                // would hardly ever hit.
                return static_cast<long long>(rng_() % 1099999999999999999ULL) -
                       99999999999999999LL;
            default:
                return pick(2) ? 999999999999999999LL : -99999999999999999LL;
        }
    }

    double real() {
        for (;;) {
            double d;
            if (pick(2)) {
                // Random bits taken as a double reach every size of exponent, down to the
                // subnormal numbers. The other branch gives short decimals such as 1500 / 1000.0 =
                // 1.5.
                uint64_t bits = rng_();
                std::memcpy(&d, &bits, sizeof d);
            } else {
                d = static_cast<double>(pick(2000000) - 1000000) / 1000.0;
            }
            // A whole double could read back as an integer and then differ from the original. The
            // test for finite values is needed for NaN, which differs from its own trunc() and
            // would pass the second condition.
            if (std::isfinite(d) && d != std::trunc(d)) return d;
        }
    }

    std::string text() {
        // Holds the characters that need escapes and the ends of the UTF-8 lengths, such as 0x7F,
        // 0x7FF, 0x800, 0xFFFF and 0x10000. A surrogate must not be added: its encoding is not
        // UTF-8, and the reader would refuse it.
        static const uint32_t kSpecial[] = {
            '"',  '\\',  '/',   '\t',   '\n',   '\r',   0,       1,       0x1F,    0x7F,
            0xE9, 0x7FF, 0x800, 0xFEFF, 0xFFFD, 0xFFFF, 0x10000, 0x1F426, 0x10FFFF};
        std::string s;
        // Up to 23 characters give strings on both sides of the 14 bytes that fit inside a value.
        for (int n = pick(24); n > 0; n--) {
            uint32_t cp = pick(3) ? static_cast<uint32_t>(' ' + pick(95))
                                  : kSpecial[pick(sizeof kSpecial / sizeof kSpecial[0])];
            if (cp < 0x80) {
                s.push_back(static_cast<char>(cp));
            } else if (cp < 0x800) {
                // For example 0xE9: 0xC0 | 3 is C3 and 0x80 | 0x29 is A9. The shifts bind tighter
                // than & and |, so no more parentheses are needed.
                s.push_back(static_cast<char>(0xC0 | cp >> 6));
                s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else if (cp < 0x10000) {
                s.push_back(static_cast<char>(0xE0 | cp >> 12));
                s.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
                s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            } else {
                // For example 0x1F426 gives F0 9F 90 A6.
                s.push_back(static_cast<char>(0xF0 | cp >> 18));
                s.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
                s.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
                s.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
            }
        }
        return s;
    }

    std::mt19937_64 rng_;
};

}  // namespace

TEST(NKJSONWriter, RoundTripGivesTheSameBytes) {
    Generator generate(20240611);
    for (int i = 0; i < 3000; i++) {
        PWJSONValue value = generate.value(0);
        std::string written = PWJSON::stringify(value);
        SCOPED_TRACE(written);
        std::string error;
        std::optional<PWJSONValue> back = PWJSON::parse(written, &error);
        ASSERT_TRUE(back) << error;
        // Equality also compares kinds, so a 1 that came back as 1.0 would fail here. For doubles
        // it holds because 17 significant digits are enough to restore the same value.
        EXPECT_EQ(*back, value);
        ASSERT_EQ(PWJSON::stringify(*back), written);
    }
}
