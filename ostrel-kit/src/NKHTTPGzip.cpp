// Decoding runs twice over the input. The first pass inflates into a small
// scratch buffer only to learn the decoded size, and gives up as soon as it
// passes the limit; the second inflates into a buffer of exactly that size.
// So memory never holds more than the input, one decoded copy and the
// scratch: a growing buffer would briefly hold its old and new copies at
// every doubling, and a hostile body would make the process allocate up to
// the limit before being refused. Inflating is fast next to the network, so
// the second pass costs little.

#include "NKHTTPGzip.h"

#include <climits>
#include <zlib.h>

namespace nkhttp {
namespace {

// 15 window bits + 32: a gzip or a zlib header is recognised automatically.
constexpr int kWindowBits = 15 + 32;
constexpr size_t kScratchSize = 64 * 1024;

// RAII owner of an inflate stream.
class Inflater {
public:
    Inflater(const uint8_t *in, size_t size) {
        ok_ = inflateInit2(&z_, kWindowBits) == Z_OK;
        z_.next_in = const_cast<Bytef *>(in);
        z_.avail_in = uInt(size);
    }
    ~Inflater() {
        if (ok_) inflateEnd(&z_);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    bool ok() const { return ok_; }
    // One inflate call into out; the bytes produced go to *produced.
    int step(uint8_t *out, size_t room, size_t *produced) {
        z_.next_out = out;
        z_.avail_out = uInt(room);
        int ret = inflate(&z_, Z_NO_FLUSH);
        *produced = room - z_.avail_out;
        return ret;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

// The decoded size, or nullopt when the data does not decode or passes limit
// (*tooLarge is then set).
std::optional<size_t> decoded_size(const uint8_t *in, size_t size, size_t limit, bool *tooLarge) {
    Inflater z(in, size);
    if (!z.ok()) return std::nullopt;
    std::vector<uint8_t> scratch(kScratchSize);
    size_t total = 0, produced;
    int ret;
    do {
        ret = z.step(scratch.data(), scratch.size(), &produced);
        total += produced;
        if (total > limit) {
            *tooLarge = true;
            return std::nullopt;
        }
    } while (ret == Z_OK);
    if (ret != Z_STREAM_END) return std::nullopt;
    return total;
}

}  // namespace

std::optional<std::vector<uint8_t>> gunzip(const uint8_t *in, size_t size, size_t limit,
                                           bool *tooLarge) {
    bool overLimit = false;
    if (size > UINT_MAX || limit >= UINT_MAX) return std::nullopt;  // zlib counts in uInt
    auto total = decoded_size(in, size, limit, &overLimit);
    if (!total) {
        if (overLimit && tooLarge != nullptr) *tooLarge = true;
        return std::nullopt;
    }

    // One byte of spare room, so that even an empty member has room to make
    // progress and reach its end.
    std::vector<uint8_t> out(*total + 1);
    Inflater z(in, size);
    if (!z.ok()) return std::nullopt;
    size_t filled = 0, produced;
    int ret;
    do {
        ret = z.step(out.data() + filled, out.size() - filled, &produced);
        filled += produced;
    } while (ret == Z_OK && filled < out.size());
    if (ret != Z_STREAM_END || filled != *total) return std::nullopt;
    out.resize(filled);
    return out;
}

}  // namespace nkhttp
