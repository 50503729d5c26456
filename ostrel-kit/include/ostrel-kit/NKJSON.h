#pragma once
// PWJSON: the kit's JSON reader and writer, over the value model of
// NKJSONValue.h. A class without instances; any thread may call it, and calls
// share no state.
//
// The reader accepts JSON text (RFC 8259) with a few liberties and limits:
//   - one UTF-8 byte-order mark at the start is skipped;
//   - nesting is limited to 64 levels: the top-level value is level 1, and
//     each element or member value is one deeper than its container;
//   - a number is the run of bytes '0'-'9', '+', '-', '.', 'e', 'E' after an
//     optional leading '-', at most 63 bytes; it is not checked further but
//     read by its longest valid prefix (a lone "-" is 0, "1.2.3" is 1.2, "01"
//     is 1). A run without '.', 'e' and 'E' of at most 18 bytes is a 64-bit
//     integer; any other run is a double (infinite when too large);
//   - raw control bytes inside strings are kept as they are;
//   - "\u" escapes of surrogates combine in pairs; a surrogate without its
//     partner becomes U+FFFD;
//   - every string must be valid UTF-8 once its escapes are applied;
//   - an object key that occurs again replaces the earlier value.
// It stops at the first problem and reports it with one of these messages:
//   "the text ends early", "too deep", "unexpected 'c'" (the byte that cannot
//   begin a value; a byte outside printable ASCII is shown as \xNN),
//   "a bad number", "a string does not end", "a bad escape",
//   "a bad \u escape", "a string is not UTF-8", "an object key is not a
//   string", "an object misses a colon", "an object is not closed",
//   "an array is not closed", "text after the value", "not JSON".
//
// The writer makes compact text: no whitespace, the members of every object
// in ascending key order (bytes compared as unsigned), so the same value
// always gives the same bytes. Doubles are written as "%.17g" would in the C
// locale (a whole double such as 1.0 gives "1" and reads back as an integer;
// infinities and NaN give "inf", "nan", which no JSON reader accepts) and
// integers as "%lld". Strings are written as UTF-8 with only these escapes:
// \t \n \r \" \\ and \u00XX (lower-case hex) for the other bytes below 0x20.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel-kit/NKJSONLookups.h"
#include "ostrel-kit/NKJSONValue.h"

class PWJSON {
public:
    PWJSON() = delete;

    // Reads one JSON text. Returns its value (of any kind), or nullopt with
    // the first problem's message written to error, when given. On success
    // error is not touched. The bytes are only read, and only during the call.
    static std::optional<PWJSONValue> parse(std::span<const uint8_t> bytes,
                                            std::string *error = nullptr);
    static std::optional<PWJSONValue> parse(std::string_view text, std::string *error = nullptr) {
        return parse(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(text.data()), text.size()),
            error);
    }

    // The value's JSON text as UTF-8 bytes. Cannot fail; no value (nullptr)
    // gives "null".
    static std::vector<uint8_t> dataWithObject(const PWJSONValue &value);
    static std::vector<uint8_t> dataWithObject(const PWJSONValue *value);

    // The same text as a string.
    static std::string stringify(const PWJSONValue &value);
    static std::string stringify(const PWJSONValue *value);
};
