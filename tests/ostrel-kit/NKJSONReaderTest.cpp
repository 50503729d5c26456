// PWJSON::parse: what text is accepted, the values it yields, and the exact
// message of every refusal.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ostrel-kit/NKJSON.h"

namespace {

// Wraps inner in that many pairs of brackets: nested(2, "1") is "[[1]]". The depth cases rest on
// how the reader counts: a value inside the innermost array is a level of its own, so nested(64,
// "") is accepted while nested(64, "1") is already too deep, and nested(63, "1") is the deepest
// form that holds a number.
std::string nested(int levels, const std::string &inner) {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Makes a case's text printable for the failure trace: bytes from 0x20 to 0x7E stay as they are
// and the others become \xNN, so the text "\xFF" shows as \xff.
std::string show(const std::string &bytes) {
    std::string s;
    // The bytes are taken as unsigned char. Where plain char is signed, 0xFF would reach snprintf
    // as -1, and %02x would print ffffffff instead of ff.
    for (unsigned char c : bytes) {
        char buf[8];
        if (c >= 0x20 && c < 0x7F)
            s.push_back(static_cast<char>(c));
        else
            std::snprintf(buf, sizeof buf, "\\x%02x", c), s += buf;
    }
    return s;
}

}  // namespace

// The expected messages show which check comes first. After an opening bracket or a comma the
// array needs a value, so "[" ends early; after a value it needs a comma or the closing bracket,
// so "[1" is not closed. A lone minus reads as the number 0, which is why "[-]x" only fails after
// the array. A number is refused from 64 bytes on, with the sign counted: 64 ones fail, and so do
// a minus and 63 ones.
TEST(NKJSONReader, RefusesWithTheFirstProblemsMessage) {
    static const struct {
        // This is a std::string and not a char pointer, so that a case can hold a zero byte and
        // the generated texts of the nesting and long-number cases.
        std::string text;
        const char *message;
    } kCases[] = {
        {"", "the text ends early"},
        {" \t\r\n", "the text ends early"},
        {"\xEF\xBB\xBF", "the text ends early"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "unexpected '\\xef'"},  // one mark only
        {"[", "the text ends early"},
        {"{\"a\":", "the text ends early"},
        {"[1,]", "unexpected ']'"},
        {"{\"a\":1,}", "an object key is not a string"},
        {"{1:2}", "an object key is not a string"},
        {"{", "an object key is not a string"},
        {"{\"a\" 1}", "an object misses a colon"},
        {"{\"a\"", "an object misses a colon"},
        {"{\"a\\x\":1}", "a bad escape"},  // the key's own message wins
        {"{\"a\":1 \"b\":2}", "an object is not closed"},
        {"{\"a\":1", "an object is not closed"},
        {"{\"a\":1]", "an object is not closed"},
        {"[1 2]", "an array is not closed"},
        {"[1", "an array is not closed"},
        {"[truex]", "an array is not closed"},
        {"1 2", "text after the value"},
        {"truex", "text after the value"},
        {"{}}", "text after the value"},
        {"tru", "unexpected 't'"},
        {"nul", "unexpected 'n'"},
        {"nulL", "unexpected 'n'"},
        {"fals", "unexpected 'f'"},
        {"+1", "unexpected '+'"},
        {".5", "unexpected '.'"},
        {"[-]x", "text after the value"},
        {"[-x]", "an array is not closed"},
        {"'a'", "unexpected '''"},
        {"\x01", "unexpected '\\x01'"},  // non-text bytes are shown as \xNN
        {"\x7F", "unexpected '\\x7f'"},
        {"\xFF", "unexpected '\\xff'"},
        {std::string(1, '\0'), "unexpected '\\x00'"},
        {"\f1", "unexpected '\\x0c'"},  // form feed is not whitespace
        {"\"abc", "a string does not end"},
        {"\"abc\\", "a string does not end"},
        {"\"ab\\\"", "a string does not end"},
        {"\"\xFF", "a string does not end"},  // the end is met before decoding
        {"\"\\x\"", "a bad escape"},
        {"\"\xFF\\x\"", "a bad escape"},
        {"\"\\u12G4\"", "a bad \\u escape"},
        {"\"\\u12", "a bad \\u escape"},
        {"\"\\u\"", "a bad \\u escape"},
        {"\"\\ud83d\\u12\"", "a bad \\u escape"},  // the partner fails on its own
        {"\"\xFF\"", "a string is not UTF-8"},
        {std::string(64, '1'), "a bad number"},
        {std::string("[").append(64, '1').append("]"), "a bad number"},
        {std::string("-").append(63, '1'), "a bad number"},
        {nested(65, ""), "too deep"},
        {nested(64, "1"), "too deep"},
        {nested(10000, ""), "too deep"},
        {std::string("{\"a\":").append(nested(64, "")).append("}"), "too deep"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(show(c.text));
        // The start value makes sure that a refusal replaces the caller's string: a parse that
        // left it alone or appended to it would fail the comparison below.
        std::string error = "untouched";
        EXPECT_FALSE(PWJSON::parse(c.text, &error));
        EXPECT_EQ(error, c.message);
        EXPECT_FALSE(PWJSON::parse(c.text));  // the message is optional
    }
}

TEST(NKJSONReader, AcceptsAndYields) {
    static const struct {
        std::string text;
        std::string written;  // the value as PWJSON::stringify writes it
    } kCases[] = {
        {"\xEF\xBB\xBF{}", "{}"},
        {" {} ", "{}"},
        {"[]", "[]"},
        {"[ ]", "[]"},
        {"{ }", "{}"},
        {"42", "42"},
        {"\"text\"", "\"text\""},
        {"null", "null"},
        {"true", "true"},
        {" [true,false,null] ", "[true,false,null]"},
        {"{\"a\":1,\"a\":2}", "{\"a\":2}"},
        {"{\"b\":1,\"a\":{\"d\":[],\"c\":{}}}", "{\"a\":{\"c\":{},\"d\":[]},\"b\":1}"},
        {"[\"a\t\x01 b\"]", "[\"a\\t\\u0001 b\"]"},  // raw control bytes are kept
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\\"\\\\/\\u0008\\u000c\\n\\r\\t\""},
        {"[1 ,2\n,\t3\r]", "[1,2,3]"},
        {"{\"a\" : 1 , \"b\" :2}", "{\"a\":1,\"b\":2}"},
        {nested(64, ""), nested(64, "")},
        {nested(63, "1"), nested(63, "1")},
        {"[1-2,1.2.3,01,-]", "[1,1.2,1,0]"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(show(c.text));
        std::string error = "untouched";
        std::optional<PWJSONValue> v = PWJSON::parse(c.text, &error);
        // This must be an ASSERT, because the optional is dereferenced below. It ends the whole
        // test, so the cases after a refused one don't run.
        ASSERT_TRUE(v) << error;
        // A successful parse must not write to the error string, so a caller may keep an earlier
        // message in it.
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(PWJSON::stringify(*v), c.written);
    }
}

// A point or an exponent makes a number real. Without either, the length in bytes decides, sign
// included: up to 18 bytes give an integer and longer text a double. So 18 nines stay an integer,
// while a minus and 18 nines, 19 bytes in all, become real.
TEST(NKJSONReader, NumbersKeepTheirKind) {
    using Kind = PWJSONValue::Kind;
    static const struct {
        const char *text;
        Kind kind;
        double value;  // integers are compared exactly through integerValue
        // Just one of the two number columns counts in each row, chosen by kind; the other is left
        // at 0.
        long long integer;
    } kCases[] = {
        {"0", Kind::integer, 0, 0},
        {"-", Kind::integer, 0, 0},
        {"--5", Kind::integer, 0, 0},
        {"1-2", Kind::integer, 0, 1},
        {"01", Kind::integer, 0, 1},
        {"-17", Kind::integer, 0, -17},
        {"999999999999999999", Kind::integer, 0, 999999999999999999LL},  // 18 digits
        {"-99999999999999999", Kind::integer, 0, -99999999999999999LL},  // sign and 17
        {"-999999999999999999", Kind::real, -999999999999999999.0, 0},   // 19 bytes
        {"1000000000000000000", Kind::real, 1e18, 0},                    // 19 digits
        {"9223372036854775808", Kind::real, 9223372036854775808.0, 0},
        {"1.5e3", Kind::real, 1500, 0},
        {"1E2", Kind::real, 100, 0},
        {"0.1", Kind::real, 0.1, 0},
        {"1.0", Kind::real, 1.0, 0},
        {"-0.0", Kind::real, -0.0, 0},
        {"1.2.3", Kind::real, 1.2, 0},
        {"1e", Kind::real, 1, 0},
        {"1e+2", Kind::real, 100, 0},
        {"-.5", Kind::real, -0.5, 0},
        {"-.", Kind::real, 0, 0},
        {"1e999", Kind::real, HUGE_VAL, 0},
        {"-1e999", Kind::real, -HUGE_VAL, 0},
        {"1e-999", Kind::real, 0, 0},
        {"4.9e-324", Kind::real, 4.9e-324, 0},
        {"2.2250738585072011e-308", Kind::real, 2.2250738585072011e-308, 0},
        {"123456789012345678901234567890", Kind::real, 1.2345678901234568e29, 0},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.text);
        std::optional<PWJSONValue> v = PWJSON::parse(c.text);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind(), c.kind);
        // The integers need their own comparison: as a double, 999999999999999999 rounds to 1e18,
        // so an error of one in the last digit would go unseen.
        if (c.kind == Kind::integer)
            EXPECT_EQ(v->integerValue(), c.integer);
        else
            EXPECT_EQ(v->doubleValue(), c.value);
    }
    // 1e-999 underflows to +0, -0.0 keeps its sign.
    EXPECT_FALSE(std::signbit(PWJSON::parse("1e-999")->doubleValue()));
    // The loop can't tell the zeros apart, since -0.0 == 0.0 holds. The sign bit has to be looked
    // at directly.
    EXPECT_TRUE(std::signbit(PWJSON::parse("-0.0")->doubleValue()));
    EXPECT_TRUE(PWJSON::parse("true")->isBool());
}

TEST(NKJSONReader, StringsAreDecodedAndMustBeUTF8) {
    static const struct {
        std::string text;
        const char *bytes;  // the string's bytes; nullptr: "a string is not UTF-8"
    } kCases[] = {
        {"\"\\ud83d\\ude00\"", "\xF0\x9F\x98\x80"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"\"\\ud83d\"", "\xEF\xBF\xBD"},
        {"\"\\ude00\"", "\xEF\xBF\xBD"},
        {"\"\\ud83d\\u0041\"",
         "\xEF\xBF\xBD"
         "A"},
        {"\"\\ud83dA\"",
         "\xEF\xBF\xBD"
         "A"},
        {"\"\\ud83d\\ud83d\\ude00\"", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
        {"\"\\u00e9\\u20AC\\u007f\"", "\xC3\xA9\xE2\x82\xAC\x7F"},
        {"\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA6\"",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA6"},
        {"\"\xF4\x8F\xBF\xBF\"", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"\"\xEF\xBB\xBF\"", "\xEF\xBB\xBF"},          // a mark inside a string is text
        {"\"\xED\x9F\xBF\"", "\xED\x9F\xBF"},          // U+D7FF
        // A long run with escapes and non-ASCII text past the first 16 bytes.
        {"\"abcdefghijklmnopqrstuvwxyz \xC3\xA9 0123456789abcdef\\n\\\"end\"",
         "abcdefghijklmnopqrstuvwxyz \xC3\xA9 0123456789abcdef\n\"end"},
        {"\"\xFF\"", nullptr},
        {"\"\x80\"", nullptr},              // a lone continuation byte
        {"\"\xC3\"", nullptr},              // cut short by the quotation mark
        {"\"\xC3\\u00a9\"", nullptr},       // cut short by an escape
        {"\"\xC0\xAF\"", nullptr},          // overlong
        {"\"\xE0\x80\xAF\"", nullptr},      // overlong
        {"\"\xF0\x8F\xBF\xBF\"", nullptr},  // overlong
        {"\"\xED\xA0\x80\"", nullptr},      // an encoded surrogate
        {"\"\xF4\x90\x80\x80\"", nullptr},  // above U+10FFFF
        {"\"\xF5\x80\x80\x80\"", nullptr},
        {"\"abcdefghijklmnopqrstuvwxyz\xE2\x82\"", nullptr},
        {"\"0123456789abcdef0123456789\xFE\\n\"", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(show(c.text));
        std::string error;
        std::optional<PWJSONValue> v = PWJSON::parse(c.text, &error);
        if (!c.bytes) {
            EXPECT_FALSE(v);
            EXPECT_EQ(error, "a string is not UTF-8");
            // The rest of the loop is for accepted strings; without this, the ASSERT on the empty
            // optional would end the test at the first refused row.
            continue;
        }
        ASSERT_TRUE(v) << error;
        // The kind is checked first because string() gives an empty string for a value of another
        // kind, which would hide the real mismatch.
        ASSERT_TRUE(v->isString());
        EXPECT_EQ(v->string(), c.bytes);
    }

    // This case stands outside the table because the bytes column is a C string, and a comparison
    // with it would stop at the zero byte. The string_view below carries its length of 3 for the
    // same reason.
    std::optional<PWJSONValue> zero = PWJSON::parse("\"a\\u0000b\"");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->string(), std::string_view("a\0b", 3));
}

TEST(NKJSONReader, DuplicateKeysLastOneWinsInLargeObjects) {
    // More keys than the small-object path handles, out of order, with
    // repeats: one member per key, the value of its last occurrence.
    std::string text = "{";
    // Three rounds write k39 down to k0 with the value round * 100 + k, so the last k12 is 2 * 100
    // + 12 = 212.
    for (int round = 0; round < 3; round++)
        for (int k = 39; k >= 0; k--)
            text.append("\"k")
                .append(std::to_string(k))
                .append("\":")
                .append(std::to_string(round * 100 + k))
                .append(",");
    // The loop leaves a comma at the end, so one more member has to follow before the brace. It is
    // also the 121st member and repeats a key with a value of another kind; 40 members must
    // remain.
    text += "\"k7\":\"last\"}";
    std::optional<PWJSONValue> v = PWJSON::parse(text);
    ASSERT_TRUE(v);
    ASSERT_EQ(v->size(), 40u);
    EXPECT_EQ(v->find("k7")->string(), "last");
    EXPECT_EQ(v->find("k12")->integerValue(), 212);
    // Strictly ascending neighbours prove both the order and that no key is left twice. The order
    // is by bytes, so k10 comes before k2.
    for (size_t i = 1; i < v->members().size(); i++)
        EXPECT_LT(v->members()[i - 1].key.string(), v->members()[i].key.string());
}

// A default span has a null pointer and length 0. It must be refused with the same message as "",
// without a read through the pointer.
TEST(NKJSONReader, AnAbsentBufferReadsAsEmptyText) {
    std::string error;
    EXPECT_FALSE(PWJSON::parse(std::span<const uint8_t>(), &error));
    EXPECT_EQ(error, "the text ends early");
}
