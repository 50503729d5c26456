#include "NKStream.h"

#include "NKHTTPText.h"
#include "nk_conn.h"

namespace {

// A line longer than this without a line feed ends the stream.
constexpr size_t kMaxLine = 1048576;

}  // namespace

PWStream::PWStream(body_reader_ptr reader, int status)
    : reader_(std::move(reader)), status_(status) {}

PWStream::~PWStream() { close(); }

std::optional<std::string> PWStream::readLine() {
    // No lock: only this thread changes reader_ (through close), and abort
    // only reads it.
    body_reader *b = reader_.get();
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
    body_reader_ptr reader;
    {
        std::lock_guard<std::mutex> guard(lock_);
        reader = std::move(reader_);
        if (reader) {
            // Closed under the lock, so abort never touches a closed one.
            nk_conn_close(reader->r.c);
            reader->r.c = nullptr;
        }
    }
    // The reader itself is freed after the lock is let go.
}

void PWStream::abort() {
    std::lock_guard<std::mutex> guard(lock_);
    if (reader_) nk_conn_abort(reader_->r.c);
}
