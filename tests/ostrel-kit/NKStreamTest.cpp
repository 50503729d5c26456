// Streams: lines as they arrive, over exact bytes from a loopback peer and
// over TLS through nginx; time-outs and abort from another thread.

#include "ostrel-kit/NKStream.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dirent.h>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <sys/socket.h>
#include <vector>

#include "HttpScriptServer.h"
#include "NKHTTPPace.h"
#include "ostrel-kit/NKHTTP.h"
#include "ServerProcess.h"

namespace {

using After = HttpScriptStep::After;
using Lines = std::vector<std::optional<std::string>>;

// The read time-out of streams whose data is sent at once or at a steady
// trickle: never reached by a test that passes, however busy the machine.
constexpr int kReadTimeoutMs = 60000;

class StreamTest : public ::testing::Test {
protected:
    void TearDown() override { PWHTTP::closeIdle(); }
};

Lines readLines(PWStream &s, size_t n) {
    Lines lines;
    for (size_t i = 0; i < n; i++) lines.push_back(s.readLine());
    return lines;
}

TEST_F(StreamTest, LinesOfEachFraming) {
    const struct {
        const char *name;
        std::string answer;
        Lines want;
    } kCases[] = {
        {"chunks split lines",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\nli\r\ne\r\nne one\r\nline t\r\n7\r\nwo\nlast\r\n0\r\n\r\n",
         {"line one", "line two", "last", std::nullopt, std::nullopt}},
        {"counted, empty lines",
         httpAnswer(200, "a\n\nb\r\n\r\n"),
         {"a", "", "b", "", std::nullopt}},
        {"until close, no final line feed",
         "HTTP/1.1 200 OK\r\n\r\none\ntwo\r",
         {"one", "two", std::nullopt}},
        {"a line that is not UTF-8 ends the stream",
         httpAnswer(200, "caf\xe9\nnext\n"),
         {std::nullopt, "next", std::nullopt}},
        {"204 has no lines", "HTTP/1.1 204 No Content\r\n\r\nignored\n", {std::nullopt}},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, After::close}});
        std::string error;
        auto s = PWHTTP::openStream(server.url("/lines"), nullptr, kReadTimeoutMs, &error);
        ASSERT_TRUE(s) << error;
        EXPECT_EQ(readLines(*s, c.want.size()), c.want);
    }
}

// A stream is read as its lines come, however slowly: only its per-read
// time-out applies, never the pace an exchange's body must keep (cut here to
// 1 KiB/s over a fifth of a second, which this trickle of 20 bytes/s in
// 0.6 s misses).
TEST_F(StreamTest, SlowLinesAreNotCutOff) {
    static const nkhttp::pace_limits kFastPace{0.2, 205};
    struct PaceForTest {
        PaceForTest() { nkhttp::set_body_pace(&kFastPace); }
        ~PaceForTest() { nkhttp::set_body_pace(nullptr); }
    } pace;
    std::string twelveLines;
    for (int i = 0; i < 12; i++) twelveLines += "l" + std::to_string(i % 10) + "\n";
    HttpScriptServer server({{"HTTP/1.1 200 OK\r\n\r\n" + twelveLines, After::trickle}});
    std::string error;
    auto s = PWHTTP::openStream(server.url("/slow"), nullptr, kReadTimeoutMs, &error);
    ASSERT_TRUE(s) << error;
    for (int i = 0; i < 12; i++) EXPECT_EQ(s->readLine(), "l" + std::to_string(i % 10)) << i;
    EXPECT_EQ(s->readLine(), std::nullopt);
}

TEST_F(StreamTest, LongestLine) {
    std::string mib(1048576, 'a');
    HttpScriptServer server(
        {{"HTTP/1.1 200 OK\r\n\r\n" + mib + "\n" + mib + "a\nafter\n", After::close}});
    auto s = PWHTTP::openStream(server.url(), nullptr, kReadTimeoutMs);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->readLine(), mib);
    EXPECT_EQ(s->readLine(), std::nullopt);  // 1,048,577 bytes without a line feed
}

TEST_F(StreamTest, RequestAndOpening) {
    // A parked connection to the same server is not used, no gzip is asked
    // for, and a status other than 2xx or a redirect still opens the stream.
    HttpScriptServer server(
        {{httpAnswer(200, "x")}, {httpAnswer(302, "moved\n", "Location: /elsewhere\r\n")}});
    ASSERT_TRUE(PWHTTP::get(server.url()));
    PWHeaderFields extra = {{"X-Feed", "birds"}};
    std::string error;
    auto s = PWHTTP::openStream(server.url("/s"), &extra, kReadTimeoutMs, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->status(), 302);
    EXPECT_EQ(s->readLine(), "moved");
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.requests().at(1),
              "GET /s HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                  "\r\nUser-Agent: " + PWHTTP::userAgent() + "\r\nX-Feed: birds\r\n\r\n");
}

TEST_F(StreamTest, OpeningFailures) {
    HttpScriptServer server({{"HTTP/1.1 200 OK\r\nX: y\r\n", After::close}});
    std::string error;
    EXPECT_FALSE(PWHTTP::openStream(server.url(), nullptr, kReadTimeoutMs, &error));
    EXPECT_EQ(error, "the answer's headers do not end");
    EXPECT_FALSE(PWHTTP::openStream("gopher://127.0.0.1/", nullptr, kReadTimeoutMs, &error));
    EXPECT_EQ(error, "not an http or https URL: gopher://127.0.0.1/");
    EXPECT_FALSE(
        PWHTTP::openStream("gopher://127.0.0.1/", nullptr, kReadTimeoutMs));  // no error wanted
}

// The receive time-out of this process's socket connected to 127.0.0.1:port,
// in milliseconds; -1 when there is none.
int receiveTimeoutMsTo(int port) {
    DIR *fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int found = -1;
    while (dirent *e = readdir(fds)) {
        int fd = atoi(e->d_name);
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (e->d_name[0] == '.' || fd == dirfd(fds) ||
            getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &len) != 0 ||
            peer.sin_family != AF_INET || ntohs(peer.sin_port) != port)
            continue;
        timeval tv{};
        len = sizeof tv;
        if (getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) == 0)
            found = int(tv.tv_sec * 1000 + tv.tv_usec / 1000);
    }
    closedir(fds);
    return found;
}

// The body's reads wait for the stream's own time-out, not the 30 s of the
// exchange. Which one the socket has is read back from it rather than timed,
// so a busy machine cannot blur the two; then a read waits it out.
TEST_F(StreamTest, ReadTimeOut) {
    HttpScriptServer server(
        {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", After::hold}});
    auto s = PWHTTP::openStream(server.url(), nullptr, 700);
    ASSERT_TRUE(s);
    EXPECT_EQ(receiveTimeoutMsTo(server.port()), 700);
    EXPECT_EQ(s->readLine(), std::nullopt);  // the server holds for as long as the client waits
}

TEST_F(StreamTest, AbortOnAnUntilCloseBodyGivesTheHalfLineOnce) {
    // "half" comes with the header block, so it is buffered before the
    // reading thread starts; the abort may come before or during its wait.
    HttpScriptServer server({{"HTTP/1.1 200 OK\r\n\r\nfirst\nhalf", After::hold}});
    auto s = PWHTTP::openStream(server.url(), nullptr, 60000);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->readLine(), "first");
    std::optional<std::string> waited = "not read";
    std::thread reader([&] { waited = s->readLine(); });
    s->abort();
    reader.join();
    EXPECT_EQ(waited, "half");
    EXPECT_EQ(s->readLine(), std::nullopt);
    s->close();
    s->close();
    s->abort();  // after close: nothing
    EXPECT_EQ(s->readLine(), std::nullopt);
}

TEST_F(StreamTest, AbortOverTls) {
    // nginx forwards, over TLS, an answer from a peer that sends one line
    // and half of the next and then waits.
    HttpScriptServer peer({{"HTTP/1.1 200 OK\r\n\r\nfirst\nhalf", After::hold}});
    NginxServer::Config config;
    config.server = "location /stall { proxy_pass http://127.0.0.1:" + std::to_string(peer.port()) +
                    "; proxy_buffering off; }";
    NginxServer nginx(config);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    std::string error;
    ASSERT_TRUE(PWHTTP::setUpWithAnchors(testCertFile("ca"), &error)) << error;

    auto s = PWHTTP::openStream("https://127.0.0.1:" + std::to_string(nginx.httpsPort()) + "/stall",
                                nullptr, 60000, &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->status(), 200);
    EXPECT_EQ(s->readLine(), "first");
    std::optional<std::string> waited = "not read";
    std::thread reader([&] { waited = s->readLine(); });
    s->abort();
    reader.join();
    EXPECT_EQ(waited, std::nullopt);  // over TLS an abort is a failure: the half is dropped
    EXPECT_EQ(s->readLine(), std::nullopt);
    s->close();
    s->close();
}

}  // namespace
