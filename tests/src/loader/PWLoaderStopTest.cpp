// stop reaches a download under way: whatever the loader's thread waits on
// in the network, it ends promptly, not when the 30-second time-out of the
// read it is in runs out.
#include "PWLoader.h"

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "HttpScriptServer.h"
#include "LoaderHarness.h"
#include "PlanetSite.h"

namespace {

using After = HttpScriptStep::After;

// The client's read time-out, the one thing but a stop that ends the wait: a
// thread that ends sooner than that after the loader started (so before the
// request could have timed out) was ended by the stop, however slow the
// machine. The deadline only keeps a thread stuck for good from hanging the
// test.
constexpr double kReadTimeoutSeconds = 30;
constexpr double kEndDeadline = 90;

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

TEST(PWLoaderStop, StopEndsTheFetchUnderWay) {
    const struct {
        const char *name;
        bool cachedFeed;      // the first fetch is a photo, else the feed
        std::string answer;   // then the server holds the connection
        const char *fetched;  // the path of that fetch
    } kCases[] = {
        {"the feed, before any answer", false, "", "/planet.json"},
        {"a photo, inside its body", true, httpAnswer(200, std::string(5000, 'j')).substr(0, 2000),
         "/a1/A.jpg"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        HttpScriptServer server({{c.answer, After::hold}});
        TempDir cache;
        if (c.cachedFeed) {
            ASSERT_FALSE(
                makeFeedFolder(cache.file("Perlwing Photos"), server.url("/planet.json")).empty());
            cache.write("Perlwing Photos/" + PWFeedFolderName(server.url("/planet.json"), 0) +
                            "/planet.json",
                        feedJSON({{"a1", {"A.jpg"}, "Heron", 737000000}}));
        }
        PWLoaderEnvironment env;
        env.clock = std::make_shared<PWSimulatedWallClock>();
        env.cacheHome = cache.path() + "/Perlwing Photos";
        auto queue = std::make_shared<PWMainQueue>();
        auto loader =
            std::make_shared<PWLoader>(server.url("/planet.json"), 64, 48, 1024, queue, env);
        Collector got;
        loader->setDelegate(&got);
        testing::internal::CaptureStderr();
        const auto started = std::chrono::steady_clock::now();
        loader->start();
        loader->want();
        ASSERT_TRUE(pump(*queue, [&] { return server.requests().size() == 1; }))
            << "the loader never asked";
        loader->stop();
        EXPECT_TRUE(loader->waitUntilEnded(kEndDeadline)) << "the thread did not end";
        EXPECT_LT(secondsSince(started), kReadTimeoutSeconds) << "the read may have timed out";
        EXPECT_TRUE(server.waitForClientCloses(1)) << "the connection was not closed";
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("Perlwing Photos: " + server.url(c.fetched) +
                           ": the request to 127.0.0.1 was stopped\n"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("timed out"), std::string::npos) << log;
        queue->drain();
        EXPECT_TRUE(got.slides.empty());
    }
}

}  // namespace
