#pragma once
// The first and last halves of one exchange, shared by whole-answer requests
// and streams (internal to the client).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "NKHTTPTarget.h"
#include "ostrel-kit/NKResponse.h"
#include "nk_body_reader.h"

namespace nkhttp {

// Time-out for connecting and for each read and write of an exchange.
constexpr int kExchangeTimeoutMs = 30000;

// What an exchange is for: a whole answer, which may take a parked
// connection and asks for gzip, or a stream (PWStream), which opens a
// connection of its own, never parked, and asks for no coding.
enum class exchange_kind { whole, stream };

// The request head: request line, Host (with the port only when it is not
// the scheme's default), User-Agent, Accept-Encoding (not for streams),
// Content-Length (only with a body), the extra headers, the empty line.
std::string request_head(const std::string &method, const target &t, const PWHeaderFields *headers,
                         const std::vector<uint8_t> *body, exchange_kind kind);

// Checks what would go out before anything is sent: the method and every
// extra header name must be tokens (RFC 9110 5.6.2), no header value may hold
// CR, LF or NUL, and the URL no space or control byte. false with *error:
// "not an HTTP method: %s", "not an http or https URL: %s", "not a valid
// header field: %s" (the name; control bytes escaped, so the text stays one
// line).
bool check_request(const std::string &method, const std::string &url, const PWHeaderFields *headers,
                   std::string *error);

// Checks the request (check_request), splits the URL into *t, writes the
// request on a parked connection (not for streams) or a new one, and reads
// the status line and the header block. On success gives the answer (empty
// body) and, in *reader, the body reader positioned at the first body byte,
// which owns the connection. nullptr with *error (never null here) on
// failure. A parked connection that fails before any answer is replaced by a
// new one once. The connection watches the calling thread's cancel handle
// (NKCancel.h) until finish parks it; a stream's owner stops the watch once
// the head is read.
std::shared_ptr<PWResponse> start(const std::string &method, const std::string &url,
                                  const PWHeaderFields *headers, const std::vector<uint8_t> *body,
                                  exchange_kind kind, body_reader_ptr *reader, target *t,
                                  std::string *error);

// Reads the status line and the header block through b's line reader and
// sets b's framing (mode, remaining, and failed noReuse when the connection
// is not to be kept). Interim answers (1xx but 101) before the final one are
// read and dropped, at most 5 and within the header cap of 1 MiB for all the
// heads together. The final answer with an empty body, or nullptr with
// *error: "no answer from %s", "not an HTTP answer", "the answer's headers do
// not end", "the answer from %s switches protocols unasked" (101), "too many
// interim answers from %s", "the answer from %s broke off: the
// Content-Length is not a number". *noAnswer is set when not even a status
// line came, the one case where the request may be sent again.
std::shared_ptr<PWResponse> read_head(const std::string &method, const std::string &url,
                                      const target &t, body_reader *b, bool *noAnswer,
                                      std::string *error);

// True, with "the request to %s was stopped" in *error, when the calling
// thread's cancel handle (NKCancel.h) has been cancelled: whatever else went
// wrong, the stop is what the caller needs to hear.
bool was_stopped(const target &t, std::string *error);

// Parks the connection when the body ended properly, nothing in it failed or
// forbids keeping it, and no bytes beyond the body are buffered; otherwise
// closes it. Frees the reader in either case.
void finish(body_reader_ptr reader, const target &t);

}  // namespace nkhttp
