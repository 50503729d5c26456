#pragma once
// Hosts that are addresses (internal to the kit). A URL writes an IPv6
// address in brackets (RFC 3986 3.2.2): the HTTP client keeps them in the
// Host field and the pool key, the connection looks the address up without
// them, and TLS sends no server name for an address (RFC 6066 3) but checks
// it against the certificate's IP addresses instead (nk_ip_check.h).

#include <cstddef>
#include <string>

// When text is an IPv6 address in text form, without brackets or zone, true
// with its canonical text (RFC 5952: lower case, zeros compressed, so
// "0:0::1" and "::1" are one address, one Host field and one pool key) in
// *canonical.
bool nk_ipv6_canonical(const std::string &text, std::string *canonical);

// The canonical text (RFC 5952) of an IPv6 address, 16 bytes in network order.
std::string nk_ipv6_text(const unsigned char bytes[16]);

// What to look up for host: an IPv6 address without its brackets, any other
// host as it is.
std::string nk_host_address(const char *host);

// When address (a host without brackets) is an IPv4 address in dotted form
// or an IPv6 address, its bytes in network order into bytes and their count
// (4 or 16); 0 for a name.
size_t nk_ip_literal(const std::string &address, unsigned char bytes[16]);
