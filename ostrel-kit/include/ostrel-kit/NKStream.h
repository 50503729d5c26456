#pragma once
// PWStream: an HTTP answer whose body is read line by line as it arrives,
// with a read time-out of the caller's choosing (PWHTTP::stream). The body's
// framing applies underneath: lines run across chunks, and chunk-size lines
// are never seen.
//
// One thread reads (readLine) and closes (close, or destruction); close must
// not run while another thread is inside readLine. abort is for other
// threads: it may come at any time, also while readLine waits for data, and
// makes that read and every later one end at once.
//
// Open -> aborted (connection shut down) -> closed (reader gone). Once open,
// every failure (time-out, broken framing, overlong line, text that is not
// UTF-8, abort) reads as the end of the body; the reason stays with the
// connection and is not exposed.

#include <memory>
#include <optional>
#include <string>

class PWStream {
public:
    // The body reader underneath and the lock that makes close and abort
    // exclusive, private to the kit.
    struct Reader;

    // Owns reader and, through it, the connection; it is closed, never parked.
    PWStream(std::unique_ptr<Reader> reader, int status);
    ~PWStream();
    PWStream(const PWStream &) = delete;
    PWStream &operator=(const PWStream &) = delete;

    // The answer's status; a status other than 2xx still opens the stream.
    int status() const { return status_; }

    // The next line, without its line feed and one carriage return before it;
    // the last line may lack the line feed. nullopt at the end of the body, on
    // failure, for a line over 1 MiB, for text that is not UTF-8, and after
    // close or abort (an until-close body first gives the part of a line
    // already received).
    std::optional<std::string> readLine();

    // Closes the connection and frees the reader; safe to repeat.
    void close();

    // Shuts the connection down so that a waiting read returns at once. The
    // stream must still be closed (or destroyed).
    void abort();

private:
    std::unique_ptr<Reader> reader_;  // never null
    int status_;
};
