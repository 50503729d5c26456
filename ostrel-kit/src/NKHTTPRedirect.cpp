#include "NKHTTPRedirect.h"

#include <uriparser/Uri.h>

#include "nk_ip_literal.h"

namespace nkhttp {
namespace {

// RAII owner of a parsed URI.
class ParsedUri {
public:
    ParsedUri() = default;
    ~ParsedUri() {
        if (owned_) uriFreeUriMembersA(&uri_);
    }
    ParsedUri(const ParsedUri &) = delete;
    ParsedUri &operator=(const ParsedUri &) = delete;

    // The parsed record points into text, which must outlive it. uriparser
    // frees what it made itself when it fails.
    bool parse(const std::string &text) {
        owned_ = uriParseSingleUriA(&uri_, text.c_str(), nullptr) == URI_SUCCESS;
        return owned_;
    }
    bool resolve(const ParsedUri &ref, const ParsedUri &base) {
        owned_ = uriAddBaseUriA(&uri_, &ref.uri_, &base.uri_) == URI_SUCCESS;
        return owned_;
    }
    std::optional<std::string> text() const {
        int chars = 0;
        if (uriToStringCharsRequiredA(&uri_, &chars) != URI_SUCCESS) return std::nullopt;
        std::string out(size_t(chars) + 1, '\0');
        if (uriToStringA(out.data(), &uri_, chars + 1, nullptr) != URI_SUCCESS) return std::nullopt;
        out.resize(size_t(chars));
        // uriparser writes an IPv6 host in full ("0000:...:0001"); the
        // canonical text keeps the URL, its Host field and its pool key the
        // same as when the address was written short.
        size_t open = out.find("://[");
        size_t close = out.find(']', open);
        if (uri_.hostData.ip6 != nullptr && open != std::string::npos && close != std::string::npos)
            out.replace(open + 4, close - open - 4, nk_ipv6_text(uri_.hostData.ip6->data));
        return out;
    }

private:
    UriUriA uri_{};
    bool owned_ = false;
};

}  // namespace

bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::optional<std::string> resolve_reference(const std::string &base, const std::string &ref) {
    ParsedUri baseUri, refUri, result;
    // A reference must be resolved against an absolute URI (RFC 3986 5.1).
    if (!baseUri.parse(base) || !refUri.parse(ref)) return std::nullopt;
    if (!result.resolve(refUri, baseUri)) return std::nullopt;
    return result.text();
}

}  // namespace nkhttp
