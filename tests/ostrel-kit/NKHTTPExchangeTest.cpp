// Whole exchanges against a loopback peer that answers with exact bytes:
// the request on the wire, status and header parsing, body framing, keeping
// and retrying connections, and the failure texts.

#include "ostrel-kit/NKHTTP.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "HttpScriptServer.h"
#include "NKHTTPPace.h"
#include "ZerosGzip.h"

namespace {

using After = HttpScriptStep::After;

// Sets the pace every body must keep for the life of the scope.
struct PaceForTest {
    explicit PaceForTest(const nkhttp::pace_limits *limits) { nkhttp::set_body_pace(limits); }
    ~PaceForTest() { nkhttp::set_body_pace(nullptr); }
};

// For the life of the scope, the pace is judged by a clock that stands
// still unless the test moves it: however long the machine takes, a body is
// never too slow by the time it took.
std::atomic<double> g_paceNow{1000};
struct PaceClockForTest {
    PaceClockForTest() {
        nkhttp::set_pace_clock([] { return g_paceNow.load(); });
    }
    ~PaceClockForTest() { nkhttp::set_pace_clock(nullptr); }
    static void move(double seconds) { g_paceNow = g_paceNow + seconds; }
};

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { PWHTTP::closeIdle(); }
    void TearDown() override { PWHTTP::closeIdle(); }
};

std::string bodyOf(const std::shared_ptr<PWResponse> &r) {
    return std::string(r->body().begin(), r->body().end());
}

TEST_F(ExchangeTest, RequestOnTheWire) {
    HttpScriptServer server({{httpAnswer(200, "")}, {httpAnswer(200, "")}});
    std::string port = std::to_string(server.port());
    PWHeaderFields extra = {{"X-One", "1"}, {"X-Two", "two words"}};
    std::vector<uint8_t> body = {'a', 'b', 'c'};
    std::string error;
    ASSERT_TRUE(PWHTTP::request("POST", server.url("/p?q=1#fragment"), &extra, &body, &error))
        << error;
    ASSERT_TRUE(PWHTTP::get(server.url("?only=query"), &error)) << error;

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    std::string agent = "User-Agent: " + PWHTTP::userAgent() + "\r\n";
    EXPECT_EQ(requests[0], "POST /p?q=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + agent +
                               "Accept-Encoding: gzip\r\nContent-Length: 3\r\n"
                               "X-One: 1\r\nX-Two: two words\r\n\r\nabc");
    EXPECT_EQ(requests[1], "GET /?only=query HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n" + agent +
                               "Accept-Encoding: gzip\r\n\r\n");
}

TEST_F(ExchangeTest, EmptyRequestBodyStillHasALength) {
    HttpScriptServer server({{httpAnswer(200, "")}});
    std::vector<uint8_t> empty;
    ASSERT_TRUE(PWHTTP::request("PUT", server.url("/x"), nullptr, &empty));
    EXPECT_NE(server.requests().at(0).find("\r\nContent-Length: 0\r\n"), std::string::npos);
}

TEST_F(ExchangeTest, StatusAndHeaderFields) {
    HttpScriptServer server(
        {{"HTTP/1.1 201 Created\n"
          "X-Dup: one\r\n"
          "X-DUP: two\r\n"
          "no colon here\r\n"
          "X-Space: \t padded value \t\r\n"
          "X-Latin: caf\xe9\r\n"
          "Empty:\r\n"
          "Content-Length: 2\n"
          "\r\n"
          "ok"}});
    std::string error;
    auto r = PWHTTP::get(server.url("/h"), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->status(), 201);
    EXPECT_EQ(bodyOf(r), "ok");
    EXPECT_EQ(r->url(), server.url("/h"));
    EXPECT_EQ(r->header("x-dup"), "two");
    EXPECT_EQ(r->header("X-Space"), "padded value");
    EXPECT_EQ(r->header("x-latin"), "caf\xc3\xa9");
    EXPECT_EQ(r->header("empty"), "");
    EXPECT_EQ(r->header(":version"), "HTTP/1.1");
    EXPECT_FALSE(r->header("no colon here").has_value());
    EXPECT_FALSE(r->header("missing").has_value());
    EXPECT_EQ(r->headers().size(), 6u);
}

TEST_F(ExchangeTest, StatusDigitsAreTakenWhereverTheSpacesFall) {
    HttpScriptServer server({{"HTTP/1.1  404Not Found\r\nContent-Length: 0\r\n\r\n"}});
    auto r = PWHTTP::get(server.url());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status(), 40);  // positions 9 to 11 are " 40"
}

TEST_F(ExchangeTest, FailureTexts) {
    std::string filler = "X-Filler: " + std::string(88, 'v') + "\r\n";  // 99 bytes a line
    std::string endless = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < 11000; i++) endless += filler;  // just over 1 MiB
    static const std::string kBroke = "the answer from 127.0.0.1 broke off: ";
    const struct {
        const char *name;
        std::string answer;
        After after;
        std::string method;
        std::string error;
    } kCases[] = {
        {"nothing", "", After::close, "GET", "no answer from 127.0.0.1"},
        {"status line of 11 characters", "HTTP/1.1 20\r\n\r\n", After::close, "GET",
         "not an HTTP answer"},
        {"not HTTP/1.x", "HTTP/2 200 OK\r\n\r\n", After::close, "GET", "not an HTTP answer"},
        {"not HTTP at all", "SSH-2.0-OpenSSH_9.2\r\n", After::close, "GET", "not an HTTP answer"},
        {"header block cut off", "HTTP/1.1 200 OK\r\nX: y\r\n", After::close, "GET",
         "the answer's headers do not end"},
        {"header block over 1 MiB", endless + "Content-Length: 0\r\n\r\n", After::keep, "GET",
         "the answer's headers do not end"},
        {"header line over 16 KiB", "HTTP/1.1 200 OK\r\nX: " + std::string(20000, 'v'), After::hold,
         "GET", "the answer's headers do not end"},
        {"counted body one byte short", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcd",
         After::close, "GET", kBroke + "the connection ended inside the body"},
        {"bad chunk size line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1" + std::string(1024, ' '),
         After::hold, "GET", kBroke + "a chunk size line is missing or too long"},
        {"negative Content-Length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc",
         After::close, "GET", kBroke + "the connection ended inside the body"},
        {"chunk size without a hex digit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\nzz\r\nmore\r\n0\r\n\r\n",
         After::keep, "GET", kBroke + "a chunk size is not a hexadecimal number"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, c.after}});
        std::string error = "untouched";
        EXPECT_FALSE(PWHTTP::request(c.method, server.url(), nullptr, nullptr, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(server.connections(), 1);  // none of these is retried
    }
}

// RFC 9110 8.6: Content-Length is digits. Anything else leaves the body's
// end unknown; reading it as 0 would leave the real body on a kept
// connection, where the next request would take it for its own answer.
TEST_F(ExchangeTest, ContentLengthMustBeANumber) {
    const struct {
        const char *value;
        const char *body;  // nullptr: the exchange fails
    } kCases[] = {
        {"5", "hello"},    {" \t5 \t", "hello"}, {"0", ""},
        {"abc", nullptr},  {"", nullptr},        {"5abc", nullptr},
        {"5, 5", nullptr}, {"0x5", nullptr},     {"99999999999999999999", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.value);
        // The answer's real end is given by the second, well-framed answer
        // that follows on the same connection.
        HttpScriptServer server(
            {{std::string("HTTP/1.1 200 OK\r\nContent-Length: ") + c.value + "\r\n\r\n" +
              (c.body ? c.body : "") + httpAnswer(200, "smuggled")},
             {httpAnswer(200, "second")}});
        std::string error;
        auto r = PWHTTP::get(server.url(), &error);
        if (c.body == nullptr) {
            EXPECT_FALSE(r);
            EXPECT_EQ(error,
                      "the answer from 127.0.0.1 broke off: the Content-Length is not a number");
        } else {
            ASSERT_TRUE(r) << error;
            EXPECT_EQ(bodyOf(r), c.body);
        }
        // Whatever came of the first answer, its bytes never become the
        // answer to the next request.
        auto next = PWHTTP::get(server.url(), &error);
        ASSERT_TRUE(next) << error;
        EXPECT_EQ(bodyOf(next), "second");
        PWHTTP::closeIdle();
    }
}

TEST_F(ExchangeTest, HeaderBlockJustUnderTheCapIsRead) {
    std::string answer = "HTTP/1.1 200 OK\r\n";
    std::string filler = "X-Filler: " + std::string(88, 'v') + "\r\n";
    for (int i = 0; i < 10500; i++) answer += filler;  // 1,039,500 bytes
    HttpScriptServer server({{answer + "Content-Length: 2\r\n\r\nok"}});
    std::string error;
    auto r = PWHTTP::get(server.url(), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(bodyOf(r), "ok");
}

TEST_F(ExchangeTest, AnswersWithoutBodyReadNothingMore) {
    // The Content-Length of a HEAD answer, a 204 or a 304 announces no body
    // bytes, and its gzip encoding no content to decode; the connection stays
    // in step for the next request.
    const struct {
        const char *method;
        const char *status;
    } kCases[] = {{"HEAD", "200 OK"}, {"GET", "204 No Content"}, {"GET", "304 Not Modified"}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.status);
        HttpScriptServer server({{std::string("HTTP/1.1 ") + c.status +
                                  "\r\nContent-Length: 5\r\nContent-Encoding: gzip\r\n\r\n"},
                                 {httpAnswer(200, "next")}});
        auto r = PWHTTP::request(c.method, server.url(), nullptr, nullptr);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->body().empty());
        auto next = PWHTTP::get(server.url());
        ASSERT_TRUE(next);
        EXPECT_EQ(bodyOf(next), "next");
        EXPECT_EQ(server.connections(), 1);
        PWHTTP::closeIdle();
    }
}

// RFC 9110 15.2: a 1xx answer is interim, and the final answer to the same
// request follows it. Taken for the answer, it would leave the final one on
// the kept connection, where the next request would read it as its own, and
// every later request one answer late.
TEST_F(ExchangeTest, InterimAnswersComeBeforeTheFinalOne) {
    const struct {
        const char *name;
        std::string interim;  // sent before each final answer
    } kCases[] = {
        {"100", "HTTP/1.1 100 Continue\r\n\r\n"},
        {"103 with fields",
         "HTTP/1.1 103 Early Hints\r\nLink: </art.css>; rel=preload\r\n"
         "Content-Length: 7\r\nConnection: close\r\n\r\n"},
        {"several in a row",
         "HTTP/1.1 100 Continue\r\nX-A: 1\r\n\r\n"
         "HTTP/1.1 102 Processing\r\n\r\n"
         "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"
         "HTTP/1.1 103 Early Hints\r\nLink: </b.css>\r\n\r\n"
         "HTTP/1.1 199 Whatever\r\n\r\n"},
    };
    const std::vector<std::string> kNames = {"art-a.jpg", "art-b.jpg", "art-c.jpg"};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<HttpScriptStep> steps;
        for (const auto &name : kNames)
            steps.push_back({c.interim + httpAnswer(200, "bytes of " + name, "X-Final: 1\r\n")});
        HttpScriptServer server(steps);
        for (const auto &name : kNames) {
            SCOPED_TRACE(name);
            std::string error;
            auto r = PWHTTP::get(server.url("/" + name), &error);
            ASSERT_TRUE(r) << error;
            EXPECT_EQ(r->status(), 200);
            EXPECT_EQ(bodyOf(r), "bytes of " + name);
            // The final answer's fields only.
            EXPECT_EQ(r->header("x-final"), "1");
            EXPECT_FALSE(r->header("link").has_value());
            EXPECT_FALSE(r->header("x-a").has_value());
        }
        EXPECT_EQ(server.connections(), 1);
        PWHTTP::closeIdle();
    }
}

// A server may not keep the client in interim answers for ever, nor switch
// protocols unasked; either ends the exchange and the connection.
TEST_F(ExchangeTest, InterimAnswersThatDoNotEnd) {
    std::string filler = "X-Filler: " + std::string(88, 'v') + "\r\n";  // 99 bytes a line
    std::string large = "HTTP/1.1 103 Early Hints\r\n";
    for (int i = 0; i < 3000; i++) large += filler;  // about 300 KB a head
    large += "\r\n";
    std::string many;
    for (int i = 0; i < 6; i++) many += "HTTP/1.1 103 Early Hints\r\n\r\n";
    const struct {
        const char *name;
        std::string answer;
        std::string error;
    } kCases[] = {
        {"switching protocols",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: upgrade\r\n\r\n" +
             httpAnswer(200, "never"),
         "the answer from 127.0.0.1 switches protocols unasked"},
        {"six interim answers", many + httpAnswer(200, "never"),
         "too many interim answers from 127.0.0.1"},
        // Each head is within the cap; together they are over it.
        {"interim heads over 1 MiB in all", large + large + large + large + httpAnswer(200, "x"),
         "the answer's headers do not end"},
        {"ends after an interim answer", "HTTP/1.1 100 Continue\r\n\r\n",
         "no answer from 127.0.0.1"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, After::close}, {httpAnswer(200, "next")}});
        std::string error;
        EXPECT_FALSE(PWHTTP::get(server.url(), &error));
        EXPECT_EQ(error, c.error);
        // Not retried (the request may have been acted on), and not kept.
        EXPECT_EQ(server.connections(), 1);
        auto next = PWHTTP::get(server.url(), &error);
        ASSERT_TRUE(next) << error;
        EXPECT_EQ(bodyOf(next), "next");
        EXPECT_EQ(server.connections(), 2);
        PWHTTP::closeIdle();
    }
}

TEST_F(ExchangeTest, WhichConnectionsAreKept) {
    const struct {
        const char *name;
        std::string answer;
        After after;
        bool kept;
    } kCases[] = {
        {"HTTP/1.1 with a length", httpAnswer(200, "first"), After::keep, true},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nfirst\r\n0\r\n\r\n",
         After::keep, true},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nConnection: keep-alive\r\n\r\nfirst",
         After::keep, false},
        {"Connection: close", httpAnswer(200, "first", "Connection: CLOSE\r\n"), After::keep,
         false},
        {"until the connection ends", "HTTP/1.1 200 OK\r\n\r\nfirst", After::close, false},
        {"bytes beyond the body", httpAnswer(200, "first") + "junk", After::keep, false},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, c.after}, {httpAnswer(200, "second")}});
        auto first = PWHTTP::get(server.url());
        ASSERT_TRUE(first);
        EXPECT_EQ(bodyOf(first), "first");
        auto second = PWHTTP::get(server.url());
        ASSERT_TRUE(second);
        EXPECT_EQ(bodyOf(second), "second");
        EXPECT_EQ(server.connections(), c.kept ? 1 : 2);
        PWHTTP::closeIdle();
    }
}

// RFC 9112 6.3: Transfer-Encoding is a list of codings, and the body is
// chunked only when "chunked" is the last; otherwise it ends with the
// connection. Where the field stands, Content-Length does not count, and an
// answer carrying both leaves its connection unfit to keep.
TEST_F(ExchangeTest, TransferEncodingDecidesTheFraming) {
    const std::string chunked = "\r\n\r\n5\r\nfirst\r\n0\r\n\r\n";
    const struct {
        const char *name;
        std::string answer;
        After after;
        std::string body;
        bool kept;
    } kCases[] = {
        {"chunked last of two", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip , CHUNKED" + chunked,
         After::keep, "first", true},
        {"empty list elements", "HTTP/1.1 200 OK\r\nTransfer-Encoding: ,chunked,," + chunked,
         After::keep, "first", true},
        {"a coding that only contains the word",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: notchunked\r\n\r\n5\r\nfirst", After::close,
         "5\r\nfirst", false},
        {"chunked not last", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\nfirst",
         After::close, "first", false},
        {"Content-Length beside a coding that is not chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity\r\nContent-Length: 2\r\n\r\nfirst",
         After::close, "first", false},
        {"Content-Length beside chunked",
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked" + chunked,
         After::keep, "first", false},
        {"both on an answer without a body",
         "HTTP/1.1 304 Not Modified\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
         After::keep, "", true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, c.after}, {httpAnswer(200, "second")}});
        std::string error;
        auto first = PWHTTP::get(server.url(), &error);
        ASSERT_TRUE(first) << error;
        EXPECT_EQ(bodyOf(first), c.body);
        auto second = PWHTTP::get(server.url(), &error);
        ASSERT_TRUE(second) << error;
        EXPECT_EQ(bodyOf(second), "second");
        EXPECT_EQ(server.connections(), c.kept ? 1 : 2);
        PWHTTP::closeIdle();
    }
}

TEST_F(ExchangeTest, StaleKeptConnectionIsReplacedOnce) {
    // The server closes the connection after the first answer, which the
    // client has parked; the second request finds it dead and goes out once
    // more on a new connection without the caller noticing.
    HttpScriptServer server({{httpAnswer(200, "one"), After::close}, {httpAnswer(200, "two")}});
    ASSERT_TRUE(PWHTTP::get(server.url()));
    std::string error;
    auto r = PWHTTP::get(server.url(), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(bodyOf(r), "two");
    EXPECT_EQ(server.connections(), 2);
}

TEST_F(ExchangeTest, FailureAfterTheStatusLineIsNotRetried) {
    HttpScriptServer server({{httpAnswer(200, "one")},
                             {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", After::close},
                             {httpAnswer(200, "never")}});
    ASSERT_TRUE(PWHTTP::get(server.url()));
    std::string error;
    EXPECT_FALSE(PWHTTP::get(server.url(), &error));
    EXPECT_EQ(error, "the answer from 127.0.0.1 broke off: the connection ended inside the body");
    EXPECT_EQ(server.connections(), 1);
}

// A feed on an IPv6 address: the URL writes it in brackets, the Host field
// keeps them, the lookup does without. Its connection is kept and used again
// under the same key, also by a relative redirect, and an absolute redirect
// from elsewhere reaches it.
TEST_F(ExchangeTest, FeedOnAnIPv6Address) {
    HttpScriptServer six({{httpAnswer(200, "planet")},
                          {httpAnswer(302, "", "Location: /photos/a.jpg\r\n")},
                          {httpAnswer(200, "a.jpg")},
                          {httpAnswer(200, "b.jpg")}},
                         AF_INET6);
    if (six.port() == 0) GTEST_SKIP() << "this machine has no ::1";
    const std::string base = "http://[::1]:" + std::to_string(six.port());
    HttpScriptServer four({{httpAnswer(301, "", "Location: " + base + "/photos/b.jpg\r\n")}});

    std::string error;
    auto feed = PWHTTP::get(base + "/planet.json", &error);
    ASSERT_TRUE(feed) << error;
    EXPECT_EQ(bodyOf(feed), "planet");
    auto a = PWHTTP::get(base + "/a", &error);
    ASSERT_TRUE(a) << error;
    EXPECT_EQ(bodyOf(a), "a.jpg");
    EXPECT_EQ(a->url(), base + "/photos/a.jpg");
    auto b = PWHTTP::get(four.url("/b"), &error);
    ASSERT_TRUE(b) << error;
    EXPECT_EQ(bodyOf(b), "b.jpg");
    EXPECT_EQ(b->url(), base + "/photos/b.jpg");

    EXPECT_EQ(six.connections(), 1);
    auto requests = six.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const auto &request : requests)
        EXPECT_NE(request.find("\r\nHost: [::1]:" + std::to_string(six.port()) + "\r\n"),
                  std::string::npos)
            << request;
}

TEST_F(ExchangeTest, RefusedConnection) {
    int port;
    {
        HttpScriptServer gone({});
        port = gone.port();
    }
    std::string error;
    EXPECT_FALSE(PWHTTP::get("http://127.0.0.1:" + std::to_string(port) + "/", &error));
    EXPECT_EQ(error.rfind("cannot connect to 127.0.0.1: ", 0), 0u) << error;
}

TEST_F(ExchangeTest, UrlThatIsNotHttp) {
    for (const char *url : {"ftp://127.0.0.1/", "127.0.0.1/index.html", "http://:80/",
                            "http://127.0.0.1:/", "https://127.0.0.1:x/"}) {
        SCOPED_TRACE(url);
        std::string error;
        EXPECT_FALSE(PWHTTP::get(url, &error));
        EXPECT_EQ(error, std::string("not an http or https URL: ") + url);
    }
}

// What goes out is checked before anything is sent: a control byte or a
// space in the URL, or a line break in the method or a header field, would
// let a feed's URL add lines of its own to the request.
TEST_F(ExchangeTest, UnsafeRequestsAreRefusedBeforeSending) {
    HttpScriptServer server({{httpAnswer(200, "never")}});
    const std::string base = server.url("");
    const struct {
        const char *name;
        std::string method;
        std::string url;
        PWHeaderFields headers;
        std::string error;
    } kCases[] = {
        {"header line in the target",
         "GET",
         base + "/a\r\nX-Injected: 1",
         {},
         "not an http or https URL: " + base + "/a\\r\\nX-Injected: 1"},
        {"space in the target",
         "GET",
         base + "/a HTTP/1.1",
         {},
         "not an http or https URL: " + base + "/a HTTP/1.1"},
        {"other control bytes",
         "GET",
         base + "/a\tb\x01"
                "c\x7f",
         {},
         "not an http or https URL: " + base + "/a\\tb\\x01c\\x7f"},
        {"NUL in the target",
         "GET",
         base + std::string("/a\0b", 4),
         {},
         "not an http or https URL: " + base + "/a\\x00b"},
        {"line break in the host",
         "GET",
         "http://127.0.0.1\r\nX: 1/",
         {},
         "not an http or https URL: http://127.0.0.1\\r\\nX: 1/"},
        {"line break in the method",
         "GET / HTTP/1.1\r\nX: 1\r\n\r\nGET",
         base + "/",
         {},
         "not an HTTP method: GET / HTTP/1.1\\r\\nX: 1\\r\\n\\r\\nGET"},
        {"space in the method", "GET /", base + "/", {}, "not an HTTP method: GET /"},
        {"empty method", "", base + "/", {}, "not an HTTP method: "},
        {"line break in a field name",
         "GET",
         base + "/",
         {{"X-A\r\nX-B", "1"}},
         "not a valid header field: X-A\\r\\nX-B"},
        {"empty field name", "GET", base + "/", {{"", "1"}}, "not a valid header field: "},
        {"line break in a field value",
         "GET",
         base + "/",
         {{"X-A", "1\r\nX-B: 2"}},
         "not a valid header field: X-A"},
        {"NUL in a field value",
         "GET",
         base + "/",
         {{"X-A", std::string("1\0", 2)}},
         "not a valid header field: X-A"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(PWHTTP::request(c.method, c.url, &c.headers, nullptr, &error));
        EXPECT_EQ(error, c.error);
        error.clear();
        EXPECT_FALSE(PWHTTP::stream(c.method, c.url, &c.headers, nullptr, 1000, &error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(server.connections(), 0);
    EXPECT_TRUE(server.requests().empty());
    // What stays allowed: tabs and other bytes in a value, UTF-8 in the target.
    PWHeaderFields fine = {{"X-A", "a\tb \xc3\xa9"}};
    std::string error;
    ASSERT_TRUE(PWHTTP::request("GET", base + "/caf\xc3\xa9", &fine, nullptr, &error)) << error;
    EXPECT_EQ(server.requests().at(0).substr(0, 25), "GET /caf\xc3\xa9 HTTP/1.1\r\nHost");
}

// A body handed to a sink: as it arrives, in pieces, never held whole; a
// redirect's body is not handed over, a gzip body is handed over decoded.
TEST_F(ExchangeTest, BodyPassedToASink) {
    std::string big(200000, 'x');
    for (size_t i = 0; i < big.size(); i++) big[i] = char('a' + i % 26);
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < big.size(); at += 30000) {
        std::string piece = big.substr(at, 30000);
        char size[16];
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunked += size + piece + "\r\n";
    }
    chunked += "0\r\n\r\n";
    HttpScriptServer server({{httpAnswer(302, "redirect body", "Location: /there\r\n")},
                             {chunked},
                             {httpAnswer(200, big)}});
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i == 0 ? "redirect, then chunked" : "counted");
        std::string got;
        size_t pieces = 0, largest = 0;
        auto sink = [&](const uint8_t *bytes, size_t n) {
            got.append(reinterpret_cast<const char *>(bytes), n);
            pieces++;
            largest = std::max(largest, n);
            return true;
        };
        std::string error;
        auto r = PWHTTP::request("GET", server.url(i == 0 ? "/here" : "/big"), nullptr, nullptr,
                                 sink, &error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->status(), 200);
        EXPECT_TRUE(r->body().empty());
        EXPECT_EQ(got, big);
        EXPECT_GT(pieces, 1u);
        EXPECT_LE(largest, 16384u);
    }
    EXPECT_EQ(server.connections(), 1);  // every body was read to its end
}

// A sink that takes its time (a pipe to a pager, a slow disk) holds the
// server back by the connection's flow control; its time is not the
// server's, and the body is not judged too slow for it. Here the first piece
// takes the sink four windows of the pace.
TEST_F(ExchangeTest, ASlowSinkIsNotASlowServer) {
    PaceClockForTest clock;
    HttpScriptServer server({{httpAnswer(200, std::string(100000, 's'))}});
    size_t got = 0;
    int pieces = 0;
    std::string error;
    EXPECT_TRUE(PWHTTP::request(
        "GET", server.url(), nullptr, nullptr,
        [&](const uint8_t *, size_t n) {
            if (pieces++ == 0) PaceClockForTest::move(4 * nkhttp::kBodyPace.windowSeconds);
            got += n;
            return true;
        },
        &error))
        << error;
    EXPECT_EQ(got, 100000u);
    EXPECT_GT(pieces, 1);
}

TEST_F(ExchangeTest, SinkThatStopsEndsTheExchange) {
    HttpScriptServer server(
        {{httpAnswer(200, std::string(100000, 'x'))}, {httpAnswer(200, "next")}});
    size_t calls = 0;
    std::string error;
    EXPECT_FALSE(PWHTTP::request(
        "GET", server.url(), nullptr, nullptr, [&](const uint8_t *, size_t) { return ++calls < 2; },
        &error));
    EXPECT_EQ(calls, 2u);
    EXPECT_EQ(error, "the answer from 127.0.0.1 broke off: the caller stopped reading the body");
    ASSERT_TRUE(PWHTTP::get(server.url()));
    EXPECT_EQ(server.connections(), 2);  // the stopped one was not kept
}

TEST_F(ExchangeTest, BodyLimitIs64MiB) {
    static const size_t kLimit = size_t(64) << 20;
    std::string body(kLimit, 'b');
    {
        HttpScriptServer server({{httpAnswer(200, body)}});
        std::string error;
        auto r = PWHTTP::get(server.url(), &error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->body().size(), kLimit);
    }
}

// The pace cuts the waits of a body's reads short; the connection must not
// keep such a wait when it is parked, or the next exchange on it would take
// an answer that comes a little later for none.
TEST_F(ExchangeTest, AKeptConnectionHasTheUsualTimeOutAgain) {
    const nkhttp::pace_limits fastPace{0.05, 1};  // cuts every wait to about 60 ms
    PaceForTest pace(&fastPace);
    PaceClockForTest clock;  // which is never missed, however busy the machine
    HttpScriptServer server({{httpAnswer(200, "first")}, {httpAnswer(200, "late"), After::late}});
    ASSERT_TRUE(PWHTTP::get(server.url()));
    std::string error;
    auto late = PWHTTP::get(server.url(), &error);
    ASSERT_TRUE(late) << error;
    EXPECT_EQ(bodyOf(late), "late");
    EXPECT_EQ(server.connections(), 1);
}

// A body refused for what it is, not for a broken connection, says so. One
// given up before its end leaves its connection closed, never kept, whatever
// the framing; one read to its end (gzip that does not decode) leaves a
// sound connection. The bodies come at full speed and are judged at the
// pace every exchange keeps: a pause of the test program (a busy machine)
// must not pass for a slow server.
TEST_F(ExchangeTest, BodiesOverTheLimitSayWhy) {
    static const std::string kOver((size_t(64) << 20) + 1, 'b');
    static const std::string kTooLarge = "the answer from 127.0.0.1 is larger than 64 MiB";
    std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t at = 0; at < kOver.size(); at += size_t(1) << 20) {
        size_t n = std::min(kOver.size() - at, size_t(1) << 20);
        char size[32];
        snprintf(size, sizeof size, "%zx\r\n", n);
        chunked += size + kOver.substr(at, n) + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const struct {
        const char *name;
        std::string answer;
        After after;
        std::string error;
        bool kept;
    } kCases[] = {
        {"counted", httpAnswer(200, kOver), After::hold, kTooLarge, false},
        {"chunked", chunked, After::hold, kTooLarge, false},
        {"until the connection ends", "HTTP/1.1 200 OK\r\n\r\n" + kOver, After::close, kTooLarge,
         false},
        {"gzip that does not decode", httpAnswer(200, "not gzip", "Content-Encoding: gzip\r\n"),
         After::keep, "the answer's gzip does not decode", true},
        {"gzip that decodes past the limit",
         httpAnswer(200, zerosGzip(kOver.size()), "Content-Encoding: gzip\r\n"), After::keep,
         "the answer's gzip decodes to more than 64 MiB", true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, c.after}, {httpAnswer(200, "next")}});
        std::string error;
        EXPECT_FALSE(PWHTTP::get(server.url(), &error));
        EXPECT_EQ(error, c.error);
        ASSERT_TRUE(PWHTTP::get(server.url(), &error)) << error;
        EXPECT_EQ(server.connections(), c.kept ? 1 : 2);
        PWHTTP::closeIdle();
    }
}

// A body that does not keep the pace is given up, its connection closed. The
// pace is cut to 1 KiB/s over half a second here, so that a trickle is found
// out quickly; the server sends at most 100 bytes a second, or nothing, so a
// busy machine can only make these bodies slower, never fast enough.
TEST_F(ExchangeTest, SlowBodiesSayWhy) {
    const nkhttp::pace_limits fastPace{0.5, 512};
    PaceForTest pace(&fastPace);
    static const std::string kSlow = "the answer from 127.0.0.1 came too slowly";
    const std::string trickle(1000, 't');  // sent at 100 bytes/s
    const struct {
        const char *name;
        std::string answer;
        After after;
    } kCases[] = {
        {"trickled", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + trickle, After::trickle},
        {"trickled chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + trickle + "\r\n0\r\n\r\n",
         After::trickle},
        {"trickled until the connection ends", "HTTP/1.1 200 OK\r\n\r\n" + trickle, After::trickle},
        // Without the pace this waits for the 30-second read time-out.
        {"stalled", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome", After::hold},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, c.after}, {httpAnswer(200, "next")}});
        std::string error;
        EXPECT_FALSE(PWHTTP::get(server.url(), &error));
        EXPECT_EQ(error, kSlow);
        ASSERT_TRUE(PWHTTP::get(server.url(), &error)) << error;
        EXPECT_EQ(server.connections(), 2);
        PWHTTP::closeIdle();
    }
}

}  // namespace
