// The idle-connection pool: eviction of the oldest of eight, expiry after
// 20 seconds on a clock the test moves, and closeIdle.

#include "NKHTTPPool.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "HttpScriptServer.h"
#include "ostrel-kit/NKHTTP.h"
#include "ostrel-kit/nk_conn.h"

namespace {

std::atomic<time_t> g_now{1000000};
time_t fakeClock() { return g_now.load(); }

class PoolTest : public ::testing::Test {
protected:
    void SetUp() override {
        PWHTTP::closeIdle();
        nkhttp::set_pool_clock(fakeClock);
    }
    void TearDown() override {
        PWHTTP::closeIdle();
        nkhttp::set_pool_clock(nullptr);
    }

    // A server that answers every request it gets with "ok" and keeps the
    // connection.
    static std::unique_ptr<HttpScriptServer> keepAliveServer() {
        return std::make_unique<HttpScriptServer>(
            std::vector<HttpScriptStep>(10, {httpAnswer(200, "ok")}));
    }
    static void fetch(const HttpScriptServer &server) {
        std::string error;
        ASSERT_TRUE(PWHTTP::get(server.url(), &error)) << error;
    }
};

TEST_F(PoolTest, NinthParkedConnectionClosesTheOldest) {
    std::vector<std::unique_ptr<HttpScriptServer>> servers;
    for (int i = 0; i < 9; i++) {
        servers.push_back(keepAliveServer());
        fetch(*servers.back());
    }
    // The first server's connection was closed when the ninth was parked.
    EXPECT_TRUE(servers[0]->waitForClientCloses(1));
    fetch(*servers[0]);
    EXPECT_EQ(servers[0]->connections(), 2);
    // The others are still parked and are used again.
    for (int i = 2; i < 9; i++) {
        SCOPED_TRACE(i);
        fetch(*servers[i]);
        EXPECT_EQ(servers[i]->connections(), 1);
    }
}

TEST_F(PoolTest, ConnectionsExpireAfterTwentySeconds) {
    auto a = keepAliveServer(), b = keepAliveServer();
    fetch(*a);  // parked at t

    g_now += 20;  // exactly 20 seconds: still taken
    fetch(*a);
    EXPECT_EQ(a->connections(), 1);

    g_now += 21;  // any exchange, to any host, closes what is older than 20 s
    fetch(*b);
    EXPECT_TRUE(a->waitForClientCloses(1));
    fetch(*a);
    EXPECT_EQ(a->connections(), 2);
}

TEST_F(PoolTest, NewestOfTwoForTheSameKeyIsTakenFirst) {
    // Two connections to one server are parked; the one parked last is used
    // and the older stays parked.
    auto server = keepAliveServer();
    nk_conn *first = nullptr, *second = nullptr;
    {
        char err[256];
        first = nk_conn_open("127.0.0.1", server->port(), 0, 5000, err, sizeof err);
        second = nk_conn_open("127.0.0.1", server->port(), 0, 5000, err, sizeof err);
        ASSERT_TRUE(first && second) << err;
    }
    std::string key = "http://127.0.0.1:" + std::to_string(server->port());
    nkhttp::put_idle(first, key.c_str());
    nkhttp::put_idle(second, key.c_str());
    EXPECT_EQ(nkhttp::take_idle("http://127.0.0.1:1"), nullptr);
    nk_conn *taken = nkhttp::take_idle(key.c_str());
    EXPECT_EQ(taken, second);
    nk_conn_close(taken);
    taken = nkhttp::take_idle(key.c_str());
    EXPECT_EQ(taken, first);
    nk_conn_close(taken);
    EXPECT_EQ(nkhttp::take_idle(key.c_str()), nullptr);
}

TEST_F(PoolTest, CloseIdleClosesEveryParkedConnection) {
    auto a = keepAliveServer(), b = keepAliveServer();
    fetch(*a);
    fetch(*b);
    PWHTTP::closeIdle();
    EXPECT_TRUE(a->waitForClientCloses(1));
    EXPECT_TRUE(b->waitForClientCloses(1));
    fetch(*a);
    EXPECT_EQ(a->connections(), 2);
}

}  // namespace
