// The user agent and the once-per-process trust set-up.

#include "NKHTTPIdentity.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "ostrel-kit/NKHTTP.h"
#include "HttpScriptServer.h"
#include "ServerProcess.h"
#include "nk_anchors_internal.h"

namespace {

TEST(UserAgent, MadeFromNameAndVersion) {
    static const struct {
        const char *name;
        const char *version;
        const char *want;
    } kCases[] = {
        {"Perlwing Photos", "1.2", "PerlwingPhotos/1.2 (Macintosh; Intel Mac OS X 10.4)"},
        {"  A  b c ", "1 beta 2", "Abc/1 beta 2 (Macintosh; Intel Mac OS X 10.4)"},
        {"", "", "OstrelKit/0 (Macintosh; Intel Mac OS X 10.4)"},
        {"Tool", "", "Tool/0 (Macintosh; Intel Mac OS X 10.4)"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nkhttp::make_user_agent(c.name, c.version), c.want);
    }
}

TEST(UserAgent, NamesWhatTheProgramHandsInAndIsMadeOnce) {
    PWHTTP::setProduct("Perlwing Photos", "2.5");
    std::string want = "PerlwingPhotos/2.5 (Macintosh; Intel Mac OS X 10.4)";
    const std::string &ua = PWHTTP::userAgent();
    EXPECT_EQ(ua, want);
    PWHTTP::setProduct("Other", "9");  // too late: the agent is made
    EXPECT_EQ(&PWHTTP::userAgent(), &ua);
    EXPECT_EQ(PWHTTP::userAgent(), want);
}

TEST(UserAgent, WithoutAProgramNameItIsTheKit) {
    EXPECT_EQ(PWHTTP::userAgent(), "OstrelKit/0 (Macintosh; Intel Mac OS X 10.4)");
}

TEST(SetUpWithAnchors, FailureThenSuccessThenNoMoreReading) {
    std::string error;
    EXPECT_FALSE(PWHTTP::setUpWithAnchors("/nonexistent/anchors.pem", &error));
    EXPECT_EQ(error.rfind("cannot open /nonexistent/anchors.pem: ", 0), 0u) << error;
    EXPECT_FALSE(PWHTTP::setUpWithAnchors("/nonexistent/anchors.pem"));  // null error is fine

    // Callers at the same time: one loads, every one of them succeeds.
    std::vector<std::thread> threads;
    std::atomic<int> ok{0};
    for (int i = 0; i < 4; i++)
        threads.emplace_back([&] { ok += PWHTTP::setUpWithAnchors(testCertFile("ca")); });
    for (auto &t : threads) t.join();
    EXPECT_EQ(ok.load(), 4);

    // Once loaded, no file is read again, whatever the path.
    error = "untouched";
    EXPECT_TRUE(PWHTTP::setUpWithAnchors("/nonexistent/anchors.pem", &error));
    EXPECT_EQ(error, "untouched");
}

}  // namespace

namespace {

// The anchor file is read by the first https exchange, not by the set-up, so
// a program that fetches over http (or starts from its cache) never waits
// for it.
TEST(SetUpWithAnchors, TheFirstHttpsExchangeReadsTheFile) {
    std::string error;
    ASSERT_TRUE(PWHTTP::setUpWithAnchors(testCertFile("ca"), &error)) << error;
    EXPECT_TRUE(nk_anchors_deferred());
    HttpScriptServer plain({{httpAnswer(200, "plain")}});
    ASSERT_TRUE(PWHTTP::get(plain.url(), &error)) << error;
    EXPECT_TRUE(nk_anchors_deferred());

    OpensslServer server("good");
    ASSERT_TRUE(server.ok()) << server.error();
    auto r = PWHTTP::get("https://localhost:" + std::to_string(server.port()) + "/", &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->status(), 200);
    EXPECT_FALSE(nk_anchors_deferred());
}

TEST(SetUpWithAnchors, AFileWithoutCertificatesFailsEachHttpsExchange) {
    TempDir dir;
    dir.write("none.pem", "no certificates here\n");
    const std::string path = dir.path() + "/none.pem";
    std::string error;
    ASSERT_TRUE(PWHTTP::setUpWithAnchors(path, &error)) << error;
    OpensslServer server("good");
    ASSERT_TRUE(server.ok()) << server.error();
    for (int i = 0; i < 2; i++) {
        EXPECT_FALSE(
            PWHTTP::get("https://localhost:" + std::to_string(server.port()) + "/", &error));
        EXPECT_EQ(error, "no certificates read from " + path);
    }
    HttpScriptServer plain({{httpAnswer(200, "plain")}});
    EXPECT_TRUE(PWHTTP::get(plain.url(), &error)) << error;
}

}  // namespace
