// The certificate check for TLS to an address: the end-entity certificate's
// subjectAltName IP addresses, read from the DER of the test certificates.
// (The handshake through it is in nk_connTest.)

#include "nk_ip_check.h"

#include <arpa/inet.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

#include "ServerProcess.h"

namespace {

// The DER bytes of the first certificate in a test PEM file.
std::vector<unsigned char> derOf(const std::string &name) {
    std::ifstream in(testCertFile(name));
    std::string pem(std::istreambuf_iterator<char>(in), {});
    size_t begin = pem.find("-----\n") + 6, end = pem.find("-----END");
    std::vector<unsigned char> der;
    unsigned bits = 0, value = 0;
    for (size_t i = begin; i < end; i++) {
        static const std::string kAlphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        size_t digit = kAlphabet.find(pem[i]);
        if (digit == std::string::npos) continue;  // line feeds and padding
        value = value << 6 | unsigned(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            der.push_back(static_cast<unsigned char>(value >> bits));
        }
    }
    return der;
}

TEST(CertNamesIP, FindsTheSubjectAltNameAddresses) {
    const std::vector<unsigned char> good = derOf("good"), other = derOf("other");
    ASSERT_GT(good.size(), 100u);
    const std::vector<unsigned char> half(good.begin(), good.begin() + good.size() / 2);
    static const struct {
        const char *cert;
        const char *address;
        bool named;
    } kCases[] = {
        {"good", "127.0.0.1", true},         {"good", "::1", true},
        {"good", "127.0.0.2", false},        {"good", "::2", false},
        {"good", "::ffff:127.0.0.1", false},  // the same address, another family
        {"other", "127.0.0.1", false},        // DNS names only
        {"half", "127.0.0.1", false},         // cut off: names nothing
        {"empty", "127.0.0.1", false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.address);
        unsigned char address[16];
        size_t len = 4;
        if (inet_pton(AF_INET, c.address, address) != 1) {
            ASSERT_EQ(inet_pton(AF_INET6, c.address, address), 1);
            len = 16;
        }
        const std::string cert = c.cert;
        const std::vector<unsigned char> none;
        const auto &der = cert == "good"    ? good
                          : cert == "other" ? other
                          : cert == "half"  ? half
                                            : none;
        EXPECT_EQ(nk_cert_names_ip(der.data(), der.size(), address, len), c.named);
    }
}

}  // namespace
