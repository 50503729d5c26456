#pragma once
// Decoding of gzip-coded bodies (RFC 1952) with zlib.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "NKHTTPLimits.h"

namespace nkhttp {

// The decoded bytes of the first gzip (or zlib) member of in; bytes after it
// are ignored. nullopt when the data does not decode to its end or decodes
// to more than limit bytes (a "gzip bomb"); *tooLarge, when given, tells the
// second case from the first and is written on failure only.
std::optional<std::vector<uint8_t>> gunzip(const uint8_t *in, size_t size,
                                           size_t limit = kBodyLimit, bool *tooLarge = nullptr);

}  // namespace nkhttp
