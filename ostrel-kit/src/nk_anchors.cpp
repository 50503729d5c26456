// The process-wide trust-anchor list and its PEM loader.
//
// How it works. A load reads the file in 4096-byte chunks into BearSSL's PEM
// decoder; the bytes of each "CERTIFICATE" object go into a growable buffer,
// and at the object's end BearSSL's X.509 decoder takes out the subject's
// distinguished name, the CA flag and the public key, which become one anchor
// holding its own copies of every byte. Anchors are only ever appended.
//
// A program that may never open a TLS connection names its file with
// nk_net_defer_anchors instead: the first TLS connection then loads it (the
// system bundle costs tens of milliseconds, which a plain http fetch or a
// start from the cache should not pay).
//
// Loads and handshakes must not overlap: an engine keeps a pointer to the
// array while it validates a chain. So every load runs under g_anchors_lock
// from start to end (loads are serialised, and a connection that starts
// during a load waits for it), a connection takes its view of the list under
// the same lock, and a full array is never moved: growing allocates a bigger
// one and keeps the old one alive for the handshakes that still point into
// it. Entries past a view's count may be written by a later load; those
// inside it never change.

#include "ostrel-kit/nk_anchors.h"

#include "NKMutex.h"
#include "nk_anchors_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// --- the anchor list, guarded by g_anchors_lock ---
NKMutex g_anchors_lock;
br_x509_trust_anchor *g_anchors NK_GUARDED_BY(g_anchors_lock) = nullptr;  // owned; never freed
size_t g_nanchors NK_GUARDED_BY(g_anchors_lock) = 0;                      // anchors in use
size_t g_capanchors NK_GUARDED_BY(g_anchors_lock) = 0;                    // room in g_anchors
// Arrays replaced by a bigger one: kept because a running handshake may still
// read them. Never destroyed (like the list), so they stay reachable to the
// end of the process rather than leaked.
std::vector<br_x509_trust_anchor *> &g_retired NK_GUARDED_BY(g_anchors_lock) =
    *new std::vector<br_x509_trust_anchor *>;

// A load named by nk_net_defer_anchors, run by the first view: its file,
// and the text of its failure. Guarded by g_anchors_lock.
std::string g_deferred NK_GUARDED_BY(g_anchors_lock);       // "" when none waits
std::string g_deferredError NK_GUARDED_BY(g_anchors_lock);  // "" unless it failed

constexpr size_t kFirstCapacity = 128;
constexpr size_t kChunkSize = 4096;

// Every allocation of a load goes through here, so that tests can make any
// one of them fail.
nk_anchors_realloc_fn g_realloc = realloc;

// A growable byte buffer, the destination of both decoders. BearSSL's
// callbacks cannot report a failure, so a failed allocation is remembered
// here and every later append is dropped.
struct vbuf {
    unsigned char *buf = nullptr;
    size_t len = 0;
    size_t cap = 0;
    bool failed = false;  // an allocation failed; the bytes are incomplete
};

// Frees the buffer unless its bytes were handed on.
struct vbuf_owner {
    vbuf v;
    ~vbuf_owner() { free(v.buf); }
    unsigned char *release() {
        unsigned char *p = v.buf;
        v = vbuf{};
        return p;
    }
};

void vb_append(void *ctx, const void *bytes, size_t len) {
    auto *v = static_cast<vbuf *>(ctx);
    if (v->failed) return;
    if (len > v->cap - v->len) {
        size_t cap = v->cap == 0 ? 1024 : v->cap * 2;
        while (len > cap - v->len) cap *= 2;
        auto *grown = static_cast<unsigned char *>(g_realloc(v->buf, cap));
        if (grown == nullptr) {
            v->failed = true;  // the old buffer stays with its owner
            return;
        }
        v->buf = grown;
        v->cap = cap;
    }
    memcpy(v->buf + v->len, bytes, len);
    v->len += len;
}

// A copy that is never empty, even for zero bytes; nullptr without memory.
unsigned char *dup_bytes(const void *bytes, size_t len) {
    auto *p = static_cast<unsigned char *>(g_realloc(nullptr, len != 0 ? len : 1));
    if (p != nullptr && len != 0) memcpy(p, bytes, len);
    return p;
}

// Frees every byte an anchor owns (free(nullptr) is fine for a partial one).
void free_anchor(br_x509_trust_anchor &ta) {
    free(ta.dn.data);
    if (ta.pkey.key_type == BR_KEYTYPE_RSA) {
        free(ta.pkey.key.rsa.n);
        free(ta.pkey.key.rsa.e);
    } else if (ta.pkey.key_type == BR_KEYTYPE_EC) {
        free(ta.pkey.key.ec.q);
    }
}

// Appends one anchor; false without memory (the list is unchanged). Requires
// g_anchors_lock.
bool append_anchor(const br_x509_trust_anchor &ta) NK_REQUIRES(g_anchors_lock) {
    if (g_nanchors == g_capanchors) {
        size_t cap = g_capanchors == 0 ? kFirstCapacity : g_nanchors * 2;
        auto *grown = static_cast<br_x509_trust_anchor *>(
            g_realloc(nullptr, cap * sizeof(br_x509_trust_anchor)));
        if (grown == nullptr) return false;
        try {
            if (g_anchors != nullptr) g_retired.push_back(g_anchors);
        } catch (const std::bad_alloc &) {
            free(grown);
            return false;
        }
        if (g_nanchors != 0) memcpy(grown, g_anchors, g_nanchors * sizeof(br_x509_trust_anchor));
        g_anchors = grown;
        g_capanchors = cap;
    }
    g_anchors[g_nanchors++] = ta;
    return true;
}

enum class Outcome { ok, pemError, noMemory };

// Makes an anchor from one certificate's DER bytes; skips, silently, one that
// does not decode or has a key type other than RSA and EC. Requires the lock.
Outcome add_certificate(const unsigned char *der, size_t len) NK_REQUIRES(g_anchors_lock) {
    vbuf_owner dn;
    br_x509_decoder_context dc;
    br_x509_decoder_init(&dc, vb_append, &dn.v);
    br_x509_decoder_push(&dc, der, len);
    if (dn.v.failed) return Outcome::noMemory;
    const br_x509_pkey *pk = br_x509_decoder_get_pkey(&dc);
    if (pk == nullptr) return Outcome::ok;

    br_x509_trust_anchor ta{};
    ta.flags = br_x509_decoder_isCA(&dc) ? BR_X509_TA_CA : 0;
    ta.pkey.key_type = pk->key_type;
    bool copied;
    switch (pk->key_type) {
        case BR_KEYTYPE_RSA:
            ta.pkey.key.rsa.n = dup_bytes(pk->key.rsa.n, pk->key.rsa.nlen);
            ta.pkey.key.rsa.nlen = pk->key.rsa.nlen;
            ta.pkey.key.rsa.e = dup_bytes(pk->key.rsa.e, pk->key.rsa.elen);
            ta.pkey.key.rsa.elen = pk->key.rsa.elen;
            copied = ta.pkey.key.rsa.n != nullptr && ta.pkey.key.rsa.e != nullptr;
            break;
        case BR_KEYTYPE_EC:
            ta.pkey.key.ec.curve = pk->key.ec.curve;
            ta.pkey.key.ec.q = dup_bytes(pk->key.ec.q, pk->key.ec.qlen);
            ta.pkey.key.ec.qlen = pk->key.ec.qlen;
            copied = ta.pkey.key.ec.q != nullptr;
            break;
        default:
            return Outcome::ok;
    }
    ta.dn.len = dn.v.len;
    ta.dn.data = dn.release();
    if (!copied || !append_anchor(ta)) {
        free_anchor(ta);
        return Outcome::noMemory;
    }
    return Outcome::ok;
}

// Feeds the whole file through the PEM decoder, appending an anchor for each
// certificate. Stops at a PEM error or a failed allocation. Requires the lock.
Outcome read_pem(FILE *f) NK_REQUIRES(g_anchors_lock) {
    br_pem_decoder_context pc;
    br_pem_decoder_init(&pc);
    vbuf_owner object;
    bool inCertificate = false;
    unsigned char chunk[kChunkSize];
    for (bool last = false; !last;) {
        size_t n = fread(chunk, 1, sizeof chunk, f);
        if (n == 0) {
            // A final end line without its own line feed still ends its object.
            chunk[0] = '\n';
            n = 1;
            last = true;
        }
        for (size_t off = 0; off < n;) {
            off += br_pem_decoder_push(&pc, chunk + off, n - off);
            switch (br_pem_decoder_event(&pc)) {
                case BR_PEM_BEGIN_OBJ:
                    inCertificate = strcmp(br_pem_decoder_name(&pc), "CERTIFICATE") == 0;
                    object.v.len = 0;
                    if (inCertificate)
                        br_pem_decoder_setdest(&pc, vb_append, &object.v);
                    else
                        br_pem_decoder_setdest(&pc, nullptr, nullptr);
                    break;
                case BR_PEM_END_OBJ:
                    if (inCertificate) {
                        if (object.v.failed) return Outcome::noMemory;
                        Outcome o = add_certificate(object.v.buf, object.v.len);
                        if (o != Outcome::ok) return o;
                    }
                    inCertificate = false;
                    break;
                case BR_PEM_ERROR:
                    return Outcome::pemError;
                default:
                    break;
            }
        }
    }
    return Outcome::ok;
}

struct file_closer {
    void operator()(FILE *f) const { fclose(f); }
};

// Reads the open file f into the list; requires g_anchors_lock.
int load_locked(FILE *f, const char *path, char *err, size_t errsize) NK_REQUIRES(g_anchors_lock) {
    const size_t before = g_nanchors;
    Outcome o = read_pem(f);
    if (o == Outcome::noMemory) {
        // All or nothing: the anchors of this load go again. No handshake
        // can point at them, since none took a view during the load.
        for (size_t i = before; i < g_nanchors; i++) free_anchor(g_anchors[i]);
        g_nanchors = before;
        if (err != nullptr && errsize != 0) snprintf(err, errsize, "%s", strerror(ENOMEM));
        return -1;
    }
    if (o == Outcome::ok && g_nanchors > 0) return int(g_nanchors);
    if (err != nullptr && errsize != 0)
        snprintf(err, errsize, "no certificates read from %s", path);
    return -1;
}

// Opens path for a load; nullptr with "cannot open %s: %s" in err.
FILE *open_anchors(const char *path, char *err, size_t errsize) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr && err != nullptr && errsize != 0)
        snprintf(err, errsize, "cannot open %s: %s", path, strerror(errno));
    return f;
}

}  // namespace

int nk_net_load_anchors(const char *path, char *err, size_t errsize) {
    std::unique_ptr<FILE, file_closer> f(open_anchors(path, err, errsize));
    if (!f) return -1;
    NKLock guard(g_anchors_lock);
    return load_locked(f.get(), path, err, errsize);
}

int nk_net_defer_anchors(const char *path, char *err, size_t errsize) {
    std::unique_ptr<FILE, file_closer> f(open_anchors(path, err, errsize));
    if (!f) return -1;
    NKLock guard(g_anchors_lock);
    g_deferred = path;
    g_deferredError.clear();
    return 0;
}

void nk_anchors_set_realloc(nk_anchors_realloc_fn fn) { g_realloc = fn != nullptr ? fn : realloc; }

nk_anchor_view nk_anchors_view(char *err, size_t errsize) {
    NKLock guard(g_anchors_lock);
    if (!g_deferred.empty()) {
        std::string path = std::move(g_deferred);
        g_deferred.clear();
        char why[256];
        std::unique_ptr<FILE, file_closer> f(open_anchors(path.c_str(), why, sizeof why));
        if (!f || load_locked(f.get(), path.c_str(), why, sizeof why) < 0) g_deferredError = why;
    }
    if (g_nanchors == 0 && !g_deferredError.empty() && err != nullptr && errsize != 0)
        snprintf(err, errsize, "%s", g_deferredError.c_str());
    return {g_anchors, g_nanchors, g_capanchors};
}

bool nk_anchors_deferred() {
    NKLock guard(g_anchors_lock);
    return !g_deferred.empty();
}
