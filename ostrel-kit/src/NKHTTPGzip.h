#pragma once
// Decoding of gzip-coded bodies (RFC 1952) with zlib.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace nkhttp {

// Decoded bodies larger than this are refused: a few hundred kilobytes of
// gzip can expand to gigabytes (a "gzip bomb").
constexpr size_t kGunzipLimit = size_t(256) << 20;

// The decoded bytes of the first gzip (or zlib) member of in; bytes after it
// are ignored. nullopt when the data does not decode to its end or decodes
// to more than limit bytes.
std::optional<std::vector<uint8_t>> gunzip(const uint8_t *in, size_t size,
                                           size_t limit = kGunzipLimit);

}  // namespace nkhttp
