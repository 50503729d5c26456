#pragma once
// One byte stream for both schemes: a TCP connection, optionally wrapped in
// TLS (BearSSL), with a time-out on connecting and on every later read and
// write, and one human-readable text describing the last failure.
//
// The calling order is open, then any sequence of write, flush and read, then
// close. With TLS, nk_conn_write only hands data to the engine; a request must
// be followed by nk_conn_flush before the answer is read.
//
// A connection belongs to one thread at a time and its functions take no
// locks. The exception is nk_conn_abort, which another thread may call while
// the owner is blocked in a read or write, as long as the connection is not
// being closed at the same moment.

#include <cstddef>
#include <memory>
#include <sys/types.h>

// Opaque: the BearSSL contexts live inside the record, and <bearssl.h> stays
// out of the kit's public headers.
struct nk_conn;

// Connects to host:port (IPv4 addresses first, then the others, in resolver
// order), within timeout_ms for each address, and with tls set runs the TLS
// handshake against the loaded trust anchors (nk_anchors.h). The same
// time-out then applies to every read and write. host is a name, an IPv4
// address, or an IPv6 address with or without the brackets of a URL
// ("[::1]"); the messages name it as given. For an address, TLS sends no
// server name (SNI) and the certificate must list the address among its
// subjectAltName IP addresses.
// Returns the open connection, or nullptr with the reason written into err
// (cut to errsize, always terminated): "no trust anchors are loaded",
// "cannot find %s: %s", "cannot connect to %s: %s", or "%s: %s" with the host
// and the TLS text when the handshake fails.
nk_conn *nk_conn_open(const char *host, int port, int tls, int timeout_ms, char *err,
                      size_t errsize);

// Reads 1 to size bytes. Returns the count; 0 when the peer has ended the
// stream (a plain close, or a TLS close-notify); -1 on failure, with the text
// in nk_conn_error.
ssize_t nk_conn_read(nk_conn *c, void *buf, size_t size);

// Writes all count bytes (with TLS: hands them to the engine). 0, or -1 on
// failure with the text in nk_conn_error.
int nk_conn_write(nk_conn *c, const void *bytes, size_t count);

// Sends everything written so far. 0, or -1 on failure. Plain connections
// return 0 at once.
int nk_conn_flush(nk_conn *c);

// Replaces the send and receive time-outs.
void nk_conn_set_timeout(nk_conn *c, int timeout_ms);

// Shuts the socket down in both directions, so a thread blocked on the
// connection returns at once (a plain read with 0, a TLS read with -1). The
// record stays valid and must still be closed by its owner. c may be nullptr.
void nk_conn_abort(nk_conn *c);

// The last failure's text, or "unknown error" when nothing was recorded.
// Never null; valid until the next operation on the connection.
const char *nk_conn_error(const nk_conn *c);

// Ends TLS politely (close-notify within 500 ms), closes the socket and frees
// the record. c may be nullptr.
void nk_conn_close(nk_conn *c);

// RAII owner for C++ callers: closes the connection when it goes out of scope.
struct nk_conn_closer {
    void operator()(nk_conn *c) const { nk_conn_close(c); }
};
using nk_conn_ptr = std::unique_ptr<nk_conn, nk_conn_closer>;
