#pragma once
// What a PWStream holds: the body reader over its connection. Private to the
// kit, so callers of PWStream never see the reader underneath.

#include "ostrel-kit/NKStream.h"
#include "nk_body_reader.h"

struct PWStream::Reader {
    body_reader_ptr body;
};
