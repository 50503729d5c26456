// The line reader and the body framing, over real loopback connections to a
// peer that sends exact bytes.

#include "nk_body_reader.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "LoopbackServer.h"
#include "ostrel-kit/nk_conn.h"

namespace {

// A peer that sends bytes, then closes (or holds the connection open until
// the client closes it), and a body reader connected to it.
class RawPeer {
public:
    explicit RawPeer(std::string bytes, bool hold = false)
        : server_([bytes, hold](int fd) {
              LoopbackServer::sendAll(fd, bytes);
              char sink[256];
              while (hold && recv(fd, sink, sizeof sink, 0) > 0) {}
          }) {
        char err[256];
        nk_conn *c = nk_conn_open("127.0.0.1", server_.port(), 0, 5000, err, sizeof err);
        EXPECT_NE(c, nullptr) << err;
        reader = body_reader_new(c);
    }
    ~RawPeer() { reader.reset(); }  // closes before the server joins its thread

    body_reader_ptr reader;

private:
    LoopbackServer server_;
};

// Reads the whole body in pieces of at most count bytes. The last result is
// what ended it (0 or -1).
struct Drained {
    std::string body;
    ssize_t last;
    size_t longestPiece = 0;
};
Drained drain(body_reader *b, size_t count) {
    Drained d;
    std::vector<char> buf(count);
    while ((d.last = body_read(b, buf.data(), count)) > 0) {
        d.body.append(buf.data(), size_t(d.last));
        d.longestPiece = std::max(d.longestPiece, size_t(d.last));
    }
    return d;
}

TEST(RdLine, LineEndingsAndEncodings) {
    RawPeer peer(
        "HTTP/1.1 200 OK\n"  // bare line feed
        "crlf\r\n"
        "two cr\r\r\n"         // only one carriage return is removed
        "latin \xe9t\xe9\r\n"  // not UTF-8: read as ISO Latin-1
        "utf8 \xc3\xa9\r\n"
        "\r\n"
        "partial\r");  // the data ends inside a line
    rd *r = &peer.reader->r;
    static const char *const kWant[] = {
        "HTTP/1.1 200 OK", "crlf", "two cr\r", "latin \xc3\xa9t\xc3\xa9",
        "utf8 \xc3\xa9",   "",     "partial\r"};
    for (const char *want : kWant) {
        SCOPED_TRACE(want);
        auto line = rd_line(r, 100);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, want);
    }
    EXPECT_FALSE(rd_line(r, 100).has_value());  // the partial line came once
    EXPECT_FALSE(rd_line(r, 100).has_value());
}

TEST(RdLine, PartialLineThatIsNotUtf8GivesNothing) {
    RawPeer peer("caf\xe9");
    EXPECT_FALSE(rd_line(&peer.reader->r, 100).has_value());
}

TEST(RdLine, OverlongLineFailsOnlyWhenTheBufferRunsOut) {
    // 300 bytes with their line feed already buffered pass a limit of 100...
    RawPeer whole(std::string(300, 'a') + "\nnext\n");
    auto line = rd_line(&whole.reader->r, 100);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->size(), 300u);
    // ...while 300 bytes whose line feed has not come yet do not.
    RawPeer open(std::string(300, 'a'), /*hold=*/true);
    EXPECT_FALSE(rd_line(&open.reader->r, 100).has_value());
}

TEST(RdRead, ServesBufferedBytesFirst) {
    RawPeer peer("line\nabcdef");
    rd *r = &peer.reader->r;
    ASSERT_EQ(rd_line(r, 100), "line");
    char buf[4];
    EXPECT_EQ(rd_read(r, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(rd_read(r, buf, 4), 2);
    EXPECT_EQ(rd_read(r, buf, 4), 0);
}

// Whole bodies: the bytes after the header block, the framing, and how the
// body ends.
TEST(BodyRead, Framing) {
    static const struct {
        const char *name;
        std::string bytes;
        body_mode mode;
        int64_t remaining;
        bool hold;  // the peer keeps the connection open after sending
        std::string want;
        ssize_t last;   // 0: complete, -1: broken off
        bool leftover;  // bytes beyond the body stay buffered
    } kCases[] = {
        {"counted", "0123456789", body_mode::counted, 10, true, "0123456789", 0, false},
        {"counted, bytes beyond the body", "0123456789XYZ", body_mode::counted, 10, true,
         "0123456789", 0, true},
        {"counted, one byte short", "012345678", body_mode::counted, 10, false, "012345678", -1,
         false},
        {"Content-Length 0", "", body_mode::counted, 0, true, "", 0, false},
        {"until close", "all of it", body_mode::untilClose, 0, false, "all of it", 0, false},
        {"chunked, extension and trailers",
         "1a;name=value\r\nabcdefghijklmnopqrstuvwxyz\r\n3\r\n123\r\n0\r\nT1: a\r\nT2: b\r\n\r\n",
         body_mode::chunked, 0, true, "abcdefghijklmnopqrstuvwxyz123", 0, false},
        {"chunked, bare line feeds", "3\nabc\n0\n\n", body_mode::chunked, 0, true, "abc", 0, false},
        {"chunked, ends after the last chunk without its empty line", "3\r\nabc\r\n0\r\n",
         body_mode::chunked, 0, false, "abc", 0, false},
        {"chunked, data ends inside a chunk", "5\r\nabc", body_mode::chunked, 0, false, "abc", -1,
         false},
        {"chunked, negative size", "-5\r\nabcde\r\n", body_mode::chunked, 0, true, "", -1, true},
        {"chunked, size line without a hex digit", "zz\r\nabc\r\n0\r\n\r\n", body_mode::chunked, 0,
         true, "", -1, true},
        {"chunked, empty size line", "\r\nabc\r\n0\r\n\r\n", body_mode::chunked, 0, true, "", -1,
         true},
        {"chunked, junk after the size", "3x\r\nabc\r\n0\r\n\r\n", body_mode::chunked, 0, true, "",
         -1, true},
        {"chunked, size beyond 64 bits", "10000000000000000\r\nabc", body_mode::chunked, 0, true,
         "", -1, true},
        {"chunked, white space before an extension", "3 \t;a=b\r\nabc\r\n0\r\n\r\n",
         body_mode::chunked, 0, true, "abc", 0, false},
        {"chunked, no line after the data", "3\r\nabc", body_mode::chunked, 0, false, "", -1,
         false},
        {"chunked, size line of 1025 bytes not yet buffered", "1" + std::string(1024, ' '),
         body_mode::chunked, 0, true, "", -1, false},
        {"negative Content-Length", "some bytes", body_mode::counted, -5, false, "some bytes", -1,
         false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(c.bytes, c.hold);
        body_reader *b = peer.reader.get();
        b->mode = c.mode;
        b->remaining = c.remaining;
        Drained d = drain(b, 16384);
        EXPECT_EQ(d.body, c.want);
        EXPECT_EQ(d.last, c.last);
        EXPECT_EQ(b->done, c.last == 0);
        EXPECT_EQ(b->failed, c.last == 0 ? body_end::sound : body_end::broken);
        EXPECT_EQ(b->r.pos < b->r.len, c.leftover);
        // Once ended, the body stays ended.
        if (c.last == 0) {
            EXPECT_EQ(body_read(b, nullptr, 0), 0);
        }
    }
}

TEST(BodyRead, PieceNeverLongerThanAsked) {
    // A negative Content-Length must not become a negative or huge count: a
    // one-byte reader (a stream) gets one byte at a time, never an overrun.
    for (int64_t remaining : {int64_t(-5), int64_t(INT64_MIN), int64_t(3)}) {
        SCOPED_TRACE(remaining);
        RawPeer peer("abcdefgh");
        body_reader *b = peer.reader.get();
        b->mode = body_mode::counted;
        b->remaining = remaining;
        Drained d = drain(b, 1);
        EXPECT_EQ(d.longestPiece, 1u);
        EXPECT_EQ(d.body, remaining > 0 ? "abc" : "abcdefgh");
    }
    // A request for 16384 bytes with 10 remaining gives at most 10.
    RawPeer peer("0123456789" + std::string(100, 'x'));
    body_reader *b = peer.reader.get();
    b->mode = body_mode::counted;
    b->remaining = 10;
    char buf[16384];
    EXPECT_EQ(body_read(b, buf, sizeof buf), 10);
}

TEST(BodyRead, NoBodyReadsNothing) {
    RawPeer peer("not a body");
    body_reader *b = peer.reader.get();
    b->mode = body_mode::none;
    char buf[16];
    EXPECT_EQ(body_read(b, buf, sizeof buf), 0);
    EXPECT_EQ(b->r.len, 0u);  // nothing was read from the connection
}

}  // namespace
