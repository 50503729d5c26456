/*
 * Converts between address text and network-order bytes with inet_pton and inet_ntop; brackets
 * must come off first, since inet_pton refuses them.
 */
#include "nk_ip_literal.h"

#include <arpa/inet.h>
#include <cstring>

bool nk_ipv6_canonical(const std::string &text, std::string *canonical) {
    unsigned char bytes[16];
    // The bytes keep nothing of the spelling, so equal addresses format alike; on failure
    // *canonical stays untouched.
    if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return false;
    *canonical = nk_ipv6_text(bytes);
    return true;
}

std::string nk_ipv6_text(const unsigned char bytes[16]) {
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(AF_INET6, bytes, text, sizeof text) ? text : "";
}

std::string nk_host_address(const char *host) {
    size_t n = strlen(host);
    // "[::1]" has n = 5 and gives the 3 characters "::1"; "[]" gives an empty string.
    if (n >= 2 && host[0] == '[' && host[n - 1] == ']') return std::string(host + 1, n - 2);
    return host;
}

size_t nk_ip_literal(const std::string &address, unsigned char bytes[16]) {
    // inet_pton takes only the four-part dotted form for IPv4, as RFC 3986
    // 3.2.2 does; "127.1" stays a name.
    if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return 4;
    if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) return 16;
    return 0;
}
