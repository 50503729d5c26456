/*
 * Stateless byte-wise helpers: each result depends on the arguments alone. Validation hands every
 * byte of 0x80 or more to nk_utf8_sequence, and nk_chunked_last compares through nk_ascii_lower.
 * Letters and digits are tested by range, not with the ctype functions, so the process's locale
 * does not matter.
 */
#include "NKHTTPText.h"

#include <cstdio>
#include <cstring>

#include "NKUTF8.h"

bool nk_utf8_valid(const std::string &bytes) {
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    const uint8_t *end = p + bytes.size();
    while (p < end) {
        if (*p < 0x80) {
            p++;
            continue;
        }
        ptrdiff_t n = nk_utf8_sequence(p, end);
        // Must end the loop: adding 0 would leave p in place for ever.
        if (n == 0) return false;
        p += n;
    }
    return true;
}

std::string nk_latin1_to_utf8(const std::string &bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            // The top two bits go into the lead byte, the low six into the continuation: 0xE9
            // becomes 0xC3 0xA9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

size_t nk_utf8_offset(const std::string &text, size_t n) {
    size_t i = 0;
    for (; i < text.size() && n > 0; n--) {
        // One lead byte, then its continuation bytes: in "aéb", n = 2 moves i to 1, then to 3.
        i++;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) i++;
    }
    return i;
}

std::string nk_ascii_lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool nk_chunked_last(const std::string &transferEncoding) {
    // The last non-empty element of the list, without its parameters and the
    // optional white space around it.
    std::string last;
    size_t start = 0;
    for (;;) {
        size_t comma = transferEncoding.find(',', start);
        std::string element = transferEncoding.substr(
            start, comma == std::string::npos ? std::string::npos : comma - start);
        element = element.substr(0, element.find(';'));
        size_t first = element.find_first_not_of(" \t");
        // A blank element leaves last alone, so "chunked, ," still counts as chunked.
        if (first != std::string::npos)
            last = element.substr(first, element.find_last_not_of(" \t") + 1 - first);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return nk_ascii_lower(last) == "chunked";
}

bool nk_http_token(const std::string &text) {
    if (text.empty()) return false;
    for (unsigned char c : text) {
        bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // strchr also finds the terminating NUL, so a zero byte needs its own test.
        if (!alnum && (c == 0 || strchr("!#$%&'*+-.^_`|~", c) == nullptr)) return false;
    }
    return true;
}

std::string nk_escape_controls(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that bytes of 0x80 and above pass the 0x20 test and UTF-8 text is copied
    // unchanged.
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7f) {
            out.push_back(char(c));
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}
