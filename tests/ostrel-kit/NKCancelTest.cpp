// Stopping a thread's exchanges from another thread: whatever the exchange
// waits on, a cancel ends it at once with its own text, and nothing of the
// handle stays with a connection once the exchange is over.

#include "ostrel-kit/NKCancel.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "HttpScriptServer.h"
#include "LoopbackServer.h"
#include "ServerProcess.h"
#include "nk_conn_internal.h"
#include "ostrel-kit/NKHTTP.h"

namespace {

using After = HttpScriptStep::After;
using namespace std::chrono_literals;

// Far beyond what a cancel takes, far below the 30-second time-outs that
// would end the wait without one.
constexpr auto kDeadline = 10s;

class CancelTest : public ::testing::Test {
protected:
    void TearDown() override { PWHTTP::closeIdle(); }
};

// Polls cond every few milliseconds until it holds; false after kDeadline.
bool waitUntil(const std::function<bool()> &cond) {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Runs get(url) on a thread bound to a fresh handle, cancels the handle once
// waiting() holds, and gives the exchange's error ("no error" when it
// succeeded, "did not end" past the deadline).
std::string stopWhileWaiting(const std::string &url, const std::function<bool()> &waiting) {
    auto handle = std::make_shared<PWCancel>();
    auto result = std::async(std::launch::async, [handle, url] {
        PWCancel::Scope bound(handle);
        std::string error;
        return PWHTTP::get(url, &error) ? std::string("no error") : error;
    });
    EXPECT_TRUE(waitUntil(waiting)) << "the exchange never reached its wait";
    handle->cancel();
    if (result.wait_for(kDeadline) != std::future_status::ready) {
        ADD_FAILURE() << "the exchange did not end after the cancel";
        result.wait();  // the 30-second time-out ends it
        return "did not end";
    }
    return result.get();
}

// True when a TCP connection to 127.0.0.1:port is still in SYN-SENT.
bool connectingTo(int port) {
    char hex[8];
    snprintf(hex, sizeof hex, ":%04X", port);
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (remote.size() > 5 && remote.compare(remote.size() - 5, 5, hex) == 0 && state == "02")
            return true;
    }
    return false;
}

TEST_F(CancelTest, StopsAnExchangeWaitingForItsAnswer) {
    static const std::string kStopped = "the request to 127.0.0.1 was stopped";
    const struct {
        const char *name;
        std::string answer;  // then the server holds the connection
    } kCases[] = {
        {"no status line yet", ""},
        {"inside the header block", "HTTP/1.1 200 OK\r\nContent-"},
        {"inside a counted body", httpAnswer(200, std::string(100, 'x')).substr(0, 60)},
        {"inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\nabc"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, After::hold}});
        EXPECT_EQ(stopWhileWaiting(server.url(), [&] { return server.requests().size() == 1; }),
                  kStopped);
        EXPECT_TRUE(server.waitForClientCloses(1)) << "the connection was kept";
    }
}

// A connection taken from the pool watches the handle of the thread that
// takes it.
TEST_F(CancelTest, StopsAnExchangeOnAKeptConnection) {
    HttpScriptServer server({{httpAnswer(200, "first")}, {"", After::hold}});
    ASSERT_TRUE(PWHTTP::get(server.url()));
    EXPECT_EQ(stopWhileWaiting(server.url(), [&] { return server.requests().size() == 2; }),
              "the request to 127.0.0.1 was stopped");
    EXPECT_EQ(server.connections(), 1);
}

// A listener whose one-place queue is taken lets no further connection
// finish: the client stays in SYN-SENT.
TEST_F(CancelTest, StopsAConnectionBeingSetUp) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 0), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    int port = ntohs(addr.sin_port);
    int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);

    EXPECT_EQ(stopWhileWaiting("http://127.0.0.1:" + std::to_string(port) + "/",
                               [&] { return connectingTo(port); }),
              "the request to 127.0.0.1 was stopped");
    close(filler);
    close(listener);
}

// A server that takes the connection and never answers the TLS handshake.
TEST_F(CancelTest, StopsATlsHandshake) {
    std::string error;
    ASSERT_TRUE(PWHTTP::setUpWithAnchors(testCertFile("ca"), &error)) << error;
    LoopbackServer silent([](int fd) {
        char byte;
        while (recv(fd, &byte, 1, 0) > 0) {}  // until the client closes
    });
    EXPECT_EQ(stopWhileWaiting("https://127.0.0.1:" + std::to_string(silent.port()) + "/",
                               [&] { return silent.connections() == 1; }),
              "the request to 127.0.0.1 was stopped");
}

// A lookup that answers only when the test lets it, as a resolver whose
// servers do not answer would.
struct StuckLookup {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, released = false;

    static StuckLookup &the() {
        static StuckLookup instance;  // outlives the lookup's own thread
        return instance;
    }
    static int lookup(const char *, const char *, const addrinfo *, addrinfo **) {
        StuckLookup &self = the();
        std::unique_lock<std::mutex> guard(self.lock);
        self.entered = true;
        self.changed.notify_all();
        self.changed.wait_for(guard, kDeadline, [&] { return self.released; });
        return EAI_NONAME;
    }
    static void release(addrinfo *) {}
};

TEST_F(CancelTest, StopsANameLookup) {
    static const nk_resolver stuck = {StuckLookup::lookup, StuckLookup::release};
    nk_conn_set_resolver(&stuck);
    StuckLookup &lookup = StuckLookup::the();
    EXPECT_EQ(stopWhileWaiting("http://localhost/",
                               [&] {
                                   std::lock_guard<std::mutex> guard(lookup.lock);
                                   return lookup.entered;
                               }),
              "the request to localhost was stopped");
    {
        std::lock_guard<std::mutex> guard(lookup.lock);
        lookup.released = true;
        lookup.changed.notify_all();
    }
    nk_conn_set_resolver(nullptr);
}

TEST_F(CancelTest, ACancelledThreadConnectsNoMore) {
    HttpScriptServer server({{httpAnswer(200, "never")}});
    auto handle = std::make_shared<PWCancel>();
    handle->cancel();
    PWCancel::Scope bound(handle);
    std::string error;
    EXPECT_FALSE(PWHTTP::get(server.url(), &error));
    EXPECT_EQ(error, "the request to 127.0.0.1 was stopped");
    EXPECT_FALSE(PWHTTP::openStream(server.url(), nullptr, 1000, &error));
    EXPECT_EQ(error, "the request to 127.0.0.1 was stopped");
    EXPECT_EQ(server.connections(), 0);
}

// Once its exchange is over, neither a parked connection nor a stream
// watches the handle: both work on after it is gone (its descriptor closed,
// perhaps reused) and ignore a cancel of it.
TEST_F(CancelTest, ConnectionsOutliveTheHandle) {
    HttpScriptServer server({{httpAnswer(200, "first")},
                             {"HTTP/1.1 200 OK\r\n\r\nline\n", After::close},
                             {httpAnswer(200, "again")}});
    std::shared_ptr<PWStream> stream;
    {
        auto handle = std::make_shared<PWCancel>();
        PWCancel::Scope bound(handle);
        ASSERT_TRUE(PWHTTP::get(server.url()));
        stream = PWHTTP::openStream(server.url(), nullptr, 5000);
        ASSERT_TRUE(stream);
        handle->cancel();
    }
    EXPECT_EQ(stream->readLine(), "line");
    std::string error;
    auto again = PWHTTP::get(server.url(), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(std::string(again->body().begin(), again->body().end()), "again");
    EXPECT_EQ(server.connections(), 2);  // the first was kept and taken again
}

}  // namespace
