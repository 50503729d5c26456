#include "ostrel-kit/NKStream.h"

#include "NKStreamReader.h"

#include "NKHTTPText.h"
#include "ostrel-kit/nk_conn.h"

namespace {

// A line longer than this without a line feed ends the stream.
constexpr size_t kMaxLine = 1048576;

}  // namespace

PWStream::PWStream(std::unique_ptr<Reader> reader, int status)
    : reader_(std::move(reader)), status_(status) {}

PWStream::~PWStream() { close(); }

// Exempt from the analysis: only this thread writes reader_->body (in
// close), so reading it here without the lock is safe; abort, on another
// thread, only reads it under the lock.
std::optional<std::string> PWStream::readLine() NK_NO_THREAD_SAFETY_ANALYSIS {
    body_reader *b = reader_->body.get();
    if (b == nullptr) return std::nullopt;
    std::string line;
    for (;;) {
        // One byte at a time; the line reader's buffer keeps this from
        // costing a connection read per byte.
        unsigned char byte;
        ssize_t n = body_read(b, &byte, 1);
        if (n < 0) return std::nullopt;
        if (n == 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (byte == '\n') break;
        line.push_back(char(byte));
        if (line.size() > kMaxLine) return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!nk_utf8_valid(line)) return std::nullopt;
    return line;
}

void PWStream::close() {
    body_reader_ptr body;
    {
        NKLock guard(reader_->lock);
        body = std::move(reader_->body);
        if (body) {
            // Closed under the lock, so abort never touches a closed one.
            nk_conn_close(body->r.c);
            body->r.c = nullptr;
        }
    }
    // The reader itself is freed after the lock is let go.
}

void PWStream::abort() {
    NKLock guard(reader_->lock);
    if (reader_->body) nk_conn_abort(reader_->body->r.c);
}
