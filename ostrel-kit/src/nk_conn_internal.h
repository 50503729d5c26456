#pragma once
// Kit-internal: the name-lookup seam of nk_conn_open. Only tests replace it,
// so that no test ever asks the DNS resolver about a name: a test can make a
// lookup fail, or hand back an address list of its choice (IPv6 before IPv4,
// one port per address) without touching the system's resolver.

struct addrinfo;
struct nk_conn;

struct nk_resolver {
    // Same contract as getaddrinfo(3): 0 and a list in *res, or an EAI_ code
    // whose text comes from gai_strerror.
    int (*lookup)(const char *host, const char *port, const struct addrinfo *hints,
                  struct addrinfo **res);
    // Frees a list that lookup returned.
    void (*release)(struct addrinfo *res);
};

// Makes every later nk_conn_open use r (which must outlive that use); nullptr
// restores getaddrinfo/freeaddrinfo. Meant for tests, set while no connection
// is being opened.
void nk_conn_set_resolver(const nk_resolver *r);

// The sentence for a BearSSL error code (a certificate problem, a failed
// handshake, a fatal alert received or sent), or nullptr for a code without
// one, such as BR_ERR_IO, whose reason the socket callbacks wrote.
const char *nk_tls_error_text(int code);

// A plain connection over fd, a socket that is already connected (one end of
// a socketpair in a fuzz target); the connection owns fd from here on.
nk_conn *nk_conn_adopt(int fd);
