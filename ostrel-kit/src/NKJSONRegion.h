#pragma once
// PWJSONRegion: the memory of one parsed tree. Internal to the kit's JSON
// code; callers of PWJSON never see it.
//
// A parse makes tens of thousands of blocks (long strings, arrays,
// dictionaries) and a caller usually drops them all at once. Taking each from
// malloc and giving each back costs about a third of the parse; so the reader
// carves its blocks out of a few large chunks instead, with a bump pointer.
// Each block records the region it came from (NKJSONValue.cpp), and the
// region counts its live blocks plus one reference held by the reader during
// the parse. Releasing a block only lowers the count; the last release frees
// all chunks. So a value taken out of a parsed tree and kept after the rest
// is gone stays valid: it keeps the region (and its memory) alive.
//
// Carving happens only inside PWJSON::parse, on its thread. Releasing may
// happen on any thread once the values are handed out, so the count is
// atomic. A block that must grow (append, set) moves to malloc and releases
// its carved block.

#include <atomic>
#include <cstddef>
#include <string_view>

class PWJSONValue;
struct PWJSONMember;

class PWJSONRegion {
public:
    // A region whose first chunk suits a text of textBytes. The caller holds
    // the one reference and must release() it.
    static PWJSONRegion *create(size_t textBytes);

    PWJSONRegion(const PWJSONRegion &) = delete;
    PWJSONRegion &operator=(const PWJSONRegion &) = delete;

    // Room for bytes, aligned for a block, counted as one more live block.
    // Only the holder of the creator's reference may call this.
    void *carve(size_t bytes);

    // Ends one block or the creator's reference; the last one frees the region.
    void release() noexcept;

private:
    struct Chunk {
        Chunk *next;
    };

    explicit PWJSONRegion(size_t chunkBytes) : chunkBytes_(chunkBytes) {}
    ~PWJSONRegion();

    std::atomic<size_t> live_{1};  // live blocks + the creator's reference
    Chunk *chunks_ = nullptr;      // every chunk, newest first
    char *cursor_ = nullptr;       // free room of the newest shared chunk
    char *limit_ = nullptr;
    size_t chunkBytes_;  // size of the next shared chunk
};

// The reader's way to make values in a region (nullptr: on the heap).
struct PWJSONBuild {
    static PWJSONValue string(std::string_view s, PWJSONRegion *region);
    static PWJSONValue array(PWJSONValue *items, size_t count, PWJSONRegion *region);
    static PWJSONValue dictionary(PWJSONMember *members, size_t count, PWJSONRegion *region);
};
