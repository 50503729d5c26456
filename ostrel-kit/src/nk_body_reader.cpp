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

// A broken body; why is the framing's reason, or nullptr when the
// connection's read failed and its text says why.
ssize_t fail(body_reader *b, const char *why) {
    b->failed = body_end::broken;
    b->why = why;
    return -1;
}

// A read that gave no bytes where the framing promised some: the data ended
// (0), or the connection failed and has its own text (-1).
ssize_t fail_read(body_reader *b, ssize_t n) {
    return fail(b, n == 0 ? "the connection ended inside the body" : nullptr);
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int rd_fill(rd *r) {
    if (r->pos < r->len) return 1;
    ssize_t n = nk_conn_read(r->c, r->buf, sizeof r->buf);
    if (n < 0) {
        r->failed = true;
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

int64_t parse_chunk_size(const std::string &line) {
    size_t i = 0;
    int64_t size = 0;
    for (int d; i < line.size() && (d = hex_digit(line[i])) >= 0; i++) {
        if (size > (INT64_MAX >> 4)) return -1;
        size = size << 4 | d;
    }
    if (i == 0) return -1;
    // RFC 9112 7.1.1: BWS before a chunk extension.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
    if (i < line.size() && line[i] != ';') return -1;
    return size;
}

const char *body_error(const body_reader *b) {
    return b->why != nullptr ? b->why : nk_conn_error(b->r.c);
}

ssize_t body_read(body_reader *b, void *dst, size_t count) {
    if (b->done || b->mode == body_mode::none) return 0;

    if (b->mode == body_mode::untilClose) {
        // RFC 9112 6.3: no length and not chunked: the body ends at close.
        ssize_t n = rd_read(&b->r, dst, count);
        if (n == 0)
            b->done = true;
        else if (n < 0)
            return fail(b, nullptr);
        return n;
    }

    if (b->mode == body_mode::chunked && b->remaining == 0) {
        auto line = rd_line(&b->r, kChunkSizeLineLimit);
        if (!line)
            return fail(b, b->r.failed ? nullptr : "a chunk size line is missing or too long");
        // A line that is not a size must not read as 0, the last chunk: the
        // answer would pass as complete with its body cut short.
        int64_t size = parse_chunk_size(*line);
        if (size < 0) return fail(b, "a chunk size is not a hexadecimal number");
        if (size == 0) {
            // The last chunk: discard the trailer section up to its empty
            // line. A connection that ends inside it still ends the body.
            while (auto trailer = rd_line(&b->r, kTrailerLineLimit))
                if (trailer->empty()) break;
            b->done = true;
            return 0;
        }
        b->remaining = size;
    }

    if (b->mode == body_mode::counted && b->remaining == 0) {
        b->done = true;
        return 0;
    }

    // A negative Content-Length never reaches 0: its pieces keep the
    // caller's count (never a negative or huge one), and the body ends as
    // broken off when the connection ends.
    if (b->remaining > 0 && uint64_t(b->remaining) < count) count = size_t(b->remaining);

    ssize_t n = rd_read(&b->r, dst, count);
    if (n <= 0) return fail_read(b, n);
    if (b->remaining > 0) b->remaining -= n;  // a negative count stays as it is

    if (b->mode == body_mode::chunked && b->remaining == 0) {
        // The line feed that closes the chunk's data; its content is not
        // examined.
        if (!rd_line(&b->r, kChunkEndLineLimit))
            return fail(b, b->r.failed ? nullptr : "a chunk does not end with a line feed");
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
