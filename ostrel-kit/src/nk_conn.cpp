// nk_conn: TCP with time-outs, optionally wrapped in BearSSL TLS.
//
// How it works. Opening resolves the name, then tries the IPv4 addresses
// before the others (each pass in the resolver's order), connecting each
// socket non-blocking and waiting for it with poll() so that every address
// gets the full time-out. Once connected the socket is blocking again with
// SO_RCVTIMEO/SO_SNDTIMEO set, so later reads and writes need no timer or
// thread: an expired time-out is simply EAGAIN.
//
// With TLS, the record holds BearSSL's client engine, its X.509 validator and
// its blocking I/O wrapper; they point into each other, so the record is
// allocated once and never moved. The engine gets BearSSL's full default
// client set-up (its suites in its order, but AES-GCM before ChaCha20 when
// the processor has AES instructions), one bidirectional buffer and the
// process-wide trust anchors (nk_anchors_internal.h), and talks to the socket through sock_read and
// sock_write. Those callbacks write the reason of a socket failure into err
// before BearSSL turns it into its generic I/O error, so note_tls_error can
// keep the more useful text.

#include "ostrel-kit/nk_conn.h"

#include "nk_anchors_internal.h"
#include "nk_conn_internal.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <bearssl.h>

struct nk_conn {
    int fd;                    // the connected socket; negative = none
    int tls;                   // nonzero: wrapped in TLS
    br_ssl_client_context sc;  // TLS client engine (only with tls)
    br_x509_minimal_context xc;  // chain validator bound to sc
    br_sslio_context ioc;      // blocking I/O over sc through sock_read/sock_write
    unsigned char *iobuf;      // the engine's buffer, kIOBufSize bytes; nullptr for plain
    char err[160];             // last failure's text; "" until a failure
};

namespace {

// Room for full-size records in both directions.
constexpr size_t kIOBufSize = BR_SSL_BUFSIZE_BIDI;
static_assert(kIOBufSize == 33178);

// Time-out for sending the close-notify when a TLS connection is closed.
constexpr int kCloseTimeoutMs = 500;

int default_lookup(const char *host, const char *port, const addrinfo *hints,
                   addrinfo **res) {
    return getaddrinfo(host, port, hints, res);
}

const nk_resolver kSystemResolver = {default_lookup, freeaddrinfo};
std::atomic<const nk_resolver *> g_resolver{&kSystemResolver};

// Bounded formatting into a caller's buffer; the text is cut to fit.
void put(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
void put(char *buf, size_t size, const char *fmt, ...) {
    if (buf == nullptr || size == 0) return;
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, size, fmt, ap);
    va_end(ap);
}

void set_timeouts(int fd, int ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The text for a failed recv/send: an expired socket time-out shows as EAGAIN.
void note_errno(nk_conn *c, int e) {
    if (e == EAGAIN || e == EWOULDBLOCK)
        put(c->err, sizeof c->err, "timed out");
    else
        put(c->err, sizeof c->err, "%s", strerror(e));
}

int sock_read(void *ctx, unsigned char *buf, size_t len) {
    auto *c = static_cast<nk_conn *>(ctx);
    for (;;) {
        ssize_t n = recv(c->fd, buf, len, 0);
        if (n > 0) return int(n);
        if (n == 0) {
            put(c->err, sizeof c->err, "the server closed the connection");
            return -1;
        }
        if (errno == EINTR) continue;
        note_errno(c, errno);
        return -1;
    }
}

int sock_write(void *ctx, const unsigned char *buf, size_t len) {
    auto *c = static_cast<nk_conn *>(ctx);
    for (;;) {
        // Linux has no SO_NOSIGPIPE: MSG_NOSIGNAL makes a write to a closed
        // connection fail with EPIPE instead of raising SIGPIPE.
        ssize_t n = send(c->fd, buf, len, MSG_NOSIGNAL);
        if (n > 0) return int(n);
        if (n < 0 && errno == EINTR) continue;
        note_errno(c, errno);
        return -1;
    }
}

void note_tls_error(nk_conn *c) {
    int code = br_ssl_engine_last_error(&c->sc.eng);
    const char *text = nk_tls_error_text(code);
    if (text != nullptr)
        put(c->err, sizeof c->err, "%s (TLS error %d)", text, code);
    else if (c->err[0] == '\0')  // keep what a socket callback wrote (BR_ERR_IO)
        put(c->err, sizeof c->err, "TLS error %d", code);
}

// Connects one address within timeout_ms. Returns the blocking socket with its
// time-outs set, or -1 with the reason in *error.
int connect_one(const addrinfo *ai, int timeout_ms, int *error) {
    // CLOEXEC: a child process (a helper the program starts) must not keep
    // our connections open.
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            *error = errno;
            close(fd);
            return -1;
        }
        // poll, not select: a descriptor above FD_SETSIZE must not overflow
        // an fd_set in a process with many files open.
        pollfd p{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&p, 1, timeout_ms);
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) {
            *error = ETIMEDOUT;
            close(fd);
            return -1;
        }
        int pending = 0;
        socklen_t len = sizeof pending;
        if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
            *error = pending != 0 ? pending : errno;
            close(fd);
            return -1;
        }
        if (pending != 0) {
            *error = pending;
            close(fd);
            return -1;
        }
    }
    fcntl(fd, F_SETFL, flags);
    set_timeouts(fd, timeout_ms);
    // No Nagle: BearSSL sends a handshake flight and a request as several
    // small writes before it reads; with Nagle each later write would wait
    // for the peer's delayed ACK (40 ms on Linux) of the one before.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Resolves host:port and connects the first address that answers, IPv4
// addresses first. Returns the socket, or -1 with the message in err.
int connect_host(const char *host, int port, int timeout_ms, char *err, size_t errsize) {
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const nk_resolver *resolver = g_resolver.load();
    addrinfo *list = nullptr;
    int rc = resolver->lookup(host, service, &hints, &list);
    if (rc != 0) {
        put(err, errsize, "cannot find %s: %s", host, gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (int pass = 0; pass < 2 && fd < 0; pass++) {
        for (const addrinfo *ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
            if ((ai->ai_family == AF_INET) != (pass == 0)) continue;
            fd = connect_one(ai, timeout_ms, &error);
        }
    }
    resolver->release(list);
    if (fd < 0) {
        // An empty list leaves no error of its own; name the lookup's outcome.
        put(err, errsize, "cannot connect to %s: %s", host,
            strerror(error != 0 ? error : EADDRNOTAVAIL));
    }
    return fd;
}

// True when BearSSL's AES-GCM runs on AES-NI and PCLMULQDQ (checked once:
// each check is a CPUID, slow in a virtual machine).
bool aes_gcm_is_fast() {
    static const bool fast =
        br_aes_x86ni_ctrcbc_get_vtable() != nullptr && br_ghash_pclmul_get() != nullptr;
    return fast;
}

// BearSSL's default order asks for ChaCha20-Poly1305 first, the fast choice
// without AES hardware. With it, AES-GCM is several times faster than
// BearSSL's ChaCha20 (one block at a time), and a server that follows the
// client's order should pick it: the same suites are offered, with the ECDHE
// AES-GCM ones moved before ChaCha20, and everything else where it was.
void prefer_aes_gcm(br_ssl_engine_context *eng) {
    auto ecdheGcm = [](uint16_t s) {
        return s == BR_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256 ||
               s == BR_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256 ||
               s == BR_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384 ||
               s == BR_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384;
    };
    auto chacha = [](uint16_t s) {
        return s == BR_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256 ||
               s == BR_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256;
    };
    uint16_t order[BR_MAX_CIPHER_SUITES];
    size_t n = 0, count = eng->suites_num;
    for (size_t i = 0; i < count; i++)
        if (ecdheGcm(eng->suites_buf[i])) order[n++] = eng->suites_buf[i];
    for (size_t i = 0; i < count; i++)
        if (chacha(eng->suites_buf[i])) order[n++] = eng->suites_buf[i];
    for (size_t i = 0; i < count; i++)
        if (!ecdheGcm(eng->suites_buf[i]) && !chacha(eng->suites_buf[i]))
            order[n++] = eng->suites_buf[i];
    br_ssl_engine_set_suites(eng, order, n);
}

// Runs the TLS set-up and handshake on a fresh record. false with the message
// in err; the caller then closes the record.
bool start_tls(nk_conn *c, const char *host, const nk_anchor_view &anchors, char *err,
               size_t errsize) {
    c->iobuf = new (std::nothrow) unsigned char[kIOBufSize];
    if (c->iobuf == nullptr) {
        put(err, errsize, "%s", strerror(ENOMEM));
        return false;
    }
    br_ssl_client_init_full(&c->sc, &c->xc, anchors.list, anchors.count);
    if (aes_gcm_is_fast()) prefer_aes_gcm(&c->sc.eng);
    br_ssl_engine_set_buffer(&c->sc.eng, c->iobuf, kIOBufSize, 1);
    if (!br_ssl_client_reset(&c->sc, host, 0)) {
        note_tls_error(c);
        put(err, errsize, "%s", c->err);
        return false;
    }
    br_sslio_init(&c->ioc, &c->sc.eng, sock_read, c, sock_write, c);
    if (br_sslio_flush(&c->ioc) != 0 || br_ssl_engine_current_state(&c->sc.eng) == BR_SSL_CLOSED) {
        note_tls_error(c);
        put(err, errsize, "%s: %s", host, c->err);
        return false;
    }
    return true;
}

}  // namespace

const char *nk_tls_error_text(int code) {
    switch (code) {
    case BR_ERR_BAD_HANDSHAKE: return "the TLS handshake failed";
    case BR_ERR_X509_TIME_UNKNOWN: return "the clock is not set";
    case BR_ERR_X509_EXPIRED:
        return "the server's certificate is expired or not yet valid (is the clock right?)";
    case BR_ERR_X509_BAD_SERVER_NAME: return "the server's certificate is for another name";
    case BR_ERR_X509_NOT_TRUSTED: return "the server's certificate is not from a known authority";
    default:
        if (code >= BR_ERR_SEND_FATAL_ALERT) return "this computer ended the TLS connection with an alert";
        if (code >= BR_ERR_RECV_FATAL_ALERT) return "the server ended the TLS connection with an alert";
        return nullptr;
    }
}

void nk_conn_set_resolver(const nk_resolver *r) {
    g_resolver.store(r != nullptr ? r : &kSystemResolver);
}

nk_conn *nk_conn_open(const char *host, int port, int tls, int timeout_ms, char *err,
                      size_t errsize) {
    // The view stays valid for the handshake even if a load runs meanwhile.
    nk_anchor_view anchors{};
    if (tls) {
        char why[256] = "";
        anchors = nk_anchors_view(why, sizeof why);
        if (anchors.count == 0) {
            put(err, errsize, "%s", why[0] != '\0' ? why : "no trust anchors are loaded");
            return nullptr;
        }
    }
    int fd = connect_host(host, port, timeout_ms, err, errsize);
    if (fd < 0) return nullptr;

    nk_conn *c = new (std::nothrow) nk_conn();  // value-initialised: all zero
    if (c == nullptr) {
        close(fd);
        put(err, errsize, "%s", strerror(ENOMEM));
        return nullptr;
    }
    c->fd = fd;
    c->tls = tls;
    if (!tls) return c;
    if (!start_tls(c, host, anchors, err, errsize)) {
        nk_conn_close(c);
        return nullptr;
    }
    return c;
}

nk_conn *nk_conn_adopt(int fd) {
    nk_conn *c = new nk_conn();
    c->fd = fd;
    return c;
}

ssize_t nk_conn_read(nk_conn *c, void *buf, size_t size) {
    if (c->tls) {
        int n = br_sslio_read(&c->ioc, buf, size);
        if (n > 0) return n;
        if (br_ssl_engine_current_state(&c->sc.eng) == BR_SSL_CLOSED &&
            br_ssl_engine_last_error(&c->sc.eng) == BR_ERR_OK)
            return 0;  // the server ended TLS with a close-notify
        note_tls_error(c);
        return -1;
    }
    for (;;) {
        ssize_t n = recv(c->fd, buf, size, 0);
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        note_errno(c, errno);
        return -1;
    }
}

int nk_conn_write(nk_conn *c, const void *bytes, size_t count) {
    if (c->tls) {
        if (br_sslio_write_all(&c->ioc, bytes, count) == 0) return 0;
        note_tls_error(c);
        return -1;
    }
    const auto *p = static_cast<const unsigned char *>(bytes);
    while (count > 0) {
        int n = sock_write(c, p, count);
        if (n < 0) return -1;
        p += n;
        count -= size_t(n);
    }
    return 0;
}

int nk_conn_flush(nk_conn *c) {
    if (!c->tls) return 0;
    if (br_sslio_flush(&c->ioc) == 0) return 0;
    note_tls_error(c);
    return -1;
}

void nk_conn_set_timeout(nk_conn *c, int timeout_ms) { set_timeouts(c->fd, timeout_ms); }

void nk_conn_abort(nk_conn *c) {
    if (c != nullptr && c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
}

const char *nk_conn_error(const nk_conn *c) {
    return c->err[0] != '\0' ? c->err : "unknown error";
}

void nk_conn_close(nk_conn *c) {
    if (c == nullptr) return;
    // ioc.engine is set once the I/O wrapper exists (after a good reset).
    if (c->tls && c->iobuf != nullptr && c->ioc.engine != nullptr &&
        br_ssl_engine_current_state(&c->sc.eng) != BR_SSL_CLOSED) {
        set_timeouts(c->fd, kCloseTimeoutMs);
        br_ssl_engine_close(&c->sc.eng);
        br_sslio_flush(&c->ioc);  // best effort: the peer may be gone
    }
    if (c->fd >= 0) close(c->fd);
    delete[] c->iobuf;
    delete c;
}
