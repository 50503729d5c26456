#pragma once
// Typed lookups in a dictionary of the JSON value model: ask for a value of
// one kind and get that value or a neutral result, never a value of the wrong
// kind. A missing key, the null marker and a value of another kind all give
// the neutral result (nullptr, 0 or false), so a caller cannot tell them
// apart, nor a missing number from 0 or false.
//
// Nothing is converted between strings and numbers: the string "12" gives 0
// from nkLong and the string "true" false from nkBool. Between the three
// kinds of number the usual conversions apply (see nkLong and nkBool).
//
// Each lookup takes the dictionary by reference or by pointer; a pointer may
// be nullptr, and a receiver that is no dictionary behaves as an empty one,
// so lookups chain: nkString(nkDict(feed, "site"), "name").
// They only read the dictionary.

#include <string_view>

class PWJSONValue;

// The string held under key (the very value in the dictionary), or nullptr.
const PWJSONValue *nkString(const PWJSONValue &dict, std::string_view key);
const PWJSONValue *nkString(const PWJSONValue *dict, std::string_view key);

// The dictionary held under key (the very value), or nullptr.
const PWJSONValue *nkDict(const PWJSONValue &dict, std::string_view key);
const PWJSONValue *nkDict(const PWJSONValue *dict, std::string_view key);

// The array held under key (the very value), or nullptr.
const PWJSONValue *nkArray(const PWJSONValue &dict, std::string_view key);
const PWJSONValue *nkArray(const PWJSONValue *dict, std::string_view key);

// The number held under key as a 64-bit integer: an integer as it is, a
// boolean as 1 or 0, a double truncated toward zero (beyond the integer range
// it gives the nearest end of the range, NaN gives 0). 0 for anything else.
long long nkLong(const PWJSONValue &dict, std::string_view key);
long long nkLong(const PWJSONValue *dict, std::string_view key);

// The number held under key as a truth value: the boolean itself, an integer
// or a double other than zero as true. false for anything else.
bool nkBool(const PWJSONValue &dict, std::string_view key);
bool nkBool(const PWJSONValue *dict, std::string_view key);
