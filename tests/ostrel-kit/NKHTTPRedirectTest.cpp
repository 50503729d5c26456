// Following redirects: resolving the location (RFC 3986 section 5.4), the
// redirect loop against a loopback peer, and the method after a 303.

#include "NKHTTPRedirect.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "HttpScriptServer.h"
#include "ostrel-kit/NKHTTP.h"

namespace {

TEST(ResolveReference, Rfc3986Examples) {
    // The last segment, d;p, is dropped before a relative path is joined, which leaves /b/c/. So
    // ../../g climbs to /g, and the surplus step of ../../../g is ignored at the root. A reference
    // of only ?y replaces the query, while #s keeps it.
    static const char *const kBase = "http://a/b/c/d;p?q";
    static const struct {
        const char *ref;
        const char *want;  // nullptr: cannot be resolved
    } kCases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"https://other.example:8443/x", "https://other.example:8443/x"},
        {"with space", nullptr},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.ref);
        auto got = nkhttp::resolve_reference(kBase, c.ref);
        if (c.want == nullptr)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got, c.want);
    }
    // The reference alone would be fine here; it is the base that makes the resolution fail.
    EXPECT_FALSE(nkhttp::resolve_reference("not a url at all", "/g").has_value());
}

// An IPv6 host comes out as short as it can be written (RFC 5952), whichever
// side it came from, so that the next request's Host field and pool key are
// those of the same address written short.
TEST(ResolveReference, IPv6HostsStayShort) {
    // The three rows cover a host kept from the base, one taken from the reference, and one that
    // replaces an IPv4 host. In the second, DB8 becomes lower case and the zero groups fold into
    // the double colon.
    static const struct {
        const char *base;
        const char *ref;
        const char *want;
    } kCases[] = {
        {"http://[::1]:8080/a/b", "c", "http://[::1]:8080/a/c"},
        {"http://[::1]/a", "//[2001:DB8:0:0::7]:81/x", "http://[2001:db8::7]:81/x"},
        {"http://127.0.0.1/a", "http://[0:0::1]/x?y", "http://[::1]/x?y"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.ref);
        EXPECT_EQ(nkhttp::resolve_reference(c.base, c.ref), c.want);
    }
}

class RedirectTest : public ::testing::Test {
protected:
    // The pool outlives a single test, so connections to this test's servers are dropped before
    // the next test runs.
    void TearDown() override { PWHTTP::closeIdle(); }
};

std::string redirect(int status, const std::string &location) {
    // The field brings its own line end, since it is passed as a block of finished header lines.
    return httpAnswer(status, "", "Location: " + location + "\r\n");
}

std::string requestLine(const std::string &request) {
    // If there is no line end, find() gives npos and the whole text is returned.
    return request.substr(0, request.find("\r\n"));
}

TEST_F(RedirectTest, FourAreFollowedTheFifthIsNot) {
    // Four redirects make five requests, the last of which gets the 200. The four statuses differ
    // to show that they share one limit.
    HttpScriptServer four({{redirect(301, "/2")},
                           {redirect(302, "/3")},
                           {redirect(307, "/4")},
                           {redirect(308, "/5")},
                           {httpAnswer(200, "there")}});
    std::string error;
    auto r = PWHTTP::get(four.url("/1"), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->status(), 200);
    EXPECT_EQ(r->url(), four.url("/5"));
    EXPECT_EQ(four.requests().size(), 5u);
    EXPECT_EQ(four.connections(), 1);  // all on one kept-alive connection

    // The fifth redirect is received but not followed: the call fails and the sixth step is never
    // asked for.
    HttpScriptServer five({{redirect(301, "/2")},
                           {redirect(301, "/3")},
                           {redirect(301, "/4")},
                           {redirect(301, "/5")},
                           {redirect(301, "/6")},
                           {httpAnswer(200, "never")}});
    EXPECT_FALSE(PWHTTP::get(five.url("/1"), &error));
    EXPECT_EQ(error, "too many redirects");
    EXPECT_EQ(five.requests().size(), 5u);
}

TEST_F(RedirectTest, RelativeLocationIsResolvedAgainstTheCurrentUrl) {
    HttpScriptServer server({{redirect(302, "../other/page?x=1")}, {httpAnswer(200, "ok")}});
    // The directory of the current URL is /dir/sub/, one step up is /dir/, and the result is
    // /dir/other/page?x=1.
    auto r = PWHTTP::get(server.url("/dir/sub/start"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->url(), server.url("/dir/other/page?x=1"));
    // The second request must carry the resolved path, not the text of the Location field. at()
    // throws if no second request came, where an index would read past the end.
    EXPECT_EQ(requestLine(server.requests().at(1)), "GET /dir/other/page?x=1 HTTP/1.1");
}

TEST_F(RedirectTest, RedirectToAnotherServer) {
    // The target has to exist first, because its URL goes into the answer of the origin.
    HttpScriptServer target({{httpAnswer(200, "moved here")}});
    HttpScriptServer origin({{redirect(301, target.url("/new"))}});
    auto r = PWHTTP::get(origin.url("/old"));
    ASSERT_TRUE(r);
    EXPECT_EQ(std::string(r->body().begin(), r->body().end()), "moved here");
    EXPECT_EQ(r->url(), target.url("/new"));
}

// A redirect to another origin (scheme, host or port) does not carry the
// caller's credentials along; other fields go on, and a redirect within the
// origin keeps them all.
TEST_F(RedirectTest, CredentialsStayWithTheirOrigin) {
    // The mixed spelling checks that credential fields are recognised whatever their case.
    const PWHeaderFields extra = {{"Authorization", "Bearer secret"},
                                  {"cookie", "session=1"},
                                  {"PROXY-AUTHORIZATION", "Basic eDp5"},
                                  {"X-Token", "t"}};
    // These are spelled exactly as in the fields above, because find() respects case and the
    // fields are sent as the caller wrote them.
    const char *const kCredentials[] = {"Authorization:", "cookie:", "PROXY-AUTHORIZATION:"};

    HttpScriptServer other({{httpAnswer(200, "there")}});
    // The path is /start, then /same on this server, then /other on the second one, so a single
    // call covers both a redirect within the origin and one that leaves it.
    HttpScriptServer origin({{redirect(302, "/same")}, {redirect(301, other.url("/other"))}});
    std::string error;
    ASSERT_TRUE(PWHTTP::request("GET", origin.url("/start"), &extra, nullptr, &error)) << error;

    auto sent = origin.requests();
    ASSERT_EQ(sent.size(), 2u);
    // Besides checking the redirect within the origin, this proves that the names can be found in
    // a request at all. Without it, the search for their absence below could pass for the wrong
    // reason.
    for (const auto &request : sent)
        for (const char *name : kCredentials) EXPECT_NE(request.find(name), std::string::npos);
    ASSERT_EQ(other.requests().size(), 1u);
    std::string moved = other.requests()[0];
    for (const char *name : kCredentials) EXPECT_EQ(moved.find(name), std::string::npos) << name;
    // The line ends on both sides make sure that the whole field is matched, not part of another
    // one.
    EXPECT_NE(moved.find("\r\nX-Token: t\r\n"), std::string::npos);
}

TEST_F(RedirectTest, AnswersThatAreNotFollowed) {
    const struct {
        const char *name;
        std::string answer;
        int status;
    } kCases[] = {
        {"302 without location", httpAnswer(302, "body"), 302},
        {"location that does not resolve", redirect(302, "has space"), 302},
        {"300 with a location", redirect(300, "/x"), 300},
        {"201 with a location", redirect(201, "/x"), 201},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        // The second step is there so that a redirect followed by mistake would get a proper
        // answer, and show up as status 200 and two requests.
        HttpScriptServer server({{c.answer}, {httpAnswer(200, "followed")}});
        auto r = PWHTTP::get(server.url("/a"));
        // A redirect that is not followed is no failure: the caller gets the redirect answer
        // itself.
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status(), c.status);
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

TEST_F(RedirectTest, MethodAndBodyAfterEachStatus) {
    // Only 303 turns the POST into a GET without a body. The others, 301 and 302 included, repeat
    // the method and send the body again.
    const struct {
        int status;
        const char *method;  // of the request that follows
        bool body;
    } kCases[] = {{301, "POST", true},
                  {302, "POST", true},
                  {303, "GET", false},
                  {307, "POST", true},
                  {308, "POST", true}};
    PWHeaderFields extra = {{"X-Token", "t"}};
    std::vector<uint8_t> body = {'d', 'a', 't', 'a'};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.status);
        HttpScriptServer server({{redirect(c.status, "/next")}, {httpAnswer(200, "")}});
        ASSERT_TRUE(PWHTTP::request("POST", server.url("/form"), &extra, &body));
        std::string next = server.requests().at(1);
        EXPECT_EQ(requestLine(next), std::string(c.method) + " /next HTTP/1.1");
        // The caller's own fields go along even when the body is dropped.
        EXPECT_NE(next.find("\r\nX-Token: t\r\n"), std::string::npos);
        EXPECT_EQ(next.find("Content-Length") != std::string::npos, c.body);
        // The size is tested first because size() - 4 would wrap around for a shorter text. A
        // request without a body ends in its blank line, so it cannot end in "data".
        EXPECT_EQ(next.size() > 4 && next.substr(next.size() - 4) == "data", c.body);
    }
}

}  // namespace
