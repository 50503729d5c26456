#pragma once
// PWResponse: one HTTP answer as the client hands it to its caller: the
// status code, the header fields, the body bytes and the URL that was finally
// requested (after redirects, the last one).
//
// The client creates it right after the header block with an empty body and
// stores the body once, when it has read (and, for gzip, decoded) it. Callers
// hold it through std::shared_ptr; after it is handed out it is not changed,
// so any thread may read it.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Header fields: names lower-cased, values trimmed of spaces and tabs, plus
// the pseudo-field ":version" (the first 8 characters of the status line).
using PWHeaderFields = std::map<std::string, std::string>;

class PWResponse {
public:
    PWResponse(int status, PWHeaderFields headers, std::string url);

    int status() const { return status_; }
    const std::vector<uint8_t> &body() const { return body_; }
    const std::string &url() const { return url_; }
    const PWHeaderFields &headers() const { return headers_; }

    // The field's value, whatever letter case name is given in; nullopt
    // when the answer did not carry it.
    std::optional<std::string> header(const std::string &name) const;

    // Replaces the body.
    void setBody(std::vector<uint8_t> body) { body_ = std::move(body); }

    // The body as UTF-8 text, or nullopt when it is not valid UTF-8. Any
    // charset named in the content type is ignored.
    std::optional<std::string> bodyString() const;

private:
    int status_;
    PWHeaderFields headers_;
    std::vector<uint8_t> body_;
    std::string url_;
};
