// PWJSON::dataWithObject and PWJSON::stringify: one pass over the value,
// appending to one growing buffer. Dictionaries already hold their members in
// key order (NKJSONValue.h), so nothing is sorted here. Runs of string bytes
// that need no escape are found 16 bytes at a time and appended in one piece.

#include "ostrel-kit/NKJSON.h"

#include <charconv>
#include <cstdio>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// What each byte of a string becomes: 0 = itself; 'u' = \u00XX; anything
// else = a backslash and that byte.
constexpr auto kEscapes = [] {
    struct {
        char of[256];
    } t{};
    for (int c = 0; c < 0x20; c++) t.of[c] = 'u';
    const unsigned char escaped[] = {'\t', '\n', '\r', '"', '\\'};
    const char letters[] = {'t', 'n', 'r', '"', '\\'};
    for (size_t i = 0; i < sizeof escaped; i++) t.of[escaped[i]] = letters[i];
    return t;
}();

// Out is std::string or std::vector<uint8_t>.
template <class Out>
void append(Out &out, const char *bytes, size_t count) {
    out.insert(out.end(), bytes, bytes + count);
}

// The first byte in [p, end) that needs an escape (below 0x20, quotation
// mark, backslash); end when there is none.
const char *scan_plain(const char *p, const char *end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // max(v, 0x1F) == 0x1F exactly for the bytes 0x00-0x1F (unsigned).
        __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                         _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
        if (int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && !kEscapes.of[static_cast<uint8_t>(*p)]) ++p;
    return p;
}

// A zero byte is written as \u0000 like every other control byte, so that a
// string holding U+0000 keeps its whole text (and two keys that differ after
// it stay two keys).
template <class Out>
void write_string(Out &out, std::string_view s) {
    out.push_back('"');
    const char *p = s.data(), *end = p + s.size();
    for (;;) {
        const char *q = scan_plain(p, end);
        append(out, p, static_cast<size_t>(q - p));
        if (q == end) break;
        char e = kEscapes.of[static_cast<uint8_t>(*q)];
        char esc[8] = {'\\', e};
        size_t n = 2;
        if (e == 'u')
            n = static_cast<size_t>(std::snprintf(esc, sizeof esc, "\\u%04x",
                                                  static_cast<unsigned>(static_cast<uint8_t>(*q))));
        append(out, esc, n);
        p = q + 1;
    }
    out.push_back('"');
}

template <class Out>
void write_value(Out &out, const PWJSONValue *value) {
    char number[64];
    switch (value ? value->kind() : PWJSONValue::Kind::null) {
        case PWJSONValue::Kind::string:
            write_string(out, value->string());
            return;
        case PWJSONValue::Kind::boolean:
            if (value->boolValue())
                append(out, "true", 4);
            else
                append(out, "false", 5);
            return;
        case PWJSONValue::Kind::real: {
            // Exactly what "%.17g" gives in the C locale, whatever the process's
            // locale: std::to_chars is defined that way and never writes a comma.
            auto res = std::to_chars(number, number + sizeof number, value->doubleValue(),
                                     std::chars_format::general, 17);
            append(out, number, static_cast<size_t>(res.ptr - number));
            return;
        }
        case PWJSONValue::Kind::integer: {
            auto res = std::to_chars(number, number + sizeof number, value->integerValue());
            append(out, number, static_cast<size_t>(res.ptr - number));
            return;
        }
        case PWJSONValue::Kind::array: {
            out.push_back('[');
            bool first = true;
            for (const PWJSONValue &e : value->elements()) {
                if (!first) out.push_back(',');
                first = false;
                write_value(out, &e);
            }
            out.push_back(']');
            return;
        }
        case PWJSONValue::Kind::dictionary: {
            out.push_back('{');
            bool first = true;
            for (const PWJSONMember &m : value->members()) {
                if (!first) out.push_back(',');
                first = false;
                write_string(out, m.key.string());
                out.push_back(':');
                write_value(out, &m.value);
            }
            out.push_back('}');
            return;
        }
        case PWJSONValue::Kind::null:
            append(out, "null", 4);
            return;
    }
}

}  // namespace

std::vector<uint8_t> PWJSON::dataWithObject(const PWJSONValue &value) {
    return dataWithObject(&value);
}

std::vector<uint8_t> PWJSON::dataWithObject(const PWJSONValue *value) {
    std::vector<uint8_t> out;
    write_value(out, value);
    return out;
}

std::string PWJSON::stringify(const PWJSONValue &value) { return stringify(&value); }

std::string PWJSON::stringify(const PWJSONValue *value) {
    std::string out;
    write_value(out, value);
    return out;
}
