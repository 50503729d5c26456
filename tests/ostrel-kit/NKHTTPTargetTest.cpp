// Splitting URLs into what to connect to and what to ask for, and the
// request head built from them.

#include "NKHTTPTarget.h"

#include <gtest/gtest.h>
#include <string>

#include "ostrel-kit/NKHTTP.h"
#include "NKHTTPExchange.h"

namespace {

TEST(ParseTarget, Cases) {
    static const struct {
        const char *url;
        const char *host;  // nullptr: not an http or https URL
        int port;
        int tls;
        const char *path;
        const char *key;
    } kCases[] = {
        {"http://example.org", "example.org", 80, 0, "/", "http://example.org:80"},
        {"https://example.org/", "example.org", 443, 1, "/", "https://example.org:443"},
        {"https://example.org:443/a", "example.org", 443, 1, "/a", "https://example.org:443"},
        {"HTTPS://Example.ORG/Feed/planet.json", "Example.ORG", 443, 1, "/Feed/planet.json",
         "https://Example.ORG:443"},
        {"http://example.org:8080/p?q=1#frag", "example.org", 8080, 0, "/p?q=1",
         "http://example.org:8080"},
        {"http://example.org?q=1", "example.org", 80, 0, "/?q=1", "http://example.org:80"},
        {"http://example.org#frag", "example.org", 80, 0, "/", "http://example.org:80"},
        {"http://example.org/#frag", "example.org", 80, 0, "/", "http://example.org:80"},
        {"http://127.0.0.1:8080", "127.0.0.1", 8080, 0, "/", "http://127.0.0.1:8080"},
        {"http://user:pw@host:81/", "user:pw@host", 81, 0, "/", "http://user:pw@host:81"},
        {"http://h:12abc/", "h", 12, 0, "/", "http://h:12"},
        {"ftp://example.org/", nullptr, 0, 0, nullptr, nullptr},
        {"example.org/index.html", nullptr, 0, 0, nullptr, nullptr},
        {"http:///path", nullptr, 0, 0, nullptr, nullptr},
        {"http://example.org:/", nullptr, 0, 0, nullptr, nullptr},
        {"http://example.org:abc/", nullptr, 0, 0, nullptr, nullptr},
        {"http://example.org:-1/", nullptr, 0, 0, nullptr, nullptr},
        {"http://example.org:99999/", nullptr, 0, 0, nullptr, nullptr},
        // An IPv6 address keeps its brackets, in the Host field and the key.
        {"http://[::1]:8080/", "[::1]", 8080, 0, "/", "http://[::1]:8080"},
        {"http://[::1]/planet.json", "[::1]", 80, 0, "/planet.json", "http://[::1]:80"},
        // ... in one spelling (RFC 5952), so that one address has one key.
        {"https://[2001:DB8::7]?q", "[2001:db8::7]", 443, 1, "/?q", "https://[2001:db8::7]:443"},
        {"http://[0:0:0:0:0:0:0:1]:8080", "[::1]", 8080, 0, "/", "http://[::1]:8080"},
        {"http://[::ffff:127.0.0.1]:81", "[::ffff:127.0.0.1]", 81, 0, "/",
         "http://[::ffff:127.0.0.1]:81"},
        {"http://[::1/", nullptr, 0, 0, nullptr, nullptr},
        {"http://[::1]x/", nullptr, 0, 0, nullptr, nullptr},
        {"http://[::1]:/", nullptr, 0, 0, nullptr, nullptr},
        {"http://[]/", nullptr, 0, 0, nullptr, nullptr},
        {"http://[example.org]/", nullptr, 0, 0, nullptr, nullptr},
        {"http://[::1%25eth0]/", nullptr, 0, 0, nullptr, nullptr},
        {"http://[v1.x]/", nullptr, 0, 0, nullptr, nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.url);
        // A fresh target for each row keeps values of the row before from passing as results.
        nkhttp::target t{};
        bool ok = nkhttp::parse_target(c.url, &t);
        // A mismatch ends the test here, so the comparisons below never meet a null expectation.
        // Past this line, ok is false only for rows that expect a refusal.
        ASSERT_EQ(ok, c.host != nullptr);
        if (!ok) continue;
        // The host and the key are C strings, so their text has to be compared, not their
        // addresses.
        EXPECT_STREQ(t.host, c.host);
        EXPECT_EQ(t.port, c.port);
        EXPECT_EQ(t.tls, c.tls);
        EXPECT_EQ(t.path, c.path);
        EXPECT_STREQ(t.key, c.key);
    }
}

// 255 characters is the longest host taken. One more is refused, not cut short, since a shortened
// name would lead to another host.
TEST(ParseTarget, HostLength) {
    nkhttp::target t{};
    EXPECT_TRUE(nkhttp::parse_target("http://" + std::string(255, 'h') + "/", &t));
    EXPECT_EQ(std::string(t.host).size(), 255u);
    EXPECT_FALSE(nkhttp::parse_target("http://" + std::string(256, 'h') + "/", &t));
}

// What a URL setting is checked with before it is stored: the exchange's
// own rules, with its text.
TEST(CheckURL, TakesWhatAnExchangeTakes) {
    // A space would split the request line and a line break would start a new header field, so
    // both are refused. In the error text the line break appears as a visible \r\n, which keeps
    // the message on one line.
    static const struct {
        const char *url;
        const char *error;  // nullptr: taken
    } kCases[] = {
        {"https://example.org/planet.json", nullptr},
        {"http://127.0.0.1:8080/feed?x=1", nullptr},
        {"", "not an http or https URL: "},
        {"example.org/planet.json", "not an http or https URL: example.org/planet.json"},
        {"file:///etc/passwd", "not an http or https URL: file:///etc/passwd"},
        {"https:///planet.json", "not an http or https URL: https:///planet.json"},
        {"https://example.org/a b", "not an http or https URL: https://example.org/a b"},
        {"https://example.org/\r\nX: y",
         "not an http or https URL: https://example.org/\\r\\nX: y"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.url);
        // The marker shows that the error text is written only on failure: a URL that is taken
        // must leave it as it was.
        std::string error = "untouched";
        EXPECT_EQ(PWHTTP::checkURL(c.url, &error), c.error == nullptr);
        EXPECT_EQ(error, c.error ? c.error : "untouched");
    }
    EXPECT_FALSE(PWHTTP::checkURL("gopher://x/"));  // no error text asked for
}

TEST(RequestHead, PortOnlyWhenNotTheDefault) {
    // The default depends on the scheme: 443 is left out for https but named for http, and 80 the
    // other way round. An IPv6 host keeps its brackets with or without a port.
    static const struct {
        const char *url;
        const char *host;
    } kCases[] = {
        {"http://example.org:80/", "Host: example.org\r\n"},
        {"https://example.org:443/", "Host: example.org\r\n"},
        {"http://example.org:443/", "Host: example.org:443\r\n"},
        {"https://example.org:80/", "Host: example.org:80\r\n"},
        {"http://[::1]:80/", "Host: [::1]\r\n"},
        {"http://[::1]:8080/", "Host: [::1]:8080\r\n"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.url);
        nkhttp::target t{};
        ASSERT_TRUE(nkhttp::parse_target(c.url, &t));
        std::string head =
            nkhttp::request_head("GET", t, nullptr, nullptr, nkhttp::exchange_kind::whole);
        // The whole head is compared, so the order of the fields counts and an additional one
        // would fail the test. The agent is asked for, not spelled out, because it depends on the
        // product name set in the process.
        EXPECT_EQ(head, std::string("GET / HTTP/1.1\r\n") + c.host + "User-Agent: " +
                            PWHTTP::userAgent() + "\r\nAccept-Encoding: gzip\r\n\r\n");
    }
}

TEST(RequestHead, StreamsAskForNoGzip) {
    nkhttp::target t{};
    ASSERT_TRUE(nkhttp::parse_target("http://h/s", &t));
    // Only the kind differs from the call in the test above, so the missing field is due to the
    // kind alone.
    std::string head =
        nkhttp::request_head("GET", t, nullptr, nullptr, nkhttp::exchange_kind::stream);
    EXPECT_EQ(head.find("Accept-Encoding"), std::string::npos);
}

}  // namespace
