// PWJSON::parse: a recursive-descent reader over a byte range.
//
// One `reader` record lives for one call and goes to every function below:
// the next byte, the end, the nesting depth and the first message recorded.
// Each read_* function returns the value it read; when it fails it records a
// message with fail() and returns the null marker, and every caller checks
// r.error and gives up at once. fail() keeps the first message only, so the
// caller sees the problem deep inside a string or a nested value, not the
// complaint of the container around it.
//
// Speed comes from touching each byte once and allocating little. Strings are
// scanned 16 bytes at a time for the three bytes that matter (quotation mark,
// backslash, and a byte of 0x80 or more, whose UTF-8 sequence is checked on
// the way); a string without escapes becomes a value straight from the input.
// Only strings with escapes go through a scratch buffer. The elements and
// members of open containers wait on two stacks kept in the reader; a
// container takes its own off the top when it closes, into one block of the
// exact size. All blocks are carved from one region per parse
// (NKJSONRegion.h), not taken from malloc one by one. Integers are read while the number's bytes
// are stepped over; doubles go through std::from_chars, which unlike strtod
// does not depend on the process's locale.

#include "ostrel-kit/NKJSON.h"
#include "NKJSONRegion.h"
#include "NKUTF8.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kMaxDepth = 64;

struct reader {
    const uint8_t *p;             // the next byte to read
    const uint8_t *end;           // one past the last byte of the text
    int depth = 0;                // nesting level of the value being read; 0 before the first
    const char *error = nullptr;  // the first message recorded; nullptr until then
    char unexpected[24];          // the text of "unexpected '%c'", when error points here

    // Where the tree's blocks are carved; the reader holds one reference.
    PWJSONRegion *region;
    // Scratch space reused for the whole call (see the top of the file).
    std::vector<PWJSONValue> elements;
    std::vector<PWJSONMember> members;
    std::string escaped;

    explicit reader(std::span<const uint8_t> bytes)
        : p(bytes.data()),
          end(bytes.data() + bytes.size()),
          region(PWJSONRegion::create(bytes.size())) {}
    ~reader() { region->release(); }
    reader(const reader &) = delete;
    reader &operator=(const reader &) = delete;
};

PWJSONValue read_value(reader &r);

bool fail(reader &r, const char *message) {
    if (!r.error) r.error = message;
    return false;
}

// "unexpected '%c'". A control byte, DEL or a byte of 0x80 and above would
// put a raw non-text byte (a NUL, an escape sequence, broken UTF-8) into a
// message meant for logs and terminals: those are shown as \xNN.
bool fail_unexpected(reader &r, uint8_t c) {
    if (r.error) return false;
    if (c >= 0x20 && c < 0x7F)
        std::snprintf(r.unexpected, sizeof r.unexpected, "unexpected '%c'", c);
    else
        std::snprintf(r.unexpected, sizeof r.unexpected, "unexpected '\\x%02x'", c);
    r.error = r.unexpected;
    return false;
}

// RFC 8259 section 2: space, tab, line feed and carriage return only.
void skip_ws(reader &r) {
    const uint8_t *p = r.p, *end = r.end;
    while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    r.p = p;
}

bool read_word(reader &r, std::string_view word) {
    if (static_cast<size_t>(r.end - r.p) < word.size() ||
        std::memcmp(r.p, word.data(), word.size()) != 0)
        return false;
    r.p += word.size();
    return true;
}

int hexval(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at p, or -1.
int hex4(const uint8_t *p) {
    int a = hexval(p[0]), b = hexval(p[1]), c = hexval(p[2]), d = hexval(p[3]);
    if ((a | b | c | d) < 0) return -1;
    return a << 12 | b << 8 | c << 4 | d;
}

// The first byte in [p, end) that is a quotation mark, a backslash or 0x80
// and above; end when there is none.
const uint8_t *scan_plain(const uint8_t *p, const uint8_t *end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), v);
        // movemask takes the top bit of each byte: set by a match, or by a
        // byte of 0x80 and above in v itself.
        if (int mask = _mm_movemask_epi8(hit))
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && *p != '"' && *p != '\\' && *p < 0x80) ++p;
    return p;
}

// Steps over the UTF-8 sequence that begins with the byte at p (0x80 or
// above). An ill-formed sequence clears valid and steps over its first byte
// only, so a quotation mark right after it is still seen.
const uint8_t *skip_utf8(const uint8_t *p, const uint8_t *end, bool &valid) {
    ptrdiff_t n = nk_utf8_sequence(p, end);
    if (n == 0) {
        valid = false;
        return p + 1;
    }
    return p + n;
}

void append_utf8(std::string &out, uint32_t cp) {
    char b[4];
    size_t n;
    if (cp < 0x80) {
        b[0] = static_cast<char>(cp);
        n = 1;
    } else if (cp < 0x800) {
        b[0] = static_cast<char>(0xC0 | cp >> 6);
        b[1] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = static_cast<char>(0xE0 | cp >> 12);
        b[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<char>(0xF0 | cp >> 18);
        b[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        b[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        b[3] = static_cast<char>(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.append(b, n);
}

// A "\u" escape at p (on the backslash); appends its character and returns
// the byte after it, or nullptr after recording the failure. RFC 8259
// section 7: a character outside the BMP is a UTF-16 surrogate pair. A high
// surrogate without a low one after it becomes U+FFFD and what follows is
// read on its own; so does a lone low surrogate.
const uint8_t *read_unicode_escape(reader &r, const uint8_t *p) {
    int unit = r.end - p >= 6 ? hex4(p + 2) : -1;
    if (unit < 0) {
        fail(r, "a bad \\u escape");
        return nullptr;
    }
    p += 6;
    uint32_t cp = static_cast<uint32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        int low = r.end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? hex4(p + 2) : -1;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
            p += 6;
        } else {
            cp = 0xFFFD;
        }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        cp = 0xFFFD;
    }
    append_utf8(r.escaped, cp);
    return p;
}

// Called with p on the opening quotation mark. Raw control bytes are kept;
// the only test of the bytes is that the whole string, escapes applied, is
// UTF-8. That test is made on the way but reported only at the closing
// quotation mark, so a string that does not end, or a bad escape, is what a
// caller hears about first, as if the string were decoded at its end.
// Escapes always produce whole UTF-8 sequences, so checking the raw runs
// between them is the same as checking the decoded string.
PWJSONValue read_string(reader &r) {
    const uint8_t *p = r.p + 1, *end = r.end;
    const uint8_t *run = p;  // the first byte not yet copied to r.escaped
    bool escaped = false, valid = true;
    for (;;) {
        p = scan_plain(p, end);
        if (p == end) {
            fail(r, "a string does not end");
            return {};
        }
        if (*p == '"') {
            r.p = p + 1;
            if (!valid) {
                fail(r, "a string is not UTF-8");
                return {};
            }
            auto bytes = reinterpret_cast<const char *>(run);
            if (!escaped)
                return PWJSONBuild::string(std::string_view(bytes, static_cast<size_t>(p - run)),
                                           r.region);
            r.escaped.append(bytes, static_cast<size_t>(p - run));
            return PWJSONBuild::string(r.escaped, r.region);
        }
        if (*p >= 0x80) {
            // Two-byte sequences (Latin letters with accents) are the common
            // non-ASCII case; RFC 3629 leads C2-DF and one continuation byte.
            if (*p >= 0xC2 && *p <= 0xDF && end - p > 1 && (p[1] & 0xC0) == 0x80)
                p += 2;
            else
                p = skip_utf8(p, end, valid);
            continue;
        }
        // A backslash.
        if (!escaped) {
            r.escaped.clear();
            escaped = true;
        }
        r.escaped.append(reinterpret_cast<const char *>(run), static_cast<size_t>(p - run));
        if (end - p < 2) {
            fail(r, "a string does not end");
            return {};
        }
        char c;
        switch (p[1]) {
            case '"':
                c = '"';
                break;
            case '/':
                c = '/';
                break;
            case '\\':
                c = '\\';
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u':
                p = read_unicode_escape(r, p);
                if (!p) return {};
                run = p;
                continue;
            default:
                fail(r, "a bad escape");
                return {};
        }
        r.escaped.push_back(c);
        p += 2;
        run = p;
    }
}

// What a byte is to a number's run of bytes.
enum class number_byte : uint8_t {
    none,   // not part of the run: it ends there
    whole,  // a digit or a sign: the number may still be an integer
    real,   // ".", "e" or "E": the number is a double
};

constexpr auto kNumberBytes = [] {
    struct {
        number_byte of[256];
    } t{};
    for (int c = '0'; c <= '9'; c++) t.of[c] = number_byte::whole;
    for (unsigned char c : {'+', '-'}) t.of[c] = number_byte::whole;
    for (unsigned char c : {'.', 'e', 'E'}) t.of[c] = number_byte::real;
    return t;
}();

// strtod in the C locale, whatever locale the process has set: used only when
// std::from_chars finds the value out of the double's range, for the
// infinity or zero that strtod gives then.
double strtod_c(const char *text) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c ? strtod_l(text, nullptr, c) : std::strtod(text, nullptr);
}

// Clinger's fast path for the run [p, end) when it is plainly a decimal
// number: a mantissa of at most 2^53 and a power of ten of at most 22 are both
// exact doubles, so one multiplication or division rounds correctly, to the
// same double that strtod gives. Returns false for anything else.
bool fast_double(const uint8_t *p, const uint8_t *end, double &d) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    auto digit = [](uint8_t c) { return static_cast<unsigned>(c - '0') < 10; };
    bool negative = *p == '-';
    if (negative) ++p;
    uint64_t mantissa = 0;
    int digits = 0, exponent = 0;
    for (; p < end && digit(*p); ++p, ++digits) mantissa = mantissa * 10 + (*p - '0');
    if (digits == 0) return false;
    if (p < end && *p == '.') {
        const uint8_t *fraction = ++p;
        for (; p < end && digit(*p); ++p, ++digits, --exponent)
            mantissa = mantissa * 10 + (*p - '0');
        if (p == fraction) return false;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool down = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        const uint8_t *first = p;
        int e = 0;
        for (; p < end && digit(*p) && p - first < 4; ++p) e = e * 10 + (*p - '0');
        if (p == first) return false;
        exponent += down ? -e : e;
    }
    if (p != end || digits > 19 || mantissa > (uint64_t(1) << 53) || exponent < -22 ||
        exponent > 22)
        return false;
    double x = static_cast<double>(mantissa);
    x = exponent < 0 ? x / kPowers[-exponent] : x * kPowers[exponent];
    d = negative ? -x : x;
    return true;
}

// The run of number bytes is not validated: like strtoll and strtod, the
// value is that of its longest valid prefix, and 0 when there is none.
PWJSONValue read_number(reader &r) {
    const uint8_t *start = r.p, *p = r.p, *end = r.end;
    bool negative = *p == '-';
    if (negative) ++p;
    // Integers are the common case: add up the digits while stepping over them.
    uint64_t magnitude = 0;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    bool whole = true;
    for (; p < end && kNumberBytes.of[*p] != number_byte::none; ++p)
        whole = whole && kNumberBytes.of[*p] == number_byte::whole;
    size_t length = static_cast<size_t>(p - start);
    if (length > 63) {
        fail(r, "a bad number");
        return {};
    }
    r.p = p;
    // At most 18 bytes: at most 18 digits, far from overflowing 64 bits; the
    // digits counted are those right after the sign, as strtoll would take.
    if (whole && length <= 18) {
        auto v = static_cast<long long>(magnitude);
        return PWJSONValue(negative ? -v : v);
    }
    double d = 0.0;
    if (fast_double(start, p, d)) return PWJSONValue(d);
    char text[64];
    std::memcpy(text, start, length);
    text[length] = 0;
    std::from_chars_result res = std::from_chars(text, text + length, d);
    if (res.ec == std::errc::result_out_of_range)
        d = strtod_c(text);
    else if (res.ec != std::errc())
        d = 0.0;
    return PWJSONValue(d);
}

PWJSONValue read_array(reader &r) {
    ++r.p;
    skip_ws(r);
    if (r.p < r.end && *r.p == ']') {
        ++r.p;
        --r.depth;
        return PWJSONBuild::array(nullptr, 0, r.region);
    }
    size_t base = r.elements.size();
    for (;;) {
        PWJSONValue v = read_value(r);
        if (r.error) return {};
        r.elements.push_back(std::move(v));
        skip_ws(r);
        uint8_t c = r.p < r.end ? *r.p++ : 0;
        if (c == ']') break;
        if (c != ',') {
            fail(r, "an array is not closed");
            return {};
        }
    }
    PWJSONValue array =
        PWJSONBuild::array(r.elements.data() + base, r.elements.size() - base, r.region);
    r.elements.erase(r.elements.begin() + static_cast<ptrdiff_t>(base), r.elements.end());
    --r.depth;
    return array;
}

PWJSONValue read_object(reader &r) {
    ++r.p;
    skip_ws(r);
    if (r.p < r.end && *r.p == '}') {
        ++r.p;
        --r.depth;
        return PWJSONBuild::dictionary(nullptr, 0, r.region);
    }
    size_t base = r.members.size();
    for (;;) {
        skip_ws(r);
        if (r.p == r.end || *r.p != '"') {
            fail(r, "an object key is not a string");
            return {};
        }
        PWJSONValue key = read_string(r);
        // After a failed key its own message stands: fail() keeps the first.
        skip_ws(r);
        if (r.error || r.p == r.end || *r.p != ':') {
            fail(r, "an object misses a colon");
            return {};
        }
        ++r.p;
        PWJSONValue value = read_value(r);
        if (r.error) return {};
        r.members.push_back(PWJSONMember{std::move(key), std::move(value)});
        skip_ws(r);
        uint8_t c = r.p < r.end ? *r.p++ : 0;
        if (c == '}') break;
        if (c != ',') {
            fail(r, "an object is not closed");
            return {};
        }
    }
    PWJSONValue dict =
        PWJSONBuild::dictionary(r.members.data() + base, r.members.size() - base, r.region);
    r.members.erase(r.members.begin() + static_cast<ptrdiff_t>(base), r.members.end());
    --r.depth;
    return dict;
}

PWJSONValue read_value(reader &r) {
    skip_ws(r);
    if (r.p == r.end) {
        fail(r, "the text ends early");
        return {};
    }
    // The top-level value is level 1; each element or member value is one
    // level deeper than its container. The limit bounds the recursion, so no
    // text can exhaust the stack.
    if (++r.depth > kMaxDepth) {
        fail(r, "too deep");
        return {};
    }
    // Strings and scalars hold no level below them: their level ends here.
    // A container ends its own level when it closes.
    uint8_t c = *r.p;
    switch (c) {
        case '"':
            --r.depth;
            return read_string(r);
        case '{':
            return read_object(r);
        case '[':
            return read_array(r);
        case 't':
        case 'f':
        case 'n':
            --r.depth;
            if (!read_word(r, c == 't' ? "true" : c == 'f' ? "false" : "null")) {
                fail_unexpected(r, c);
                return {};
            }
            return c == 'n' ? PWJSONValue() : PWJSONValue(c == 't');
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            --r.depth;
            return read_number(r);
        default:
            fail_unexpected(r, c);
            return {};
    }
}

}  // namespace

std::optional<PWJSONValue> PWJSON::parse(std::span<const uint8_t> bytes, std::string *error) {
    reader r(bytes);
    // The UTF-8 byte-order mark only; RFC 8259 section 8.1 lets a reader
    // ignore it.
    if (r.end - r.p >= 3 && r.p[0] == 0xEF && r.p[1] == 0xBB && r.p[2] == 0xBF) r.p += 3;
    PWJSONValue value = read_value(r);
    if (!r.error) {
        skip_ws(r);
        if (r.p == r.end) return value;
        fail(r, "text after the value");
    }
    if (error) *error = r.error ? r.error : "not JSON";
    return std::nullopt;
}
