#include "NKHTTPTarget.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "NKHTTPText.h"
#include "nk_ip_literal.h"

namespace nkhttp {

bool parse_target(const std::string &url, target *t) {
    size_t sep = url.find("://");
    if (sep == std::string::npos) return false;
    std::string scheme = nk_ascii_lower(url.substr(0, sep));
    if (scheme == "https")
        t->tls = true;
    else if (scheme == "http")
        t->tls = false;
    else
        return false;

    std::string rest = url.substr(sep + 3);
    size_t cut = rest.find_first_of("/?#");
    std::string authority = rest.substr(0, cut);
    // The path runs from the first "/", "?" or "#" on; a fragment is never
    // sent, a bare query gets a "/" in front, and nothing at all means "/".
    std::string path = cut == std::string::npos ? std::string() : rest.substr(cut);
    path = path.substr(0, path.find('#'));
    if (path.empty() || path[0] == '?') path.insert(path.begin(), '/');
    t->path = std::move(path);

    std::string host = authority;
    long long port = t->tls ? 443 : 80;
    // RFC 3986 3.2.2: an IPv6 address stands in brackets, its colons inside
    // them; the port can only follow the closing one. The host keeps its
    // brackets, as the Host field wants it (RFC 9110 7.2), around the
    // address's canonical text; the connection looks it up without them.
    size_t colon = authority.rfind(':');
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        std::string address;
        if (close == std::string::npos ||
            !nk_ipv6_canonical(authority.substr(1, close - 1), &address))
            return false;
        if (close + 1 < authority.size() && authority[close + 1] != ':') return false;
        host = "[" + address + "]";
        colon = close + 1 < authority.size() ? close + 1 : std::string::npos;
    } else if (colon != std::string::npos) {
        host = authority.substr(0, colon);
    }
    if (colon != std::string::npos) {
        // Leading digits only; none gives 0, which is refused below.
        const char *p = authority.c_str() + colon + 1;
        port = 0;
        while (*p >= '0' && *p <= '9' && port <= 65535) port = port * 10 + (*p++ - '0');
    }
    if (host.empty() || host.size() > 255 || port <= 0 || port > 65535) return false;

    snprintf(t->host, sizeof t->host, "%s", host.c_str());
    t->port = int(port);
    snprintf(t->key, sizeof t->key, "%s://%s:%d", scheme.c_str(), t->host, t->port);
    return true;
}

}  // namespace nkhttp
