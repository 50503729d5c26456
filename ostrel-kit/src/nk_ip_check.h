#pragma once
// The certificate check of a TLS connection to an address rather than a name
// (internal to the kit).
//
// BearSSL's minimal X.509 engine matches its server name against the
// certificate's dNSName entries only, and the SSL engine sends that same name
// as SNI, which RFC 6066 3 forbids for an address. So for an address the
// engine gets no server name (no SNI, no name matching) and this check sits
// in front of the minimal engine: the chain is validated exactly as before,
// and then the end-entity certificate must list the address among its
// iPAddress subjectAltName entries (RFC 9110 4.3.4, RFC 5280 4.2.1.6), or
// the chain fails with BR_ERR_X509_BAD_SERVER_NAME ("the server's
// certificate is for another name").
//
// One record per connection, used by its handshake only.

#include <bearssl.h>
#include <cstddef>
#include <type_traits>
#include <vector>

struct nk_ip_check {
    const br_x509_class *vtable;    // first: BearSSL calls through &vtable
    const br_x509_class **inner;    // the chain's validator; not owned
    unsigned char address[16];      // network order
    size_t addressLen;              // 4 or 16
    unsigned certs;                 // certificates begun in this chain
    bool eeTooLarge;                // the end-entity certificate was not kept
    std::vector<unsigned char> ee;  // the end-entity certificate's bytes
};
// BearSSL hands the methods &vtable, which is turned back into the record.
static_assert(std::is_standard_layout_v<nk_ip_check>);

// Sets check up in front of inner (the minimal engine's &vtable, which must
// get no server name) for address, 4 or 16 bytes; the caller then gives
// &check->vtable to br_ssl_engine_set_x509.
void nk_ip_check_init(nk_ip_check *check, const br_x509_class **inner, const unsigned char *address,
                      size_t addressLen);

// True when the DER certificate cert lists address (4 or 16 bytes) among its
// iPAddress subjectAltName entries. A certificate that does not parse lists
// nothing.
bool nk_cert_names_ip(const unsigned char *cert, size_t len, const unsigned char *address,
                      size_t addressLen);
