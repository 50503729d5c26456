#include "NKJSONRegion.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kAlign = 8;  // blocks hold size_t and 8-byte-aligned values
constexpr size_t kMinChunk = 4096;
constexpr size_t kMaxChunk = size_t(8) << 20;

}  // namespace

PWJSONRegion *PWJSONRegion::create(size_t textBytes) {
    // A parsed tree takes roughly as many bytes as its text; start with half
    // of that and double, so a small text costs one small chunk and a large
    // one a handful.
    return new PWJSONRegion(std::clamp(textBytes / 2, kMinChunk, kMaxChunk));
}

PWJSONRegion::~PWJSONRegion() {
    while (chunks_) {
        Chunk *next = chunks_->next;
        std::free(chunks_);
        chunks_ = next;
    }
}

void *PWJSONRegion::carve(size_t bytes) {
    bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
    // Only the creator's thread carves, so a plain load and store will do;
    // releases on other threads come after the hand-off.
    live_.store(live_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (bytes <= static_cast<size_t>(limit_ - cursor_)) {
        void *p = cursor_;
        cursor_ += bytes;
        return p;
    }
    // A large block gets a chunk of its own, so it wastes no shared room.
    bool own = bytes > chunkBytes_ / 4;
    size_t size = own ? bytes : chunkBytes_;
    auto *chunk = static_cast<Chunk *>(std::malloc(sizeof(Chunk) + size));
    if (!chunk) {
        live_.store(live_.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        throw std::bad_alloc();
    }
    chunk->next = chunks_;
    chunks_ = chunk;
    char *room = reinterpret_cast<char *>(chunk + 1);
    if (own) return room;
    chunkBytes_ = std::min(chunkBytes_ * 2, kMaxChunk);
    cursor_ = room + bytes;
    limit_ = room + size;
    return room;
}

void PWJSONRegion::release() noexcept {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}
