// nk_conn against real peers: in-test loopback fixtures for what real servers
// will not do on demand, nginx and `openssl s_server` with the test
// certificates for TLS. Names are looked up only for "localhost" or through
// a FakeResolver.

#include "ostrel-kit/nk_anchors.h"
#include "nk_anchors_internal.h"
#include "nk_conn_internal.h"
#include "ostrel-kit/nk_conn.h"

#include "FakeResolver.h"
#include "LoopbackServer.h"
#include "ServerProcess.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTimeoutMs = 10000;  // long enough never to expire by accident

void loadTestAnchors() {
    static std::once_flag once;
    std::call_once(once, [] {
        char err[256];
        ASSERT_GT(nk_net_load_anchors(testCertFile("ca").c_str(), err, sizeof err), 0) << err;
    });
}

// Reads until the end of the stream or a failure; returns the bytes, and the
// last read's result in *last.
std::string readAll(nk_conn *c, ssize_t *last) {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = nk_conn_read(c, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    *last = n;
    return out;
}

std::string request(const std::string &path) {
    return "GET " + path + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
}

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr *>(&a), len);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() { close(fd_); }
    int port() const { return port_; }

private:
    int fd_;
    int port_;
};

// Blocks until the peer closes (the handler of a server that never answers).
void waitForClose(int fd) {
    char c;
    while (recv(fd, &c, 1, 0) > 0) {}
}

// --- plain connections ---

// Starts a read on another thread, aborts the connection from this one and
// gives the read's result. The pause lets the read block first; should the
// abort still come before it, the read sees the shut-down socket at once,
// with the same result, so the pause never decides the outcome.
ssize_t readAbortedFromAnotherThread(nk_conn *c) {
    std::atomic<bool> reading{false};
    ssize_t result = -2;
    std::thread reader([&] {
        char buf[16];
        reading = true;
        result = nk_conn_read(c, buf, sizeof buf);
    });
    while (!reading) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    nk_conn_abort(c);
    reader.join();
    return result;
}

TEST(NKConnPlain, WritesReadsAndSeesTheEndOfTheStream) {
    LoopbackServer server([](int fd) {
        std::string head = LoopbackServer::readHead(fd);
        LoopbackServer::sendAll(fd, "got " + std::to_string(head.size()) + " bytes");
    });
    char err[256] = "";
    nk_conn_ptr c(nk_conn_open("127.0.0.1", server.port(), 0, kTimeoutMs, err, sizeof err));
    ASSERT_TRUE(c) << err;
    std::string req = request("/");
    ASSERT_EQ(nk_conn_write(c.get(), req.data(), req.size()), 0);
    ASSERT_EQ(nk_conn_flush(c.get()), 0);
    ssize_t last;
    EXPECT_EQ(readAll(c.get(), &last), "got " + std::to_string(req.size()) + " bytes");
    EXPECT_EQ(last, 0);  // a plain close is the end of the stream, not a failure
    EXPECT_STREQ(nk_conn_error(c.get()), "unknown error");
    EXPECT_EQ(nk_conn_write(c.get(), "", 0), 0);
}

TEST(NKConnPlain, ReadWaitingPastTheTimeOutFails) {
    LoopbackServer server(waitForClose);
    char err[256] = "";
    nk_conn_ptr c(nk_conn_open("127.0.0.1", server.port(), 0, kTimeoutMs, err, sizeof err));
    ASSERT_TRUE(c) << err;
    nk_conn_set_timeout(c.get(), 50);
    char buf[16];
    EXPECT_EQ(nk_conn_read(c.get(), buf, sizeof buf), -1);
    EXPECT_STREQ(nk_conn_error(c.get()), "timed out");
}

TEST(NKConnPlain, WritingToAClosedConnectionFailsWithoutASignal) {
    LoopbackServer server([](int) {});  // closes at once
    char err[256] = "";
    nk_conn_ptr c(nk_conn_open("127.0.0.1", server.port(), 0, kTimeoutMs, err, sizeof err));
    ASSERT_TRUE(c) << err;
    std::string chunk(64 * 1024, 'x');
    int rc = 0;
    for (int i = 0; i < 1000 && rc == 0; i++)
        rc = nk_conn_write(c.get(), chunk.data(), chunk.size());
    // Still alive: SIGPIPE would have ended the test program.
    EXPECT_EQ(rc, -1);
    std::string text = nk_conn_error(c.get());
    EXPECT_TRUE(text == strerror(EPIPE) || text == strerror(ECONNRESET)) << text;
}

TEST(NKConnPlain, AbortWakesABlockedRead) {
    LoopbackServer server(waitForClose);
    char err[256] = "";
    nk_conn_ptr c(nk_conn_open("127.0.0.1", server.port(), 0, kTimeoutMs, err, sizeof err));
    ASSERT_TRUE(c) << err;
    ssize_t result = readAbortedFromAnotherThread(c.get());
    // 0, not the time-out's -1: the read ended because of the abort.
    EXPECT_EQ(result, 0);
}

TEST(NKConnPlain, NoneIsAcceptedByCloseAndAbort) {
    nk_conn_abort(nullptr);
    nk_conn_close(nullptr);
}

TEST(NKConnOpen, ARefusedPortNamesTheRefusal) {
    RefusingPort refusing;
    char err[256] = "";
    EXPECT_EQ(nk_conn_open("127.0.0.1", refusing.port(), 0, kTimeoutMs, err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err),
              std::string("cannot connect to 127.0.0.1: ") + strerror(ECONNREFUSED));
}

TEST(NKConnOpen, AFailedLookupNamesTheHost) {
    FakeResolver resolver(EAI_NONAME);
    char err[256] = "";
    EXPECT_EQ(nk_conn_open("photos.invalid", 80, 0, kTimeoutMs, err, sizeof err), nullptr);
    EXPECT_EQ(std::string(err),
              std::string("cannot find photos.invalid: ") + gai_strerror(EAI_NONAME));
    EXPECT_EQ(resolver.hosts(), std::vector<std::string>{"photos.invalid"});
}

TEST(NKConnOpen, TheMessageIsCutToTheCallersBuffer) {
    FakeResolver resolver(EAI_NONAME);
    char err[12];
    memset(err, 'x', sizeof err);
    EXPECT_EQ(nk_conn_open("photos.invalid", 80, 0, kTimeoutMs, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "cannot find");
}

// IPv4 addresses are tried first, all of them, then the others, each pass in
// the resolver's order: "localhost" resolving to ::1 first and 127.0.0.1.
TEST(NKConnOpen, TriesIPv4AddressesBeforeIPv6Ones) {
    LoopbackServer v4([&](int fd) { LoopbackServer::sendAll(fd, "4"); });
    LoopbackServer v4b([&](int fd) { LoopbackServer::sendAll(fd, "B"); });
    LoopbackServer v6([&](int fd) { LoopbackServer::sendAll(fd, "6"); }, AF_INET6);
    ASSERT_NE(v6.port(), 0) << "no IPv6 loopback";
    RefusingPort refusing;
    const FakeResolver::Address six{AF_INET6, "::1", v6.port()};
    const FakeResolver::Address four{AF_INET, "127.0.0.1", v4.port()};
    const FakeResolver::Address fourB{AF_INET, "127.0.0.1", v4b.port()};
    const FakeResolver::Address refused{AF_INET, "127.0.0.1", refusing.port()};
    static const struct {
        const char *name;
        std::vector<FakeResolver::Address> answer;
        const char *want;  // the byte the connected server sends; "" = no connection
    } kCases[] = {
        {"IPv6 listed first", {six, four}, "4"},
        {"refused IPv4 between", {six, refused, fourB}, "B"},
        {"IPv4 in resolver order", {six, fourB, four}, "B"},
        {"IPv6 after every IPv4 failed", {refused, six, refused}, "6"},
        {"all refused", {refused, refused}, ""},
    };
    for (const auto &tc : kCases) {
        SCOPED_TRACE(tc.name);
        FakeResolver resolver(tc.answer);
        char err[256] = "";
        nk_conn_ptr c(nk_conn_open("localhost", 443, 0, kTimeoutMs, err, sizeof err));
        if (*tc.want == '\0') {
            EXPECT_FALSE(c);
            EXPECT_EQ(std::string(err),
                      std::string("cannot connect to localhost: ") + strerror(ECONNREFUSED));
            continue;
        }
        ASSERT_TRUE(c) << err;
        ssize_t last;
        EXPECT_EQ(readAll(c.get(), &last), tc.want);
    }
}

// --- TLS ---

class NKConnTLS : public ::testing::Test {
protected:
    void SetUp() override { loadTestAnchors(); }
};

TEST_F(NKConnTLS, HandshakeSendsTheNameAndCloseNotifyEndsTheStream) {
    NginxServer::Config config;
    config.server = "location = /sni { return 200 \"name=$ssl_server_name\"; }";
    NginxServer nginx(config);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    char err[256] = "";
    nk_conn_ptr c(nk_conn_open("localhost", nginx.httpsPort(), 1, kTimeoutMs, err, sizeof err));
    ASSERT_TRUE(c) << err;
    std::string req = request("/sni");
    ASSERT_EQ(nk_conn_write(c.get(), req.data(), req.size()), 0);
    ASSERT_EQ(nk_conn_flush(c.get()), 0);
    ssize_t last;
    std::string answer = readAll(c.get(), &last);
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("\r\n\r\nname=localhost"), std::string::npos) << answer;
    EXPECT_EQ(last, 0) << nk_conn_error(c.get());  // nginx ends with a close-notify
    char buf[8];
    EXPECT_EQ(nk_conn_read(c.get(), buf, sizeof buf), 0);
}

// Carries bytes both ways between clients on ::1 and a port on 127.0.0.1,
// for servers that listen on IPv4 only.
class SixToFourRelay {
public:
    explicit SixToFourRelay(int port)
        : server_([port](int client) { pump(client, port); }, AF_INET6) {}
    int port() const { return server_.port(); }

private:
    static void pump(int client, int port) {
        int up = LoopbackServer::connectTo(port);
        if (up < 0) return;
        pollfd p[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
        char buf[16384];
        // Ends when either side closes, the server is stopped, or nothing
        // moves for the client's own time-out.
        while (poll(p, 2, kTimeoutMs) > 0) {
            int from = p[0].revents != 0 ? 0 : 1;
            ssize_t n = recv(p[from].fd, buf, sizeof buf, 0);
            if (n <= 0 || !LoopbackServer::sendAll(p[1 - from].fd, std::string(buf, size_t(n))))
                break;
        }
        close(up);
    }

    LoopbackServer server_;
};

// RFC 6066 3: an address is never sent as the server name. The certificate
// is then checked for the address itself, among its subjectAltName IP
// addresses (the test certificate lists 127.0.0.1 and ::1).
TEST_F(NKConnTLS, AnAddressIsNotSentAsTheNameButChecked) {
    NginxServer::Config config;
    config.server = "location = /sni { return 200 \"name=$ssl_server_name\"; }";
    NginxServer nginx(config);
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    SixToFourRelay six(nginx.httpsPort());
    const bool haveSix = six.port() != 0;
    static const struct {
        const char *host;
        bool six;  // through the relay on ::1
    } kCases[] = {{"127.0.0.1", false}, {"[::1]", true}, {"::1", true}};
    for (const auto &tc : kCases) {
        SCOPED_TRACE(tc.host);
        if (tc.six && !haveSix) continue;  // no ::1 here; 127.0.0.1 still counts
        char err[256] = "";
        nk_conn_ptr c(nk_conn_open(tc.host, tc.six ? six.port() : nginx.httpsPort(), 1, kTimeoutMs,
                                   err, sizeof err));
        ASSERT_TRUE(c) << err;
        std::string req = request("/sni");
        ASSERT_EQ(nk_conn_write(c.get(), req.data(), req.size()), 0);
        ASSERT_EQ(nk_conn_flush(c.get()), 0);
        ssize_t last;
        std::string answer = readAll(c.get(), &last);
        EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
        EXPECT_NE(answer.find("\r\n\r\nname="), std::string::npos) << answer;
        EXPECT_EQ(answer.find("\r\n\r\nname=" + std::string(tc.host)), std::string::npos) << answer;
    }
    // The IPv4 address written as IPv6 is another address, which the
    // certificate does not list.
    if (haveSix) {
        char err[256] = "";
        EXPECT_EQ(
            nk_conn_open("[::ffff:127.0.0.1]", nginx.httpsPort(), 1, kTimeoutMs, err, sizeof err),
            nullptr);
        EXPECT_STREQ(err,
                     "[::ffff:127.0.0.1]: the server's certificate is for another name (TLS error "
                     "56)");
    }
    OpensslServer other("other");
    ASSERT_TRUE(other.ok()) << other.error();
    char err[256] = "";
    EXPECT_EQ(nk_conn_open("127.0.0.1", other.port(), 1, kTimeoutMs, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "127.0.0.1: the server's certificate is for another name (TLS error 56)");
    if (!haveSix) GTEST_SKIP() << "this machine has no ::1: only 127.0.0.1 was tried";
}

// Each certificate problem gets its own sentence and BearSSL code.
TEST_F(NKConnTLS, CertificateFailuresAreNamed) {
    static const struct {
        const char *cert;
        const char *want;
    } kCases[] = {
        {"other", "localhost: the server's certificate is for another name (TLS error 56)"},
        {"expired",
         "localhost: the server's certificate is expired or not yet valid (is the clock right?) "
         "(TLS error 54)"},
        {"unknown",
         "localhost: the server's certificate is not from a known authority (TLS error 62)"},
        {"selfsigned",
         "localhost: the server's certificate is not from a known authority (TLS error 62)"},
    };
    for (const auto &tc : kCases) {
        SCOPED_TRACE(tc.cert);
        OpensslServer server(tc.cert);
        ASSERT_TRUE(server.ok()) << server.error();
        char err[256] = "";
        EXPECT_EQ(nk_conn_open("localhost", server.port(), 1, kTimeoutMs, err, sizeof err),
                  nullptr);
        EXPECT_STREQ(err, tc.want);
    }
}

TEST_F(NKConnTLS, AServerAlertIsNamed) {
    // The client offers TLS 1.0 to 1.2; a 1.3-only server refuses with a
    // protocol_version alert (70).
    OpensslServer server("good", {"-tls1_3"});
    ASSERT_TRUE(server.ok()) << server.error();
    char err[256] = "";
    EXPECT_EQ(nk_conn_open("localhost", server.port(), 1, kTimeoutMs, err, sizeof err), nullptr);
    EXPECT_STREQ(err,
                 "localhost: the server ended the TLS connection with an alert (TLS error 326)");
}

// With AES instructions (the processor's "aes" and "pclmulqdq" flags) the
// client asks for AES-GCM before ChaCha20, so a server that follows the
// client's order (openssl s_server does) picks it; without them, ChaCha20
// stays first. The same suites are offered either way.
TEST_F(NKConnTLS, SuiteOrderFollowsTheProcessor) {
    std::string cpuinfo;
    {
        std::ifstream in("/proc/cpuinfo");
        cpuinfo.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string flags = cpuinfo.substr(cpuinfo.find("\nflags"));
    flags = " " + flags.substr(flags.find(':') + 1, flags.find('\n', 1) - flags.find(':')) + " ";
    bool aes =
        flags.find(" aes ") != std::string::npos && flags.find(" pclmulqdq ") != std::string::npos;

    OpensslServer server("good");  // EC P-256: ECDSA suites
    ASSERT_TRUE(server.ok()) << server.error();
    char err[256] = "";
    nk_conn_ptr c(nk_conn_open("localhost", server.port(), 1, kTimeoutMs, err, sizeof err));
    ASSERT_TRUE(c) << err;
    std::string req = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(nk_conn_write(c.get(), req.data(), req.size()), 0);
    ASSERT_EQ(nk_conn_flush(c.get()), 0);
    ssize_t last;
    std::string page = readAll(c.get(), &last);
    const char *want =
        aes ? "Cipher is ECDHE-ECDSA-AES128-GCM-SHA256" : "Cipher is ECDHE-ECDSA-CHACHA20-POLY1305";
    EXPECT_NE(page.find(want), std::string::npos) << page.substr(0, 2000);
}

// Alerts this side sends cannot be had from a well-behaved server, so the
// sentences are checked by code.
TEST(NKConnTLSText, BearSSLCodesBecomeSentences) {
    static const struct {
        int code;
        const char *want;  // nullptr: the socket's own text is kept
    } kCases[] = {
        {14, "the TLS handshake failed"},
        {62, "the server's certificate is not from a known authority"},
        {256 + 40, "the server ended the TLS connection with an alert"},
        {511, "the server ended the TLS connection with an alert"},
        {512 + 40, "this computer ended the TLS connection with an alert"},
        {512 + 80, "this computer ended the TLS connection with an alert"},
        {31, nullptr},
        {0, nullptr},
    };
    for (const auto &tc : kCases) {
        SCOPED_TRACE(tc.code);
        const char *text = nk_tls_error_text(tc.code);
        if (tc.want == nullptr)
            EXPECT_EQ(text, nullptr);
        else
            EXPECT_STREQ(text, tc.want);
    }
}

TEST_F(NKConnTLS, AHandshakeWithoutAnswerTimesOut) {
    LoopbackServer silent(waitForClose);
    char err[256] = "";
    EXPECT_EQ(nk_conn_open("localhost", silent.port(), 1, 100, err, sizeof err), nullptr);
    EXPECT_STREQ(err, "localhost: timed out");
}

TEST_F(NKConnTLS, AbortWakesABlockedRead) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    char err[256] = "";
    nk_conn_ptr c(nk_conn_open("localhost", nginx.httpsPort(), 1, kTimeoutMs, err, sizeof err));
    ASSERT_TRUE(c) << err;
    // nginx waits for a request that never comes.
    ssize_t result = readAbortedFromAnotherThread(c.get());
    EXPECT_EQ(result, -1);
    EXPECT_STREQ(nk_conn_error(c.get()), "the server closed the connection");
}

// A relay in front of nginx that passes TLS records through whole until the
// server's first application-data record, and then misbehaves on purpose; or
// (HoldHandshake) holds everything the server sends until release().
enum class Fault { CutInsideRecord, CloseBeforeRecord, Stall, HoldHandshake };

class FaultyRelay {
public:
    FaultyRelay(int upstreamPort, Fault fault)
        : upstreamPort_(upstreamPort), fault_(fault), server_([this](int fd) { relay(fd); }) {}
    int port() const { return server_.port(); }
    int connections() const { return server_.connections(); }
    void release() {
        std::lock_guard<std::mutex> g(lock_);
        released_ = true;
        gate_.notify_all();
    }

private:
    void relay(int client) {
        int up = LoopbackServer::connectTo(upstreamPort_);
        if (up < 0) return;
        std::thread toServer([&] {
            char buf[4096];
            ssize_t n;
            while ((n = recv(client, buf, sizeof buf, 0)) > 0)
                if (!LoopbackServer::sendAll(up, std::string(buf, size_t(n)))) break;
        });
        if (fault_ == Fault::HoldHandshake) {
            std::unique_lock<std::mutex> g(lock_);
            gate_.wait(g, [this] { return released_; });
        }
        for (;;) {
            std::string header = LoopbackServer::readBytes(up, 5);
            if (header.size() < 5) break;
            size_t len = (size_t(uint8_t(header[3])) << 8) | uint8_t(header[4]);
            std::string body = LoopbackServer::readBytes(up, len);
            if (header[0] != 23 || fault_ == Fault::HoldHandshake) {  // pass it on
                LoopbackServer::sendAll(client, header + body);
                continue;
            }
            if (fault_ == Fault::CutInsideRecord)
                LoopbackServer::sendAll(client, header + body.substr(0, body.size() / 2));
            if (fault_ == Fault::Stall) {
                toServer.join();  // hold the record until the client gives up
                close(up);
                return;
            }
            break;
        }
        shutdown(client, SHUT_RDWR);  // a bare TCP close: no close-notify
        toServer.join();
        close(up);
    }

    int upstreamPort_;
    Fault fault_;
    std::mutex lock_;
    std::condition_variable gate_;
    bool released_ = false;  // guarded by lock_
    LoopbackServer server_;
};

TEST_F(NKConnTLS, ABareCloseOrAStallInsideTLSFails) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    static const struct {
        const char *name;
        Fault fault;
        const char *want;
    } kCases[] = {
        {"cut inside a record", Fault::CutInsideRecord, "the server closed the connection"},
        {"closed between records", Fault::CloseBeforeRecord, "the server closed the connection"},
        {"stalled past the time-out", Fault::Stall, "timed out"},
    };
    for (const auto &tc : kCases) {
        SCOPED_TRACE(tc.name);
        FaultyRelay relay(nginx.httpsPort(), tc.fault);
        char err[256] = "";
        nk_conn_ptr c(nk_conn_open("localhost", relay.port(), 1, kTimeoutMs, err, sizeof err));
        ASSERT_TRUE(c) << err;
        std::string req = request("/");
        ASSERT_EQ(nk_conn_write(c.get(), req.data(), req.size()), 0);
        ASSERT_EQ(nk_conn_flush(c.get()), 0);
        if (tc.fault == Fault::Stall) nk_conn_set_timeout(c.get(), 100);
        ssize_t last;
        readAll(c.get(), &last);
        EXPECT_EQ(last, -1);
        EXPECT_STREQ(nk_conn_error(c.get()), tc.want);
    }
}

// A handshake that started before a load must finish against the anchors it
// started with, even when that load (here a retry after a failed first load)
// grows the list: the engine points into the array.
TEST_F(NKConnTLS, ALoadDoesNotDisturbARunningHandshake) {
    TempDir dir;
    std::string ca;
    {
        std::ifstream in(testCertFile("ca"));
        ca.assign(std::istreambuf_iterator<char>(in), {});
    }
    dir.write("half.pem", ca + "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n");
    char err[256];
    EXPECT_EQ(nk_net_load_anchors((dir.path() + "/half.pem").c_str(), err, sizeof err), -1);

    NginxServer nginx;
    ASSERT_TRUE(nginx.ok()) << nginx.error();
    FaultyRelay relay(nginx.httpsPort(), Fault::HoldHandshake);
    std::string openError;
    bool opened = false;
    std::atomic<bool> finished{false};
    std::thread client([&] {
        char e[256] = "";
        nk_conn_ptr c(nk_conn_open("localhost", relay.port(), 1, kTimeoutMs, e, sizeof e));
        opened = bool(c);
        openError = e;
        finished = true;
    });
    // Connected means its view of the list is taken; the server's answer,
    // and so the chain check, waits at the relay.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (relay.connections() == 0 && !finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (relay.connections() == 0) {
        relay.release();
        client.join();
        FAIL() << "the client never reached the relay: "
               << (finished ? openError : "still connecting after 10 s");
    }
    nk_anchor_view view = nk_anchors_view();
    std::string grow;
    for (size_t i = 0; i <= view.capacity; i++) grow += ca;
    dir.write("grow.pem", grow);
    EXPECT_GT(nk_net_load_anchors((dir.path() + "/grow.pem").c_str(), err, sizeof err), 0) << err;
    ASSERT_GT(nk_anchors_view().capacity, view.capacity);
    relay.release();
    client.join();
    EXPECT_TRUE(opened) << openError;
}

}  // namespace
