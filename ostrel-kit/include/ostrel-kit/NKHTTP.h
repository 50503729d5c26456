#pragma once
// PWHTTP: the kit's HTTP/1.1 client. It has no instances; its only state is
// the process-wide pool of idle kept-alive connections (up to 8, each kept
// for up to 20 seconds), the user agent and whether the trust anchors are
// loaded.
//
// An exchange runs on the calling thread and blocks it: it splits the URL,
// takes a parked connection to the same scheme, host and port or opens one
// (30 s time-out on connecting and on every read and write), writes the
// request, reads the answer with its framing (none, counted, chunked, or
// until the connection ends), parks the connection when it can be used
// again, decodes a gzip body and follows up to four redirects. A body must
// keep a pace of 1 KiB/s over any 30-second window, or the exchange ends
// there (the connection closed): a server sending a byte now and then would
// otherwise never let a read time out. A connection taken from the pool
// that turns out closed by the server is replaced by a new one once,
// invisibly to the caller; nothing else is retried.
//
// Another thread can stop the exchanges of a thread bound to a cancel
// handle (NKCancel.h); they then fail with "the request to %s was stopped".
//
// Every operation may be called from any thread. Failures give an empty
// result and, when error is not null, a one-line text in *error (written
// only on failure). An answer with a status other than 2xx is not a failure.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ostrel-kit/NKResponse.h"
#include "ostrel-kit/NKStream.h"

// Takes one piece of a body; false to stop the exchange.
using PWBodySink = std::function<bool(const uint8_t *bytes, size_t size)>;

class PWHTTP {
public:
    PWHTTP() = delete;

    // One whole exchange. headers (may be null) are sent after the client's
    // own fields, in the map's order; body (may be null) is sent with a
    // Content-Length, also when empty. A body over 64 MiB is refused, on the
    // wire or once its gzip is decoded. Interim answers (100 Continue, 103
    // Early Hints) are read past to the final one. Errors: "not an http or
    // https URL: %s", the connection's texts, "no answer from %s", "not an
    // HTTP answer", "the answer's headers do not end", "the answer from %s
    // switches protocols unasked" (101), "too many interim answers from %s"
    // (more than 5), "the answer from %s broke off: %s"
    // (the connection's or the framing's reason), "the answer from %s is
    // larger than 64 MiB", "the answer from %s came too slowly", "the
    // answer's gzip does not decode", "the answer's gzip decodes to more than
    // 64 MiB", "too many redirects".
    static std::shared_ptr<PWResponse> request(const std::string &method, const std::string &url,
                                               const PWHeaderFields *headers,
                                               const std::vector<uint8_t> *body,
                                               std::string *error = nullptr);

    // The same exchange, but the body of the final answer goes to sink as it
    // arrives, in pieces of up to 16 KiB, and the response's body stays
    // empty: a large body is never held whole. A gzip-coded body is decoded
    // whole first and handed over in one piece; the bodies of redirects that
    // are followed are not handed over. No size limit applies to a body that
    // is passed on, but the pace does, not counting the time sink takes.
    // When sink returns false the exchange stops, the
    // connection is closed, and the error is "the answer from %s broke off:
    // the caller stopped reading the body". sink runs on the calling thread.
    static std::shared_ptr<PWResponse> request(const std::string &method, const std::string &url,
                                               const PWHeaderFields *headers,
                                               const std::vector<uint8_t> *body,
                                               const PWBodySink &sink,
                                               std::string *error = nullptr);

    // request("GET", url) with no extra headers and no body.
    static std::shared_ptr<PWResponse> get(const std::string &url, std::string *error = nullptr);

    // Whether an exchange would take url: an http or https URL with a host
    // and no space or control byte. Nothing is looked up or connected. false
    // with "not an http or https URL: %s" (control bytes escaped).
    static bool checkURL(const std::string &url, std::string *error = nullptr);

    // Closes every parked connection.
    static void closeIdle();

    // An answer whose body is read line by line as it arrives (NKStream.h),
    // always on a new connection that is never parked. The answer's head is
    // read with the 30 s time-out; the body's reads then use readTimeoutMs.
    // No gzip is asked for or decoded, no redirect followed, no size limit,
    // no pace: a stream may be as slow as its reads' time-out allows.
    // Errors: those of request() up to the header block.
    static std::shared_ptr<PWStream> stream(const std::string &method, const std::string &url,
                                            const PWHeaderFields *headers,
                                            const std::vector<uint8_t> *body, int readTimeoutMs,
                                            std::string *error = nullptr);

    // stream("GET", url, headers, no body, readTimeoutMs).
    static std::shared_ptr<PWStream> openStream(const std::string &url,
                                                const PWHeaderFields *headers, int readTimeoutMs,
                                                std::string *error = nullptr);

    // The User-Agent text every request carries: "Name/version (Macintosh;
    // Intel Mac OS X 10.4)" with the program's name, spaces removed, and
    // version (see setProduct). Made once, on first use.
    static const std::string &userAgent();

    // Names the program for the user agent. Call before the first request;
    // later calls change nothing once the user agent is made. A name or
    // version that was never given, or is empty, becomes "OstrelKit" or "0".
    static void setProduct(const std::string &name, const std::string &version);

    // Sets up the trust anchors from the PEM file at path, once per process:
    // after a success, later calls return true at once, whatever the path.
    // Concurrent callers wait for the first. The file is only opened here and
    // read by the first https connection (nk_net_defer_anchors), so http
    // exchanges never wait for it. false with "cannot open %s: %s", and a
    // later call may try again; a file without certificates makes every
    // https exchange fail with "no certificates read from %s".
    static bool setUpWithAnchors(const std::string &path, std::string *error = nullptr);
};
