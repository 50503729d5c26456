/*
 * Typed lookups in a JSON dictionary, where a null dictionary, a missing key and an unsuitable
 * kind all give the same answer: nullptr, 0 or false. The reference overloads forward to the
 * pointer ones, which accept nullptr, so the result of nkDict can go straight into another lookup.
 * Strings, dictionaries and arrays need the exact kind; nkLong and nkBool also convert among
 * integers, reals and booleans.
 */
#include "ostrel-kit/NKJSONLookups.h"

#include <cmath>
#include <limits>

#include "ostrel-kit/NKJSONValue.h"

namespace {

const PWJSONValue *ofKind(const PWJSONValue *dict, std::string_view key, PWJSONValue::Kind kind) {
    const PWJSONValue *v = dict ? dict->find(key) : nullptr;
    return v && v->kind() == kind ? v : nullptr;
}

}  // namespace

const PWJSONValue *nkString(const PWJSONValue &dict, std::string_view key) {
    return nkString(&dict, key);
}
const PWJSONValue *nkString(const PWJSONValue *dict, std::string_view key) {
    return ofKind(dict, key, PWJSONValue::Kind::string);
}

const PWJSONValue *nkDict(const PWJSONValue &dict, std::string_view key) {
    return nkDict(&dict, key);
}
const PWJSONValue *nkDict(const PWJSONValue *dict, std::string_view key) {
    return ofKind(dict, key, PWJSONValue::Kind::dictionary);
}

const PWJSONValue *nkArray(const PWJSONValue &dict, std::string_view key) {
    return nkArray(&dict, key);
}
const PWJSONValue *nkArray(const PWJSONValue *dict, std::string_view key) {
    return ofKind(dict, key, PWJSONValue::Kind::array);
}

long long nkLong(const PWJSONValue &dict, std::string_view key) { return nkLong(&dict, key); }
long long nkLong(const PWJSONValue *dict, std::string_view key) {
    const PWJSONValue *v = dict ? dict->find(key) : nullptr;
    if (!v) return 0;
    switch (v->kind()) {
        case PWJSONValue::Kind::integer:
            return v->integerValue();
        case PWJSONValue::Kind::boolean:
            return v->boolValue() ? 1 : 0;
        case PWJSONValue::Kind::real: {
            // Converting a double outside the range of long long is undefined in
            // C++, and a feed may hold 1e300 or an overflowed exponent: clamp.
            double d = v->doubleValue();
            // NaN fails both comparisons below and would otherwise reach the cast.
            if (std::isnan(d)) return 0;
            // 2^63 is exact as a double but one above the largest long long, hence >=; -2^63
            // itself fits, hence < on the next line.
            if (d >= 0x1p63) return std::numeric_limits<long long>::max();
            if (d < -0x1p63) return std::numeric_limits<long long>::min();
            // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
            return static_cast<long long>(d);
        }
        // Strings are not parsed: "5" gives 0.
        default:
            return 0;
    }
}

bool nkBool(const PWJSONValue &dict, std::string_view key) { return nkBool(&dict, key); }
bool nkBool(const PWJSONValue *dict, std::string_view key) {
    const PWJSONValue *v = dict ? dict->find(key) : nullptr;
    if (!v) return false;
    switch (v->kind()) {
        case PWJSONValue::Kind::boolean:
            return v->boolValue();
        case PWJSONValue::Kind::integer:
            return v->integerValue() != 0;
        case PWJSONValue::Kind::real:
            // Compared without truncation, so 0.5 is true here although nkLong gives 0 for it.
            return v->doubleValue() != 0.0;
        default:
            return false;
    }
}
