#pragma once
// The parsed form of one URL, as one exchange uses it: where to connect, what
// to ask for, and under which key its connection is parked.

#include <string>

namespace nkhttp {

struct target {
    char host[256];    // as written in the URL (case kept; an IPv6 address in
                       // its brackets, canonical), UTF-8
    int port;          // the scheme's default when the URL names none
    bool tls;          // true for https, false for http
    std::string path;  // request target: path and query, never the fragment
    char key[300];     // pool key "scheme://host:port", port always written
};

// Splits an http or https URL. Deliberately simple: no user information or
// percent-decoding; the authority is split at its last ":", or after the
// "]" of an IPv6 address in brackets (host then "[::1]": brackets kept, the
// address in its canonical text).
// false when the scheme is neither, the host is empty or longer than 255
// bytes, the port is not positive, or what stands in brackets is not an IPv6
// address followed by nothing or a ":" and the port.
bool parse_target(const std::string &url, target *t);

}  // namespace nkhttp
