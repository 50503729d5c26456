// The trust-anchor loader on PEM files made from the test certificates.
// The list is process-wide and only grows, so each case measures what it
// added; ctest runs every test in a fresh process.

#include "ostrel-kit/nk_anchors.h"
#include "nk_anchors_internal.h"
#include "ostrel-kit/nk_conn.h"

#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

int load(const std::string &path, std::string *message = nullptr) {
    char err[256] = "";
    int n = nk_net_load_anchors(path.c_str(), err, sizeof err);
    if (message != nullptr) *message = err;
    return n;
}

const std::string kBroken =  // good PEM, but the bytes are not a certificate
    "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGUgYXQgYWxs\n-----END CERTIFICATE-----\n";
const std::string kMalformed =  // the PEM decoder rejects this block
    "-----BEGIN CERTIFICATE-----\nMII@@@@\n-----END CERTIFICATE-----\n";

TEST(NKAnchors, AMissingFileCannotBeOpened) {
    std::string message;
    EXPECT_EQ(load("/nonexistent/anchors.pem", &message), -1);
    EXPECT_EQ(message, "cannot open /nonexistent/anchors.pem: No such file or directory");
}

TEST(NKAnchors, ReadsEveryCertificateThatDecodes) {
    const std::string ca = slurp(testCertFile("ca"));
    const std::string ec = slurp(testCertFile("ec-ca"));
    ASSERT_FALSE(ca.empty());
    std::string noFinalLF = ca;
    while (noFinalLF.back() == '\n') noFinalLF.pop_back();
    static const struct {
        const char *name;
        std::string pem;
        int added;  // anchors added; -1: the load fails whatever the list holds
        int keptOnFailure;
    } kCases[] = {
        {"only a private key", slurp(testKeyFile("good")), 0, 0},
        {"no PEM at all", "just some text\n", 0, 0},
        {"empty file", "", 0, 0},
        {"no line feed after the end line", noFinalLF, 1, 0},
        {"a key before the certificate", slurp(testKeyFile("ca")) + ca, 1, 0},
        {"a broken certificate between good ones", ca + kBroken + ec, 2, 0},
        {"a malformed block stops the reading", ca + kMalformed + ec, -1, 1},
        {"129 certificates", repeat(ec, 129), 129, 0},
    };
    TempDir dir;
    for (const auto &tc : kCases) {
        SCOPED_TRACE(tc.name);
        dir.write("case.pem", tc.pem);
        std::string path = dir.path() + "/case.pem";
        size_t before = nk_anchors_view().count;
        std::string message;
        int n = load(path, &message);
        size_t after = nk_anchors_view().count;
        if (tc.added > 0) {
            EXPECT_EQ(n, int(before) + tc.added) << message;
        } else if (tc.added == 0 && before > 0) {
            EXPECT_EQ(n, int(before));  // the earlier anchors still count
        } else {
            EXPECT_EQ(n, -1);
            EXPECT_EQ(message, "no certificates read from " + path);
        }
        EXPECT_EQ(after, before + size_t(tc.added > 0 ? tc.added : tc.keptOnFailure));
    }
}

TEST(NKAnchors, TheListGrowsByDoubling) {
    TempDir dir;
    dir.write("many.pem", repeat(slurp(testCertFile("ec-ca")), 129));
    size_t before = nk_anchors_view().count;
    ASSERT_EQ(load(dir.path() + "/many.pem"), int(before) + 129);
    nk_anchor_view view = nk_anchors_view();
    size_t want = 128;
    while (want < view.count) want *= 2;
    EXPECT_EQ(view.capacity, want);  // 128 -> 256 for a first load of 129
}

TEST(NKAnchors, TheSameFileTwiceIsInTheListTwice) {
    std::string path = testCertFile("ca");
    int before = int(nk_anchors_view().count);
    int first = load(path);
    int second = load(path);
    EXPECT_EQ(first, before + 1);
    EXPECT_EQ(second, before + 2);
    nk_anchor_view view = nk_anchors_view();
    const br_x509_trust_anchor &a = view.list[view.count - 2], &b = view.list[view.count - 1];
    ASSERT_EQ(a.dn.len, b.dn.len);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(a.dn.data), a.dn.len),
              std::string(reinterpret_cast<char *>(b.dn.data), b.dn.len));
    EXPECT_NE(a.dn.data, b.dn.data);  // each anchor owns its bytes
}

TEST(NKAnchors, KeepsNameFlagsAndKey) {
    static const struct {
        const char *cert;
        unsigned flags;
        int keyType;
    } kCases[] = {
        {"ca", BR_X509_TA_CA, BR_KEYTYPE_RSA},
        {"ec-ca", BR_X509_TA_CA, BR_KEYTYPE_EC},
        {"selfsigned", 0, BR_KEYTYPE_RSA},  // a server's own certificate: no CA
    };
    for (const auto &tc : kCases) {
        SCOPED_TRACE(tc.cert);
        ASSERT_GT(load(testCertFile(tc.cert)), 0);
        nk_anchor_view view = nk_anchors_view();
        const br_x509_trust_anchor &ta = view.list[view.count - 1];
        EXPECT_EQ(ta.flags, tc.flags);
        ASSERT_EQ(ta.pkey.key_type, tc.keyType);
        std::string dn(reinterpret_cast<char *>(ta.dn.data), ta.dn.len);
        EXPECT_NE(dn.find("Perlwing Photos tests"), std::string::npos);
        if (tc.keyType == BR_KEYTYPE_RSA) {
            EXPECT_EQ(ta.pkey.key.rsa.nlen, 256u);  // 2048 bits
            EXPECT_EQ(ta.pkey.key.rsa.elen, 3u);    // 65537
        } else {
            EXPECT_EQ(ta.pkey.key.ec.curve, BR_EC_secp256r1);
            EXPECT_EQ(ta.pkey.key.ec.qlen, 65u);  // uncompressed point
        }
    }
}

// Memory that cannot be had, at any one of a load's allocations: the load
// fails with the system's text and the list stays as it was (under ASan,
// nothing leaks and nothing is written through a null pointer).
TEST(NKAnchors, AFailedAllocationLeavesTheListAsItWas) {
    static int countdown;  // allocations left before the one that fails
    static int calls;
    struct Failing {
        static void *realloc(void *p, size_t n) {
            calls++;
            if (countdown-- == 0) return nullptr;
            return ::realloc(p, n);
        }
    };
    TempDir dir;
    // Fill the array to the brim, so that the next anchor grows it.
    nk_anchor_view full = nk_anchors_view();
    if (full.count < full.capacity) {
        dir.write("fill.pem",
                  repeat(slurp(testCertFile("selfsigned")), int(full.capacity - full.count)));
        ASSERT_EQ(load(dir.path() + "/fill.pem"), int(full.capacity));
    }
    // An RSA and an EC authority, and a certificate that is not one.
    dir.write("set.pem", slurp(testCertFile("ca")) + slurp(testCertFile("ec-ca")) +
                             slurp(testCertFile("selfsigned")));
    const std::string path = dir.path() + "/set.pem";
    const size_t before = nk_anchors_view().count;
    int failures = 0;
    for (int k = 0;; k++) {
        countdown = k;
        calls = 0;
        nk_anchors_set_realloc(Failing::realloc);
        std::string message;
        int n = load(path, &message);
        nk_anchors_set_realloc(nullptr);
        if (calls <= k) {  // nothing failed: every allocation was tried
            EXPECT_EQ(n, int(before) + 3) << message;
            break;
        }
        SCOPED_TRACE("allocation " + std::to_string(k));
        failures++;
        EXPECT_EQ(n, -1);
        EXPECT_EQ(message, strerror(ENOMEM));
        ASSERT_EQ(nk_anchors_view().count, before);
    }
    // Each certificate makes at least its DN and one key copy, and the
    // array grows once.
    EXPECT_GE(failures, 7);
}

// A certificate that is not an authority, loaded as an anchor, is trusted
// for exactly that server.
TEST(NKAnchors, ASelfSignedServerCertificateCanBeTheAnchor) {
    ASSERT_GT(load(testCertFile("selfsigned")), 0);
    OpensslServer server("selfsigned");
    ASSERT_TRUE(server.ok()) << server.error();
    char err[256] = "";
    nk_conn_ptr c(nk_conn_open("localhost", server.port(), 1, 10000, err, sizeof err));
    EXPECT_TRUE(c) << err;
}

}  // namespace
