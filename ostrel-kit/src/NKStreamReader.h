#pragma once
// What a PWStream holds: the body reader over its connection, and the lock
// that keeps abort (any thread) off a connection that close (the reading
// thread) is freeing. Private to the kit, so callers of PWStream never see
// the reader underneath.

#include "NKMutex.h"
#include "ostrel-kit/NKStream.h"
#include "nk_body_reader.h"

struct PWStream::Reader {
    explicit Reader(body_reader_ptr b) : body(std::move(b)) {}

    NKMutex lock;
    // null once closed. Set to null only by the reading thread, under lock;
    // that thread also reads it without the lock (readLine), which is safe
    // since no other thread ever writes it.
    body_reader_ptr body NK_GUARDED_BY(lock);
};
