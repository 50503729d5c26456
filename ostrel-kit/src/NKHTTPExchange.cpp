// One exchange, up to the body: write the request, read the status line and
// the header block, choose the body's framing.
//
// At most two attempts are made. The first of an ordinary exchange may use a
// parked connection; a server may have closed that one meanwhile, which shows
// as a failed write or as no status line at all, and only then is the request
// sent once more on a new connection. A failure on a new connection is never
// retried, and neither is any failure after a status line came (the request
// may have been acted on).

#include "NKHTTPExchange.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "NKCancelInternal.h"
#include "NKHTTPPool.h"
#include "nk_conn_internal.h"
#include "ostrel-kit/NKCancel.h"
#include "ostrel-kit/NKHTTP.h"
#include "NKHTTPText.h"
#include "ostrel-kit/nk_conn.h"

namespace nkhttp {
namespace {

constexpr size_t kStatusLineLimit = 8192;
constexpr size_t kHeaderLineLimit = 16384;
// Bytes of status and header lines in all, over the interim answers and the
// final one together. Without a cap, a server that sends header lines (or
// interim answers) without end would grow memory until the process dies.
constexpr size_t kHeaderBlockLimit = size_t(1) << 20;
// Interim (1xx) answers to one request before the final one: a 100 and a few
// 103s are what servers send; more only hold the exchange (each may take up
// to a read's time-out to come). Other clients bound them alike (Go's at 5).
constexpr int kMaxInterimAnswers = 5;

int default_port(bool tls) { return tls ? 443 : 80; }

enum class Attempt { ok, retry, fail };

bool write_request(nk_conn *c, const std::string &head, const std::vector<uint8_t> *body) {
    if (nk_conn_write(c, head.data(), head.size()) < 0) return false;
    if (body != nullptr && nk_conn_write(c, body->data(), body->size()) < 0) return false;
    return nk_conn_flush(c) >= 0;
}

// Reads "name: value" lines up to the empty line into fields, each line
// taken from *budget (bytes); false when the block does not end within it.
bool read_header_block(rd *r, PWHeaderFields *fields, size_t *budget) {
    for (;;) {
        auto line = rd_line(r, kHeaderLineLimit);
        if (!line) return false;
        if (line->empty()) return true;
        if (line->size() + 1 > *budget) return false;
        *budget -= line->size() + 1;
        size_t colon = line->find(':');
        if (colon == std::string::npos) continue;
        size_t first = line->find_first_not_of(" \t", colon + 1);
        size_t last = line->find_last_not_of(" \t");
        std::string value = first == std::string::npos ? "" : line->substr(first, last + 1 - first);
        // A later field of the same name replaces the earlier one.
        (*fields)[nk_ascii_lower(line->substr(0, colon))] = std::move(value);
    }
}

// RFC 9110 8.6: Content-Length = 1*DIGIT (the value comes trimmed of spaces
// and tabs). A leading "-" is taken too: a negative length never ends and
// breaks off when the connection does. false for anything else, including a
// length beyond 63 bits.
bool parse_content_length(const std::string &value, int64_t *length) {
    const char *p = value.c_str();
    bool negative = *p == '-';
    if (negative) p++;
    if (*p == '\0') return false;
    int64_t n = 0;
    for (; *p != '\0'; p++) {
        if (*p < '0' || *p > '9' || n > (INT64_MAX - 9) / 10) return false;
        n = n * 10 + (*p - '0');
    }
    *length = negative ? -n : n;
    return true;
}

// RFC 9112 6.3: the framing of the body follows from the method, the status
// and the header fields, in this order. false when the framing cannot be
// known: the answer's end is then unknown, and so is where the next answer
// on the connection would start.
bool choose_body_mode(const std::string &method, int status, const PWHeaderFields &fields,
                      body_reader *b) {
    auto field = [&](const char *name) -> const std::string * {
        auto it = fields.find(name);
        return it == fields.end() ? nullptr : &it->second;
    };
    const std::string *te = field("transfer-encoding");
    const std::string *cl = field("content-length");
    // (A 1xx answer never gets here: read_head reads past interim answers.)
    if (method == "HEAD" || status == 204 || status == 304) {
        b->mode = body_mode::none;
    } else if (te) {
        // RFC 9112 6.3 items 3 and 4: Transfer-Encoding overrides any
        // Content-Length; a body whose last coding is not chunked has no
        // length of its own and ends when the connection does.
        b->mode = nk_chunked_last(*te) ? body_mode::chunked : body_mode::untilClose;
    } else if (cl) {
        b->mode = body_mode::counted;
        if (!parse_content_length(*cl, &b->remaining)) return false;
    } else {
        b->mode = body_mode::untilClose;
    }
    auto connection = field("connection");
    // Both fields on an answer with a body is how request smuggling and
    // response splitting begin (RFC 9112 6.3 item 3): whatever follows it on
    // the connection is not to be trusted, so the connection is not kept. (A
    // HEAD or 304 answer may name both for the body it does not carry.)
    if (b->mode == body_mode::untilClose || (b->mode != body_mode::none && te && cl) ||
        (connection && nk_ascii_lower(*connection) == "close") ||
        fields.at(":version") != "HTTP/1.1")
        b->failed = body_end::noReuse;
    return true;
}

// One attempt on connection c (owned from here on).
Attempt attempt(nk_conn *c, bool reused, const std::string &method, const std::string &url,
                const std::string &head, const std::vector<uint8_t> *body, const target &t,
                std::shared_ptr<PWResponse> *response, body_reader_ptr *reader,
                std::string *error) {
    body_reader_ptr b = body_reader_new(c);
    if (!write_request(c, head, body)) {
        *error = nk_conn_error(c);
        return reused ? Attempt::retry : Attempt::fail;
    }
    bool noAnswer = false;
    *response = read_head(method, url, t, b.get(), &noAnswer, error);
    if (!*response) return noAnswer && reused ? Attempt::retry : Attempt::fail;
    *reader = std::move(b);
    return Attempt::ok;
}

}  // namespace

std::shared_ptr<PWResponse> read_head(const std::string &method, const std::string &url,
                                      const target &t, body_reader *b, bool *noAnswer,
                                      std::string *error) {
    size_t budget = kHeaderBlockLimit;  // shared by every head of this answer
    for (int interim = 0;; interim++) {
        auto line = rd_line(&b->r, kStatusLineLimit);
        if (!line) {
            // Only when nothing at all came may the request go out again.
            *noAnswer = interim == 0;
            *error = std::string("no answer from ") + t.host;
            return nullptr;
        }
        // Characters, not bytes: a status line that is not UTF-8 was read as
        // Latin-1 and may hold multi-byte characters.
        size_t end12 = nk_utf8_offset(*line, 12);
        if (line->compare(0, 7, "HTTP/1.") != 0 || nk_utf8_offset(*line, 11) == end12) {
            *error = "not an HTTP answer";
            return nullptr;
        }
        size_t at9 = nk_utf8_offset(*line, 9);
        int status = int(strtol(line->substr(at9, end12 - at9).c_str(), nullptr, 10));

        PWHeaderFields fields;
        fields[":version"] = line->substr(0, nk_utf8_offset(*line, 8));
        budget -= std::min(budget, line->size() + 1);
        if (!read_header_block(&b->r, &fields, &budget)) {
            *error = "the answer's headers do not end";
            return nullptr;
        }
        // RFC 9110 15.2.2: 101 answers an Upgrade, which no request here
        // asks for; what follows it is not HTTP/1.1.
        if (status == 101) {
            *error = std::string("the answer from ") + t.host + " switches protocols unasked";
            return nullptr;
        }
        // RFC 9110 15.2: any other 1xx is interim, its fields of no use here;
        // the final answer follows on the same connection.
        if (status >= 100 && status <= 199) {
            if (interim == kMaxInterimAnswers) {
                *error = std::string("too many interim answers from ") + t.host;
                return nullptr;
            }
            continue;
        }
        if (!choose_body_mode(method, status, fields, b)) {
            *error = std::string("the answer from ") + t.host +
                     " broke off: the Content-Length is not a number";
            return nullptr;
        }
        return std::make_shared<PWResponse>(status, std::move(fields), url);
    }
}

std::string request_head(const std::string &method, const target &t, const PWHeaderFields *headers,
                         const std::vector<uint8_t> *body, exchange_kind kind) {
    std::string head = method + " " + t.path + " HTTP/1.1\r\nHost: " + t.host;
    if (t.port != default_port(t.tls)) head += ":" + std::to_string(t.port);
    head += "\r\nUser-Agent: " + PWHTTP::userAgent() + "\r\n";
    if (kind == exchange_kind::whole) head += "Accept-Encoding: gzip\r\n";
    if (body != nullptr) head += "Content-Length: " + std::to_string(body->size()) + "\r\n";
    if (headers != nullptr)
        for (const auto &[name, value] : *headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}

bool check_request(const std::string &method, const std::string &url, const PWHeaderFields *headers,
                   std::string *error) {
    if (!nk_http_token(method)) {
        *error = "not an HTTP method: " + nk_escape_controls(method);
        return false;
    }
    // A URL never holds a space or a control byte (RFC 3986 section 2):
    // sent as it stands, a line break would add lines of its own to the
    // request.
    for (unsigned char c : url) {
        if (c <= ' ' || c == 0x7f) {
            *error = "not an http or https URL: " + nk_escape_controls(url);
            return false;
        }
    }
    if (headers != nullptr) {
        for (const auto &[name, value] : *headers) {
            // The value is not shown: it may be a credential.
            if (!nk_http_token(name) ||
                value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
                *error = "not a valid header field: " + nk_escape_controls(name);
                return false;
            }
        }
    }
    return true;
}

std::shared_ptr<PWResponse> start(const std::string &method, const std::string &url,
                                  const PWHeaderFields *headers, const std::vector<uint8_t> *body,
                                  exchange_kind kind, body_reader_ptr *reader, target *t,
                                  std::string *error) {
    if (!check_request(method, url, headers, error)) return nullptr;
    if (!parse_target(url, t)) {
        *error = "not an http or https URL: " + url;
        return nullptr;
    }
    if (was_stopped(*t, error)) return nullptr;
    // Every wait of this exchange's connection also watches the thread's
    // cancel handle, if it has one.
    const int stopFd = nk_cancel_fd(PWCancel::current());
    std::string head = request_head(method, *t, headers, body, kind);
    for (int n = 0; n < 2; n++) {
        nk_conn *c = n == 0 && kind == exchange_kind::whole ? take_idle(t->key) : nullptr;
        bool reused = c != nullptr;
        if (reused) {
            nk_conn_watch(c, stopFd);
        } else {
            char why[256];
            c = nk_conn_open_watching(t->host, t->port, t->tls, kExchangeTimeoutMs, stopFd, why,
                                      sizeof why);
            if (c == nullptr) {
                if (!was_stopped(*t, error)) *error = why;
                return nullptr;
            }
        }
        std::shared_ptr<PWResponse> response;
        Attempt a = attempt(c, reused, method, url, head, body, *t, &response, reader, error);
        if (a == Attempt::ok) return response;
        if (was_stopped(*t, error) || a == Attempt::fail) return nullptr;
    }
    return nullptr;
}

bool was_stopped(const target &t, std::string *error) {
    PWCancel *cancel = PWCancel::current();
    if (cancel == nullptr || !cancel->cancelled()) return false;
    *error = std::string("the request to ") + t.host + " was stopped";
    return true;
}

void finish(body_reader_ptr reader, const target &t) {
    if (reader->done && reader->failed == body_end::sound && reader->r.pos == reader->r.len) {
        nk_conn *c = reader->r.c;
        reader->r.c = nullptr;
        nk_conn_watch(c, -1);  // a parked connection belongs to no thread
        put_idle(c, t.key);
    }
}

}  // namespace nkhttp
