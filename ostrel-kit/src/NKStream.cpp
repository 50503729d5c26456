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

std::optional<std::string> PWStream::readLine() {
    // No lock: only this thread changes reader_ (through close), and abort
    // only reads it.
    if (!reader_) return std::nullopt;
    body_reader *b = reader_->body.get();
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
    std::unique_ptr<Reader> reader;
    {
        std::lock_guard<std::mutex> guard(lock_);
        reader = std::move(reader_);
        if (reader) {
            // Closed under the lock, so abort never touches a closed one.
            nk_conn_close(reader->body->r.c);
            reader->body->r.c = nullptr;
        }
    }
    // The reader itself is freed after the lock is let go.
}

void PWStream::abort() {
    std::lock_guard<std::mutex> guard(lock_);
    if (reader_) nk_conn_abort(reader_->body->r.c);
}
