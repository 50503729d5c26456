#pragma once
// The bounds an exchange keeps to, whatever the server sends (internal to the
// client).

#include <cstddef>

namespace nkhttp {

// A body held whole may be this large and no larger, on the wire or once its
// gzip is decoded: a few hundred kilobytes of gzip can expand to gigabytes,
// and a body refused plain must not pass coded.
constexpr size_t kBodyLimit = size_t(64) << 20;

// kBodyLimit in the words of the error texts.
#define NK_BODY_LIMIT_TEXT "64 MiB"

}  // namespace nkhttp
