#include "nk_body_reader.h"

#include <cstdlib>
#include <cstring>

#include "NKHTTPText.h"
#include "ostrel-kit/nk_conn.h"

namespace {

// Limits for the lines inside a chunked body (RFC 9112 7.1).
constexpr size_t kChunkSizeLineLimit = 1024;
constexpr size_t kTrailerLineLimit = 8192;
constexpr size_t kChunkEndLineLimit = 16;

ssize_t fail(body_reader *b) {
    b->failed = 1;
    return -1;
}

}  // namespace

int rd_fill(rd *r) {
    if (r->pos < r->len) return 1;
    ssize_t n = nk_conn_read(r->c, r->buf, sizeof r->buf);
    if (n < 0) {
        r->failed = 1;
        return -1;
    }
    if (n == 0) return 0;
    r->pos = 0;
    r->len = size_t(n);
    return 1;
}

std::optional<std::string> rd_line(rd *r, size_t limit) {
    std::string line;
    for (;;) {
        if (rd_fill(r) <= 0) {
            // A partial last line comes as it is: only the line feed marks
            // where a carriage return would be a terminator.
            if (line.empty() || !nk_utf8_valid(line)) return std::nullopt;
            return line;
        }
        const unsigned char *start = r->buf + r->pos;
        size_t avail = r->len - r->pos;
        const void *lf = memchr(start, '\n', avail);
        size_t take = lf ? size_t(static_cast<const unsigned char *>(lf) - start) : avail;
        line.append(reinterpret_cast<const char *>(start), take);
        r->pos += take;
        if (lf) {
            r->pos++;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!nk_utf8_valid(line)) return nk_latin1_to_utf8(line);
            return line;
        }
        if (line.size() > limit) return std::nullopt;
    }
}

ssize_t rd_read(rd *r, void *dst, size_t count) {
    int f = rd_fill(r);
    if (f <= 0) return f;
    size_t n = r->len - r->pos;
    if (n > count) n = count;
    memcpy(dst, r->buf + r->pos, n);
    r->pos += n;
    return ssize_t(n);
}

ssize_t body_read(body_reader *b, void *dst, size_t count) {
    if (b->done || b->mode == kBodyNone) return 0;

    if (b->mode == kBodyUntilClose) {
        // RFC 9112 6.3: no length and not chunked: the body ends at close.
        ssize_t n = rd_read(&b->r, dst, count);
        if (n == 0) b->done = 1;
        else if (n < 0) b->failed = 1;
        return n;
    }

    if (b->mode == kBodyChunked && b->remaining == 0) {
        auto line = rd_line(&b->r, kChunkSizeLineLimit);
        if (!line) return fail(b);
        // strtoll stops at the first non-hex character, which skips chunk
        // extensions after ";" and any trailing carriage return.
        long long size = strtoll(line->c_str(), nullptr, 16);
        if (size < 0) return fail(b);
        if (size == 0) {
            // The last chunk: discard the trailer section up to its empty
            // line. A connection that ends inside it still ends the body.
            while (auto trailer = rd_line(&b->r, kTrailerLineLimit))
                if (trailer->empty()) break;
            b->done = 1;
            return 0;
        }
        b->remaining = size;
    }

    if (b->mode == kBodyCounted && b->remaining == 0) {
        b->done = 1;
        return 0;
    }

    // A negative Content-Length never reaches 0: its pieces keep the
    // caller's count (never a negative or huge one), and the body ends as
    // broken off when the connection ends.
    if (b->remaining > 0 && uint64_t(b->remaining) < count) count = size_t(b->remaining);

    ssize_t n = rd_read(&b->r, dst, count);
    if (n <= 0) return fail(b);
    if (b->remaining > 0) b->remaining -= n;  // a negative count stays as it is

    if (b->mode == kBodyChunked && b->remaining == 0) {
        // The line feed that closes the chunk's data; its content is not
        // examined.
        if (!rd_line(&b->r, kChunkEndLineLimit)) return fail(b);
    }
    return n;
}

void body_reader_deleter::operator()(body_reader *b) const {
    if (b == nullptr) return;
    nk_conn_close(b->r.c);
    delete b;
}

body_reader_ptr body_reader_new(nk_conn *c) {
    body_reader_ptr b(new body_reader{});
    b->r.c = c;
    return b;
}
