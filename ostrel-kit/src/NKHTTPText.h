#pragma once
// The few text conversions the HTTP client needs: lines and bodies arrive as
// bytes and become UTF-8 strings, or are refused when they are not UTF-8.

#include <cstddef>
#include <string>

// True when bytes are well-formed UTF-8 (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool nk_utf8_valid(const std::string &bytes);

// Every byte read as an ISO Latin-1 character, encoded as UTF-8.
std::string nk_latin1_to_utf8(const std::string &bytes);

// The byte offset of the n-th character of valid UTF-8 text, or its size
// when the text has fewer characters.
size_t nk_utf8_offset(const std::string &text, size_t n);

// ASCII letters lower-cased; other bytes unchanged. Header names are tokens
// (RFC 9110 5.1), so ASCII is all they can hold.
std::string nk_ascii_lower(std::string text);

// True when the last coding in a Transfer-Encoding value (a comma-separated
// list, RFC 9110 10.1.4 and 5.6.1; empty elements skipped, letter case aside,
// parameters after ";" ignored) is "chunked": only then is the body chunked
// (RFC 9112 6.3). "notchunked" or "chunked, gzip" is not.
bool nk_chunked_last(const std::string &transferEncoding);

// True for an RFC 9110 token (5.6.2): one or more of the letters, digits and
// !#$%&'*+-.^_`|~ that methods and field names are made of.
bool nk_http_token(const std::string &text);

// The text with every control byte shown as an escape (\r, \n, \t, \xHH),
// so that it stays one line in a message or a log.
std::string nk_escape_controls(const std::string &text);
