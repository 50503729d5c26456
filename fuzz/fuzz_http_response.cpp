// libFuzzer target for the answer side of the HTTP client: status line,
// header block, the four body framings and gzip, read exactly as an exchange
// reads them, from a memory connection (one end of a socketpair holding the
// input).
//
// Input: one byte choosing the request's method (even: GET, odd: HEAD, so a
// body-less answer is reached too), then the bytes of the answer. Every input
// must end in an answer or in one of the client's texts; the body must keep
// to its framing (a counted body never longer than its length), and a body
// that ended properly must be reported so.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "NKHTTPExchange.h"
#include "NKHTTPGzip.h"
#include "NKHTTPText.h"
#include "nk_body_reader.h"
#include "nk_conn_internal.h"
#include "ostrel-kit/nk_conn.h"

namespace {

// Kept small so that every run stays fast; the client's own limits are larger.
constexpr size_t kMaxInput = 65536;
constexpr size_t kBodyCap = size_t(1) << 20;
constexpr size_t kGunzipCap = size_t(4) << 20;

[[noreturn]] void fault(const char *what) {
    fprintf(stderr, "fuzz_http_response: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > kMaxInput) return 0;
    const std::string method = (data[0] & 1) ? "HEAD" : "GET";
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
    // The input fits in the socket's buffer, so the whole answer is written
    // before it is read, and the end of data follows it.
    const uint8_t *answer = data + 1;
    size_t left = size - 1;
    while (left > 0) {
        ssize_t n = send(fds[1], answer, left, MSG_NOSIGNAL);
        if (n <= 0) fault("the socketpair did not take the input");
        answer += n;
        left -= size_t(n);
    }
    close(fds[1]);

    nkhttp::target t{};
    snprintf(t.host, sizeof t.host, "fuzz.invalid");
    body_reader_ptr b = body_reader_new(nk_conn_adopt(fds[0]));
    bool noAnswer = false;
    std::string error;
    auto response =
        nkhttp::read_head(method, "http://fuzz.invalid/", t, b.get(), &noAnswer, &error);
    if (!response) {
        if (error.empty()) fault("no answer and no text");
        return 0;
    }
    if (!nk_utf8_valid(response->headers().at(":version"))) fault("a header is not UTF-8");
    for (const auto &[name, value] : response->headers())
        if (!nk_utf8_valid(name) || !nk_utf8_valid(value)) fault("a header is not UTF-8");

    const int64_t announced = b->mode == body_mode::counted ? b->remaining : -1;
    std::vector<uint8_t> body;
    uint8_t piece[16384];
    ssize_t n;
    while ((n = body_read(b.get(), piece, sizeof piece)) > 0) {
        if (size_t(n) > sizeof piece) fault("a piece longer than asked");
        body.insert(body.end(), piece, piece + n);
        if (body.size() > kBodyCap) break;
    }
    if (n == 0 && b->mode != body_mode::none && !b->done) fault("the body ended but is not done");
    if (n < 0 && (b->failed != body_end::broken || body_error(b.get()) == nullptr))
        fault("a broken body without its text");
    if (announced >= 0 && body.size() > size_t(announced)) fault("a counted body past its length");
    if (n == 0 && announced >= 0 && body.size() != size_t(announced))
        fault("a counted body ended short but whole");

    auto encoding = response->header("content-encoding");
    if (n == 0 && encoding && nk_ascii_lower(*encoding) == "gzip")
        nkhttp::gunzip(body.data(), body.size(), kGunzipCap);
    return 0;
}
