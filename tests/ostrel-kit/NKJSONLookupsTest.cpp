// nkString, nkDict, nkArray, nkLong, nkBool: a value of the kind asked for,
// or the neutral result; numbers convert among themselves only.

#include <gtest/gtest.h>

#include "ostrel-kit/NKJSON.h"

namespace {

PWJSONValue sample() {
    // The result of parse() is dereferenced unchecked, so this text has to stay valid JSON. 1e999
    // is beyond the range of a double and stands for a number too large to hold.
    return *PWJSON::parse(R"({"null":null,"s":"a string","digits":"12","word":"true",
        "i":7,"zero":0,"neg":-7,"t":true,"f":false,"d":3.9,"nd":-3.9,"half":0.5,"dz":0.0,
        "huge":1e300,"nhuge":-1e300,"inf":1e999,"a":[1],"o":{"x":1}})");
}

}  // namespace

TEST(NKJSONLookups, NumbersAndNeutralResults) {
    // Fractions are cut towards zero, so -3.9 gives -3, and values out of range stop at the
    // nearest 64-bit limit. The truth value is judged on the number before it is cut: 0.5 gives 0
    // as a long but is true. Strings such as "12" and "true" are not converted.
    static const struct {
        const char *key;
        long long asLong;
        bool asBool;
    } kCases[] = {
        {"missing", 0, false},
        {"null", 0, false},
        {"s", 0, false},
        {"digits", 0, false},
        {"word", 0, false},
        {"a", 0, false},
        {"o", 0, false},
        {"i", 7, true},
        {"zero", 0, false},
        {"neg", -7, true},
        {"t", 1, true},
        {"f", 0, false},
        {"d", 3, true},
        {"nd", -3, true},
        {"half", 0, true},
        {"dz", 0, false},
        {"huge", INT64_MAX, true},
        {"nhuge", INT64_MIN, true},
        {"inf", INT64_MAX, true},
    };
    PWJSONValue dict = sample();
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(nkLong(dict, c.key), c.asLong);
        EXPECT_EQ(nkBool(dict, c.key), c.asBool);
    }
}

TEST(NKJSONLookups, ContainersAndStringsAreTheHeldValues) {
    PWJSONValue dict = sample();
    static const struct {
        const char *key;
        bool isString, isDict, isArray;
    } kCases[] = {
        {"missing", false, false, false}, {"null", false, false, false},
        {"i", false, false, false},       {"t", false, false, false},
        {"digits", true, false, false},   {"a", false, false, true},
        {"o", false, true, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.key);
        // The lookups must return the very element that find() points to, not a copy, so addresses
        // are compared. Such a pointer is of use only while dict lives.
        const PWJSONValue *held = dict.find(c.key);
        EXPECT_EQ(nkString(dict, c.key), c.isString ? held : nullptr);
        EXPECT_EQ(nkDict(dict, c.key), c.isDict ? held : nullptr);
        EXPECT_EQ(nkArray(dict, c.key), c.isArray ? held : nullptr);
    }
    EXPECT_EQ(nkString(dict, "digits")->string(), "12");
}

TEST(NKJSONLookups, ReceiversThatAreNoDictionaryAreEmpty) {
    PWJSONValue dict = sample();
    EXPECT_EQ(nkLong(nkDict(dict, "o"), "x"), 1);
    EXPECT_EQ(nkLong(nkDict(dict, "missing"), "x"), 0);  // chained through nullptr
    // The cast gives the null pointer its type, so that the lookup taking a pointer is the one
    // called.
    EXPECT_EQ(nkString(static_cast<const PWJSONValue *>(nullptr), "x"), nullptr);
    // An array is not searched by index: "0" is a key like any other, and an array has no keys.
    EXPECT_EQ(nkArray(*nkArray(dict, "a"), "0"), nullptr);
    EXPECT_FALSE(nkBool(PWJSONValue(true), "x"));
}
