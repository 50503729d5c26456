#pragma once
// The parsed form of one URL, as one exchange uses it: where to connect, what
// to ask for, and under which key its connection is parked.

#include <string>

namespace nkhttp {

struct target {
    char host[256];    // as written in the URL (case kept), UTF-8
    int port;          // the scheme's default when the URL names none
    bool tls;          // true for https, false for http
    std::string path;  // request target: path and query, never the fragment
    char key[300];     // pool key "scheme://host:port", port always written
};

// Splits an http or https URL. Deliberately simple: no user information,
// IPv6 brackets or percent-decoding; the authority is split at its last ":".
// false when the scheme is neither, the host is empty or longer than 255
// bytes, or the port is not positive.
bool parse_target(const std::string &url, target *t);

}  // namespace nkhttp
