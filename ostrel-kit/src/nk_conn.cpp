// nk_conn: TCP with time-outs, optionally wrapped in BearSSL TLS.
//
// How it works. Opening resolves the name, then tries the IPv4 addresses
// before the others (each pass in the resolver's order), connecting each
// socket non-blocking and waiting for it with poll() so that every address
// gets the full time-out. Once connected the socket is blocking again with
// SO_RCVTIMEO/SO_SNDTIMEO set, so later reads and writes need no timer or
// thread: an expired time-out is simply EAGAIN.
//
// A connection opened watching a stop descriptor (nk_conn_open_watching, for
// an exchange whose thread has a cancel handle) polls it beside the socket
// before every read and write, while connecting, and beside the name lookup,
// which then runs on a thread of its own since getaddrinfo cannot be
// interrupted; a stop thus ends whatever the connection waits on, and the
// socket's own time-outs are matched by the poll's.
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
#include "nk_ip_check.h"
#include "nk_ip_literal.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <bearssl.h>

struct nk_conn {
    int fd;                      // the connected socket; negative = none
    bool tls;                    // wrapped in TLS
    int stop_fd;                 // readable = stop every wait; -1 = none (not owned)
    int timeout_ms;              // of each read and write, for the waits that poll
    br_ssl_client_context sc;    // TLS client engine (only with tls)
    br_x509_minimal_context xc;  // chain validator bound to sc
    br_sslio_context ioc;        // blocking I/O over sc through sock_read/sock_write
    unsigned char *iobuf;        // the engine's buffer, kIOBufSize bytes; nullptr for plain
    char err[160];               // last failure's text; "" until a failure
    // With TLS to an address rather than a name: the certificate check that
    // stands in for BearSSL's name matching (nk_ip_check.h); else null.
    std::unique_ptr<nk_ip_check> ipCheck;
};

namespace {

// Room for full-size records in both directions.
constexpr size_t kIOBufSize = BR_SSL_BUFSIZE_BIDI;
static_assert(kIOBufSize == 33178);

// Time-out for sending the close-notify when a TLS connection is closed.
constexpr int kCloseTimeoutMs = 500;

int default_lookup(const char *host, const char *port, const addrinfo *hints, addrinfo **res) {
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

// The text for a failed recv/send: an expired socket time-out shows as EAGAIN
// (or, from wait_ready, ETIMEDOUT), a stop as ECANCELED.
void note_errno(nk_conn *c, int e) {
    if (e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT)
        put(c->err, sizeof c->err, "timed out");
    else if (e == ECANCELED)
        put(c->err, sizeof c->err, "stopped");
    else
        put(c->err, sizeof c->err, "%s", strerror(e));
}

// Waits up to timeout_ms (-1: no limit) for fd to be ready for events, or
// for stop_fd (-1: none) to become readable. 0 when fd is ready (or has an
// error or hang-up for the next call to find); otherwise the error: ECANCELED
// for a stop, ETIMEDOUT, or poll's own.
int wait_ready(int fd, short events, int stop_fd, int timeout_ms) {
    pollfd p[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    nfds_t n = stop_fd >= 0 ? 2 : 1;
    for (;;) {
        // poll, not select: a descriptor above FD_SETSIZE must not overflow
        // an fd_set in a process with many files open.
        int ready = poll(p, n, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) return ETIMEDOUT;
        if (n == 2 && p[1].revents != 0) return ECANCELED;
        return 0;
    }
}

// Before a recv or send on a watched connection: waits for the socket, so
// that a stop ends the wait. true when the call may go ahead; false with the
// reason in err.
bool ready_for(nk_conn *c, short events) {
    if (c->stop_fd < 0) return true;  // the socket's own time-outs apply
    int e = wait_ready(c->fd, events, c->stop_fd, c->timeout_ms);
    if (e == 0) return true;
    note_errno(c, e);
    return false;
}

bool stop_requested(int stop_fd) { return stop_fd >= 0 && wait_ready(stop_fd, POLLIN, -1, 0) == 0; }

int sock_read(void *ctx, unsigned char *buf, size_t len) {
    auto *c = static_cast<nk_conn *>(ctx);
    if (!ready_for(c, POLLIN)) return -1;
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
    if (!ready_for(c, POLLOUT)) return -1;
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

// Connects one address within timeout_ms, unless stop_fd becomes readable
// first (*error ECANCELED). Returns the blocking socket with its time-outs
// set, or -1 with the reason in *error.
int connect_one(const addrinfo *ai, int timeout_ms, int stop_fd, int *error) {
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
        int waited = wait_ready(fd, POLLOUT, stop_fd, timeout_ms);
        if (waited != 0) {
            *error = waited;
            close(fd);
            return -1;
        }
        int pending = 0;
        socklen_t len = sizeof pending;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) {
            *error = errno;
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

// A name lookup run on a thread of its own, so that a stop need not wait for
// the resolver, whose time-outs are its own (seconds per server and try). The
// thread and the waiter share the job; whoever lets go last frees it, and
// with it a list that no one took.
struct lookup_job {
    const nk_resolver *resolver;
    std::string host, service;
    addrinfo hints;
    int readyFd;  // eventfd, written once the lookup is done
    std::mutex lock;
    int rc = EAI_SYSTEM;       // guarded by lock, like list
    addrinfo *list = nullptr;  // owned until taken

    ~lookup_job() {
        if (list != nullptr) resolver->release(list);
        close(readyFd);
    }
};

// resolver->lookup, given up with *stopped set as soon as stop_fd becomes
// readable. Without a stop_fd, or without the means to wait on another
// thread, the lookup runs on this one.
int lookup_watching(const nk_resolver *resolver, const char *host, const char *service,
                    const addrinfo *hints, int stop_fd, addrinfo **list, bool *stopped) {
    int readyFd = stop_fd >= 0 ? eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1;
    if (readyFd < 0) return resolver->lookup(host, service, hints, list);
    auto job = std::make_shared<lookup_job>();
    job->resolver = resolver;
    job->host = host;
    job->service = service;
    job->hints = *hints;
    job->readyFd = readyFd;
    try {
        std::thread([job] {
            addrinfo *found = nullptr;
            int rc =
                job->resolver->lookup(job->host.c_str(), job->service.c_str(), &job->hints, &found);
            std::lock_guard<std::mutex> guard(job->lock);
            job->rc = rc;
            job->list = found;
            uint64_t one = 1;
            if (write(job->readyFd, &one, sizeof one) < 0) {}  // cannot fail: one write
        }).detach();
    } catch (const std::system_error &) {
        return resolver->lookup(host, service, hints, list);  // no thread to be had
    }
    if (wait_ready(readyFd, POLLIN, stop_fd, -1) != 0) {
        *stopped = true;
        return EAI_SYSTEM;  // the thread frees what it finds
    }
    std::lock_guard<std::mutex> guard(job->lock);
    *list = job->list;
    job->list = nullptr;
    return job->rc;
}

// Resolves host:port and connects the first address that answers, IPv4
// addresses first, unless stop_fd becomes readable first. Returns the
// socket, or -1 with the message in err.
int connect_host(const char *host, int port, int timeout_ms, int stop_fd, char *err,
                 size_t errsize) {
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const nk_resolver *resolver = g_resolver.load();
    addrinfo *list = nullptr;
    bool stopped = false;
    // An IPv6 address comes in the brackets of a URL; the resolver takes it
    // without them. The messages name the host as it was given.
    const std::string address = nk_host_address(host);
    int rc = lookup_watching(resolver, address.c_str(), service, &hints, stop_fd, &list, &stopped);
    if (stopped) {
        put(err, errsize, "stopped");
        return -1;
    }
    if (rc != 0) {
        put(err, errsize, "cannot find %s: %s", host, gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int error = 0;
    for (int pass = 0; pass < 2 && fd < 0 && error != ECANCELED; pass++) {
        for (const addrinfo *ai = list; ai != nullptr && fd < 0 && error != ECANCELED;
             ai = ai->ai_next) {
            if ((ai->ai_family == AF_INET) != (pass == 0)) continue;
            fd = connect_one(ai, timeout_ms, stop_fd, &error);
        }
    }
    resolver->release(list);
    if (fd < 0 && error == ECANCELED) {
        put(err, errsize, "stopped");
        return -1;
    }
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
    // RFC 6066 3: an address is never sent as the server name. BearSSL then
    // matches no name either, so the address is checked against the
    // certificate's own list of addresses instead.
    const char *serverName = host;
    unsigned char ip[16];
    if (size_t ipLen = nk_ip_literal(nk_host_address(host), ip)) {
        c->ipCheck.reset(new (std::nothrow) nk_ip_check());
        if (c->ipCheck == nullptr) {
            put(err, errsize, "%s", strerror(ENOMEM));
            return false;
        }
        nk_ip_check_init(c->ipCheck.get(), &c->xc.vtable, ip, ipLen);
        br_ssl_engine_set_x509(&c->sc.eng, &c->ipCheck->vtable);
        serverName = nullptr;
    }
    if (!br_ssl_client_reset(&c->sc, serverName, 0)) {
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
        case BR_ERR_BAD_HANDSHAKE:
            return "the TLS handshake failed";
        case BR_ERR_X509_TIME_UNKNOWN:
            return "the clock is not set";
        case BR_ERR_X509_EXPIRED:
            return "the server's certificate is expired or not yet valid (is the clock right?)";
        case BR_ERR_X509_BAD_SERVER_NAME:
            return "the server's certificate is for another name";
        case BR_ERR_X509_NOT_TRUSTED:
            return "the server's certificate is not from a known authority";
        default:
            if (code >= BR_ERR_SEND_FATAL_ALERT)
                return "this computer ended the TLS connection with an alert";
            if (code >= BR_ERR_RECV_FATAL_ALERT)
                return "the server ended the TLS connection with an alert";
            return nullptr;
    }
}

void nk_conn_set_resolver(const nk_resolver *r) {
    g_resolver.store(r != nullptr ? r : &kSystemResolver);
}

nk_conn *nk_conn_open(const char *host, int port, int tls, int timeout_ms, char *err,
                      size_t errsize) {
    return nk_conn_open_watching(host, port, tls, timeout_ms, -1, err, errsize);
}

nk_conn *nk_conn_open_watching(const char *host, int port, int tls, int timeout_ms, int stop_fd,
                               char *err, size_t errsize) {
    if (stop_requested(stop_fd)) {
        put(err, errsize, "stopped");
        return nullptr;
    }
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
    int fd = connect_host(host, port, timeout_ms, stop_fd, err, errsize);
    if (fd < 0) return nullptr;

    nk_conn *c = new (std::nothrow) nk_conn();  // value-initialised: all zero
    if (c == nullptr) {
        close(fd);
        put(err, errsize, "%s", strerror(ENOMEM));
        return nullptr;
    }
    c->fd = fd;
    c->tls = tls != 0;
    c->stop_fd = stop_fd;
    c->timeout_ms = timeout_ms;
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
    c->stop_fd = -1;
    return c;
}

void nk_conn_watch(nk_conn *c, int stop_fd) { c->stop_fd = stop_fd; }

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
    if (!ready_for(c, POLLIN)) return -1;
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

void nk_conn_set_timeout(nk_conn *c, int timeout_ms) {
    c->timeout_ms = timeout_ms;
    set_timeouts(c->fd, timeout_ms);
}

void nk_conn_abort(nk_conn *c) {
    if (c != nullptr && c->fd >= 0) shutdown(c->fd, SHUT_RDWR);
}

const char *nk_conn_error(const nk_conn *c) { return c->err[0] != '\0' ? c->err : "unknown error"; }

void nk_conn_close(nk_conn *c) {
    if (c == nullptr) return;
    // ioc.engine is set once the I/O wrapper exists (after a good reset).
    if (c->tls && c->iobuf != nullptr && c->ioc.engine != nullptr &&
        br_ssl_engine_current_state(&c->sc.eng) != BR_SSL_CLOSED) {
        nk_conn_set_timeout(c, kCloseTimeoutMs);
        br_ssl_engine_close(&c->sc.eng);
        br_sslio_flush(&c->ioc);  // best effort: the peer may be gone
    }
    if (c->fd >= 0) close(c->fd);
    delete[] c->iobuf;
    delete c;
}
