#pragma once
// The two layers everything the HTTP client reads passes through.
//
// `rd`, the line reader, keeps one 16 KiB buffer over a connection and serves
// lines (status line, header lines, chunk-size lines) and raw bytes from it.
// `body_reader` sits on top and delivers exactly the bytes of one answer's
// body by its framing: none, until the connection ends, counted by
// Content-Length, or chunked (RFC 9112 section 6). The exchange reads the
// status line and the header block through the body reader's line reader,
// sets the mode, and from then on only body_read is used; a stream takes the
// same record over.
//
// Both are plain records with free functions that take the record first.
// They allocate nothing but the line being collected and never close the
// connection; they report no texts: a failed read leaves its reason in the
// connection (nk_conn_error). One thread at a time; no locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

struct nk_conn;

constexpr size_t kRdBufferSize = 16384;

struct rd {
    nk_conn *c;                        // read from; not owned
    unsigned char buf[kRdBufferSize];  // the bytes last read from c
    size_t pos;                        // index of the next unread byte
    size_t len;                        // valid bytes in buf; pos <= len
    bool failed;                       // true once a read from c failed
};

// 1 when unread bytes are buffered (reading once from the connection if
// none were); 0 at the end of the connection's data; -1 on a failed read.
int rd_fill(rd *r);

// The next line without its line feed and without one carriage return
// before it, as UTF-8 (a line that is not UTF-8 is read as ISO Latin-1).
// When the data ends in the middle of a line, that partial line is given
// once as it is (a final carriage return kept), and only if it is UTF-8.
// nullopt at the end of data, on failure, or when more than limit bytes
// collected without a line feed run out the buffered data (a longer line
// whose line feed was already buffered is still accepted).
std::optional<std::string> rd_line(rd *r, size_t limit);

// Copies 1 to count bytes, reading from the connection at most once and only
// when nothing is buffered. 0 at the end of data, -1 on failure.
ssize_t rd_read(rd *r, void *dst, size_t count);

// How the body is framed (RFC 9112 6.3). A zeroed reader has none.
enum class body_mode {
    none,        // no body; nothing is read
    untilClose,  // ends when the connection ends
    counted,     // Content-Length bytes
    chunked,     // chunks, the zero-size chunk, trailer lines
};

// How a body stands so far: sound, broken off, or sound but on a connection
// that must not be kept. A zeroed reader is sound.
enum class body_end {
    sound,    // nothing wrong so far
    broken,   // a read failed, the data ended early, the chunk framing was
              // bad, or the caller gave up
    noReuse,  // sound, but the connection must not be kept
};

struct body_reader {
    rd r;               // the line reader over the answer's connection
    body_mode mode;     // the framing, chosen from the answer's head
    int64_t remaining;  // bytes still to come in a counted body or in the
                        // current chunk; in a chunked body 0 means a
                        // chunk-size line comes next
    bool done;          // true once the body ended properly
    body_end failed;    // broken once it broke off; noReuse from the head on
                        // when the connection is not to be kept
    const char *why;    // with failed broken: what was wrong with the framing
                        // (static text), or nullptr when the connection's
                        // own text (nk_conn_error) says it
};

// Why the body broke off: the framing's reason, else the connection's text.
const char *body_error(const body_reader *b);

// A chunk-size line (RFC 9112 7.1): hexadecimal digits, then optional white
// space and chunk extensions after ";". The size, or -1 when the line is
// anything else (no digit, other characters, a sign, or a size beyond 63
// bits).
int64_t parse_chunk_size(const std::string &line);

// Delivers 1 to count bytes of the body; 0 at its end (done is then set);
// -1 when the body breaks (failed is then broken). A piece is never longer
// than count.
ssize_t body_read(body_reader *b, void *dst, size_t count);

// Owner of a body reader together with the connection it reads from, as an
// exchange or a stream holds them: destroying it closes the connection (if
// still there) and frees the record. Whoever parks the connection takes it
// out of r.c first.
struct body_reader_deleter {
    void operator()(body_reader *b) const;
};
using body_reader_ptr = std::unique_ptr<body_reader, body_reader_deleter>;

// A zeroed body reader over c, which it then owns.
body_reader_ptr body_reader_new(nk_conn *c);
