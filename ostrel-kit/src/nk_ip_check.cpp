#include "nk_ip_check.h"

#include <cstring>

namespace {

// The end-entity certificate is kept up to this size; a larger one cannot be
// checked and fails as for another name. Certificates with a few hundred
// names stay well under it.
constexpr size_t kMaxCertBytes = 64 * 1024;

// DER tags met on the way to the addresses (X.690, RFC 5280 4.1).
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kBoolean = 0x01;
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kExtensionsTag = 0xa3;  // [3] EXPLICIT in tbsCertificate
constexpr unsigned char kIPAddressTag = 0x87;   // [7] IMPLICIT in GeneralName
// id-ce-subjectAltName, 2.5.29.17, the OID's value bytes.
constexpr unsigned char kSubjectAltName[] = {0x55, 0x1d, 0x11};

struct der {
    const unsigned char *p;
    size_t n;
};

// Takes the next element off r: its tag and its contents. false when what
// is left is not one whole element with a definite length.
bool next(der *r, unsigned char *tag, der *contents) {
    if (r->n < 2 || (r->p[0] & 0x1f) == 0x1f) return false;  // no multi-byte tags here
    *tag = r->p[0];
    size_t len = r->p[1], head = 2;
    if (len & 0x80) {
        size_t bytes = len & 0x7f;
        if (bytes == 0 || bytes > 4 || r->n < 2 + bytes) return false;
        len = 0;
        for (size_t i = 0; i < bytes; i++) len = len << 8 | r->p[2 + i];
        head += bytes;
    }
    if (len > r->n - head) return false;
    *contents = {r->p + head, len};
    r->p += head + len;
    r->n -= head + len;
    return true;
}

// The contents of the subjectAltName extension's OCTET STRING, found among
// the extensions of a tbsCertificate.
bool find_san(der tbs, der *san) {
    unsigned char tag;
    der field;
    while (next(&tbs, &tag, &field)) {
        if (tag != kExtensionsTag) continue;
        der extensions, extension;
        if (!next(&field, &tag, &extensions) || tag != kSequence) return false;
        while (next(&extensions, &tag, &extension)) {
            der oid;
            if (tag != kSequence || !next(&extension, &tag, &oid) || tag != kOid) return false;
            if (oid.n != sizeof kSubjectAltName ||
                memcmp(oid.p, kSubjectAltName, sizeof kSubjectAltName) != 0)
                continue;
            // critical BOOLEAN DEFAULT FALSE, then extnValue.
            if (!next(&extension, &tag, san)) return false;
            if (tag == kBoolean && !next(&extension, &tag, san)) return false;
            return tag == kOctetString;
        }
        return false;
    }
    return false;
}

nk_ip_check *self(const br_x509_class **ctx) { return reinterpret_cast<nk_ip_check *>(ctx); }

void start_chain(const br_x509_class **ctx, const char *) {
    nk_ip_check *c = self(ctx);
    c->certs = 0;
    c->eeTooLarge = false;
    c->ee.clear();
    (*c->inner)->start_chain(c->inner, nullptr);
}

void start_cert(const br_x509_class **ctx, uint32_t length) {
    nk_ip_check *c = self(ctx);
    if (c->certs++ == 0) {
        c->eeTooLarge = length > kMaxCertBytes;
        if (!c->eeTooLarge) c->ee.reserve(length);
    }
    (*c->inner)->start_cert(c->inner, length);
}

void append(const br_x509_class **ctx, const unsigned char *buf, size_t len) {
    nk_ip_check *c = self(ctx);
    if (c->certs == 1 && !c->eeTooLarge) {
        if (c->ee.size() + len > kMaxCertBytes)
            c->eeTooLarge = true;
        else
            c->ee.insert(c->ee.end(), buf, buf + len);
    }
    (*c->inner)->append(c->inner, buf, len);
}

void end_cert(const br_x509_class **ctx) {
    nk_ip_check *c = self(ctx);
    (*c->inner)->end_cert(c->inner);
}

unsigned end_chain(const br_x509_class **ctx) {
    nk_ip_check *c = self(ctx);
    unsigned err = (*c->inner)->end_chain(c->inner);
    if (err != 0) return err;
    if (c->eeTooLarge || !nk_cert_names_ip(c->ee.data(), c->ee.size(), c->address, c->addressLen))
        return BR_ERR_X509_BAD_SERVER_NAME;
    return 0;
}

const br_x509_pkey *get_pkey(const br_x509_class *const *ctx, unsigned *usages) {
    const auto *c = reinterpret_cast<const nk_ip_check *>(ctx);
    return (*c->inner)->get_pkey(c->inner, usages);
}

const br_x509_class kIPCheckClass = {
    sizeof(nk_ip_check), start_chain, start_cert, append, end_cert, end_chain, get_pkey,
};

}  // namespace

void nk_ip_check_init(nk_ip_check *check, const br_x509_class **inner, const unsigned char *address,
                      size_t addressLen) {
    check->vtable = &kIPCheckClass;
    check->inner = inner;
    memcpy(check->address, address, addressLen);
    check->addressLen = addressLen;
    check->certs = 0;
    check->eeTooLarge = false;
    check->ee.clear();
}

bool nk_cert_names_ip(const unsigned char *cert, size_t len, const unsigned char *address,
                      size_t addressLen) {
    der in{cert, len}, certificate, tbs, san, names, name;
    unsigned char tag;
    if (!next(&in, &tag, &certificate) || tag != kSequence) return false;
    if (!next(&certificate, &tag, &tbs) || tag != kSequence) return false;
    if (!find_san(tbs, &san)) return false;
    if (!next(&san, &tag, &names) || tag != kSequence) return false;
    while (next(&names, &tag, &name))
        if (tag == kIPAddressTag && name.n == addressLen &&
            memcmp(name.p, address, addressLen) == 0)
            return true;
    return false;
}
