/*
 * Gives read access to an HTTP answer's headers and to its body as text.
 */
#include "ostrel-kit/NKResponse.h"

#include "NKHTTPText.h"

PWResponse::PWResponse(int status, PWHeaderFields headers, std::string url)
    : status_(status), headers_(std::move(headers)), url_(std::move(url)) {}

std::optional<std::string> PWResponse::header(const std::string &name) const {
    // Only the asked name is lowered, so keys must already be stored in lower case.
    auto it = headers_.find(nk_ascii_lower(name));
    if (it == headers_.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> PWResponse::bodyString() const {
    std::string text(body_.begin(), body_.end());
    if (!nk_utf8_valid(text)) return std::nullopt;
    return text;
}
