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

// nk_conn_open that also gives up, with "stopped", as soon as stop_fd (a
// descriptor that becomes readable to ask for a stop, not owned; -1 for
// none) is readable: before the name lookup, during it (which then runs on a
// thread of its own), while connecting and in the TLS handshake. The
// connection then polls stop_fd beside its socket before every read and
// write, which fail with "stopped" once it is readable, until nk_conn_watch
// changes it. stop_fd must stay open as long as the connection watches it.
nk_conn *nk_conn_open_watching(const char *host, int port, int tls, int timeout_ms, int stop_fd,
                               char *err, size_t errsize);

// Sets the descriptor c's reads and writes watch (as nk_conn_open_watching);
// -1 for none. Only by the connection's owner, between its operations.
void nk_conn_watch(nk_conn *c, int stop_fd);
