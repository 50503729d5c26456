// The client against nginx on loopback, over http and https: gzip and
// chunked answers, keep-alive, redirects and a missing file.

#include "ostrel-kit/NKHTTP.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

#include "ServerProcess.h"

namespace {

// One nginx process serves the whole suite, so its access log and connection count keep growing
// from test to test, over both schemes. A test that counts requests or connections therefore notes
// the figure first and checks the difference.
class NginxTest : public ::testing::TestWithParam<const char *> {
protected:
    static void SetUpTestSuite() {
        NginxServer::Config config;
        // json and plain text must be listed, as nginx compresses only text/html unless told
        // otherwise. A file compressed on the fly has no length known in advance, which is why the
        // answer comes chunked.
        config.http = "gzip on; gzip_types application/json text/plain; gzip_min_length 1;";
        // With absolute_redirect off, nginx sends the location as written, so the client itself
        // has to turn /dir/../feed.json into /feed.json.
        config.server =
            "location = /permanent { return 301 /feed.json; }\n"
            "location = /relative { absolute_redirect off; return 302 /dir/../feed.json; }\n"
            "location = /chain { return 302 /permanent; }\n";
        nginx_ = new NginxServer(config);
        ASSERT_TRUE(nginx_->ok()) << nginx_->error();
        feed_ = "{\"articles\": [\n";
        for (int i = 0; i < 4000; i++)
            feed_ += "  {\"id\": " + std::to_string(i) + ", \"title\": \"Kingfisher\"},\n";
        feed_ += "]}\n";
        nginx_->writeFile("feed.json", feed_);
        nginx_->writeFile("small.txt", "small\n");
        std::string error;
        ASSERT_TRUE(PWHTTP::setUpWithAnchors(testCertFile("ca"), &error)) << error;
    }
    static void TearDownTestSuite() {
        PWHTTP::closeIdle();
        delete nginx_;
        nginx_ = nullptr;
    }
    void SetUp() override {
        // An assertion that fails in SetUpTestSuite only leaves that function. Checking again here
        // fails the test before it can use a server that did not start.
        ASSERT_TRUE(nginx_ && nginx_->ok());
        // Connections parked by an earlier test would otherwise be reused and upset the connection
        // count.
        PWHTTP::closeIdle();
    }

    std::string url(const std::string &path) const {
        bool tls = std::string(GetParam()) == "https";
        int port = tls ? nginx_->httpsPort() : nginx_->httpPort();
        return std::string(GetParam()) + "://127.0.0.1:" + std::to_string(port) + path;
    }
    // nginx logs a request just after answering it: wait for the line, for
    // as long as a busy machine may keep nginx from writing it.
    static std::vector<std::string> logWithAtLeast(size_t lines) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            auto log = nginx_->accessLog();
            // On timeout the short log is returned, so the caller's comparison fails instead of
            // hanging. The log may also be longer than asked for, which exposes a request too
            // many.
            if (log.size() >= lines || std::chrono::steady_clock::now() > deadline) return log;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static NginxServer *nginx_;
    static std::string feed_;
};

NginxServer *NginxTest::nginx_ = nullptr;
std::string NginxTest::feed_;

std::string bodyOf(const std::shared_ptr<PWResponse> &r) {
    return std::string(r->body().begin(), r->body().end());
}

TEST_P(NginxTest, GzipAndChunkedAnswer) {
    std::string error;
    auto r = PWHTTP::get(url("/feed.json"), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->status(), 200);
    // The header fields stay as they were received although the body is handed over decoded.
    EXPECT_EQ(r->header("Content-Encoding"), "gzip");
    EXPECT_EQ(r->header("Transfer-Encoding"), "chunked");
    EXPECT_EQ(bodyOf(r), feed_);
}

TEST_P(NginxTest, KeptAliveConnectionIsReused) {
    size_t before = nginx_->accessLog().size();
    int seen = nginx_->connectionsSeen();
    for (int i = 0; i < 5; i++) {
        std::string error;
        // Even rounds fetch the large chunked feed, odd ones the small file. The connection can
        // serve the next request only if each body was read exactly to its end.
        auto r = PWHTTP::get(url(i % 2 ? "/small.txt" : "/feed.json"), &error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->status(), 200);
    }
    auto log = logWithAtLeast(before + 5);
    EXPECT_EQ(log.size(), before + 5);
    EXPECT_EQ(nginx_->connectionsSeen(), seen + 1);
}

TEST_P(NginxTest, Redirects) {
    // The count includes the first request: /chain leads to /permanent and then to /feed.json,
    // which makes 3.
    const struct {
        const char *path;
        int requests;
    } kCases[] = {{"/permanent", 2}, {"/relative", 2}, {"/chain", 3}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.path);
        std::string error;
        size_t before = nginx_->accessLog().size();
        auto r = PWHTTP::get(url(c.path), &error);
        ASSERT_TRUE(r) << error;
        EXPECT_EQ(r->status(), 200);
        EXPECT_EQ(r->url(), url("/feed.json"));
        EXPECT_EQ(bodyOf(r), feed_);
        EXPECT_EQ(logWithAtLeast(before + c.requests).size(), before + c.requests);
    }
}

TEST_P(NginxTest, MissingFile) {
    std::string error;
    // An error status is still an answer: get() succeeds and hands over the status and nginx's own
    // error page.
    auto r = PWHTTP::get(url("/missing.jpg"), &error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->status(), 404);
    EXPECT_NE(bodyOf(r).find("404 Not Found"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Schemes, NginxTest, ::testing::Values("http", "https"));

}  // namespace
