// Whole-answer requests and the redirect loop; streams are opened here too.

#include "ostrel-kit/NKHTTP.h"

#include <optional>

#include "NKHTTPBody.h"
#include "NKHTTPExchange.h"
#include "NKStreamReader.h"
#include "nk_conn_internal.h"
#include "NKHTTPGzip.h"
#include "NKHTTPLimits.h"
#include "NKHTTPPool.h"
#include "NKHTTPRedirect.h"
#include "NKHTTPText.h"
#include "ostrel-kit/nk_conn.h"

namespace {

using nkhttp::body_refusal;
using nkhttp::kBodyLimit;

// Redirects followed in a row; the next one fails the request, so at most
// five requests are made.
constexpr int kMaxRedirectsFollowed = 4;

// Fields that carry the caller's credentials: they are meant for the origin
// they were given for, and a redirect elsewhere does not take them along (as
// browsers and curl do; RFC 9110 15.4).
bool is_credential(const std::string &name) {
    std::string lower = nk_ascii_lower(name);
    return lower == "authorization" || lower == "cookie" || lower == "proxy-authorization";
}

// The same scheme, host (letter case aside; RFC 3986 6.2.2.1) and port.
bool same_origin(const nkhttp::target &a, const std::string &url) {
    nkhttp::target b;
    return nkhttp::parse_target(url, &b) && a.tls == b.tls && a.port == b.port &&
           nk_ascii_lower(a.host) == nk_ascii_lower(b.host);
}

// One whole exchange with its redirects. With a sink, the body of the last
// answer goes there as it arrives, unless it is gzip-coded (decoded whole,
// then handed over in one piece); without one, it is stored in the response.
std::shared_ptr<PWResponse> exchange(const std::string &method, const std::string &url,
                                     const PWHeaderFields *headers,
                                     const std::vector<uint8_t> *body, const PWBodySink *sink,
                                     std::string *error) {
    std::string dummy;
    if (error == nullptr) error = &dummy;
    std::string currentMethod = method, currentUrl = url;
    PWHeaderFields withoutCredentials;  // the caller's fields once they left their origin
    for (int redirects = 0;;) {
        nkhttp::target t;
        body_reader_ptr reader;
        auto response = nkhttp::start(currentMethod, currentUrl, headers, body,
                                      nkhttp::exchange_kind::whole, &reader, &t, error);
        if (!response) return nullptr;

        const bool bodyless = reader->mode == body_mode::none;
        // A HEAD, 204, 304 or 1xx answer names the encoding its content would
        // have (RFC 9110 8.4, 15.4.5) but carries none: nothing to decode.
        auto encoding = response->header("content-encoding");
        const bool gzip = !bodyless && encoding && nk_ascii_lower(*encoding) == "gzip";
        auto location = response->header("location");
        std::optional<std::string> next;
        if (location && nkhttp::is_redirect_status(response->status()))
            next = nkhttp::resolve_reference(currentUrl, *location);

        std::vector<uint8_t> data;
        const bool passed = sink != nullptr && !gzip && !next;
        body_refusal refusal = body_refusal::none;
        if (passed ? !nkhttp::pass_body(reader.get(), *sink, &refusal)
                   : !nkhttp::read_body(reader.get(), &data, &refusal)) {
            if (nkhttp::was_stopped(t, error)) return nullptr;
            *error = std::string("the answer from ") + t.host;
            if (refusal == body_refusal::tooLarge)
                *error += " is larger than " NK_BODY_LIMIT_TEXT;
            else if (refusal == body_refusal::tooSlow)
                *error += " came too slowly";
            else
                *error += std::string(" broke off: ") + body_error(reader.get());
            return nullptr;  // the reader closes the connection
        }
        if (bodyless) reader->done = true;
        nkhttp::finish(std::move(reader), t);

        if (gzip) {
            bool tooLarge = false;
            auto decoded = nkhttp::gunzip(data.data(), data.size(), kBodyLimit, &tooLarge);
            if (!decoded) {
                *error = tooLarge ? "the answer's gzip decodes to more than " NK_BODY_LIMIT_TEXT
                                  : "the answer's gzip does not decode";
                return nullptr;
            }
            data = std::move(*decoded);
        }

        if (!next) {
            if (sink == nullptr) {
                response->setBody(std::move(data));
            } else if (!passed && !data.empty() && !(*sink)(data.data(), data.size())) {
                *error = std::string("the answer from ") + t.host +
                         " broke off: the caller stopped reading the body";
                return nullptr;
            }
            return response;
        }
        if (response->status() == 303) {
            // RFC 9110 15.4.4: the next request is a GET without content.
            currentMethod = "GET";
            body = nullptr;
        }
        if (++redirects > kMaxRedirectsFollowed) {
            *error = "too many redirects";
            return nullptr;
        }
        if (headers != nullptr && headers != &withoutCredentials && !same_origin(t, *next)) {
            for (const auto &field : *headers)
                if (!is_credential(field.first)) withoutCredentials.insert(field);
            headers = &withoutCredentials;
        }
        currentUrl = std::move(*next);
    }
}

}  // namespace

std::shared_ptr<PWResponse> PWHTTP::request(const std::string &method, const std::string &url,
                                            const PWHeaderFields *headers,
                                            const std::vector<uint8_t> *body, std::string *error) {
    return exchange(method, url, headers, body, nullptr, error);
}

std::shared_ptr<PWResponse> PWHTTP::request(const std::string &method, const std::string &url,
                                            const PWHeaderFields *headers,
                                            const std::vector<uint8_t> *body,
                                            const PWBodySink &sink, std::string *error) {
    return exchange(method, url, headers, body, &sink, error);
}

std::shared_ptr<PWResponse> PWHTTP::get(const std::string &url, std::string *error) {
    return request("GET", url, nullptr, nullptr, error);
}

bool PWHTTP::checkURL(const std::string &url, std::string *error) {
    std::string why;
    nkhttp::target t;
    if (!nkhttp::check_request("GET", url, nullptr, &why)) {
        if (error) *error = why;
        return false;
    }
    if (!nkhttp::parse_target(url, &t)) {
        if (error) *error = "not an http or https URL: " + url;
        return false;
    }
    return true;
}

void PWHTTP::closeIdle() { nkhttp::close_idle(); }

std::shared_ptr<PWStream> PWHTTP::stream(const std::string &method, const std::string &url,
                                         const PWHeaderFields *headers,
                                         const std::vector<uint8_t> *body, int readTimeoutMs,
                                         std::string *error) {
    std::string dummy;
    if (error == nullptr) error = &dummy;
    nkhttp::target t;
    body_reader_ptr reader;
    auto response = nkhttp::start(method, url, headers, body, nkhttp::exchange_kind::stream,
                                  &reader, &t, error);
    if (!response) return nullptr;
    // The stream may outlive the thread's cancel handle; it has abort.
    nk_conn_watch(reader->r.c, -1);
    nk_conn_set_timeout(reader->r.c, readTimeoutMs);
    auto streamReader = std::make_unique<PWStream::Reader>(std::move(reader));
    return std::make_shared<PWStream>(std::move(streamReader), response->status());
}

std::shared_ptr<PWStream> PWHTTP::openStream(const std::string &url, const PWHeaderFields *headers,
                                             int readTimeoutMs, std::string *error) {
    return stream("GET", url, headers, nullptr, readTimeoutMs, error);
}
