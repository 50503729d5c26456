// stop reaches a download under way: whatever the loader's thread waits on
// in the network, it ends promptly, not when the 30-second time-out of the
// read it is in runs out.
#include "PWLoader.h"

#include <gtest/gtest.h>
#include <string>

#include "HttpScriptServer.h"
#include "LoaderHarness.h"
#include "PlanetSite.h"

namespace {

using After = HttpScriptStep::After;

// Far below the 30-second read time-out that ends the wait without a stop.
constexpr double kEndSeconds = 5;

TEST(PWLoaderStop, StopEndsTheFetchUnderWay) {
    const struct {
        const char *name;
        bool cachedFeed;     // the first fetch is a photo, else the feed
        std::string answer;  // then the server holds the connection
    } kCases[] = {
        {"the feed, before any answer", false, ""},
        {"a photo, inside its body", true, httpAnswer(200, std::string(5000, 'j')).substr(0, 2000)},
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
        loader->start();
        loader->want();
        ASSERT_TRUE(pump(*queue, [&] { return server.requests().size() == 1; }))
            << "the loader never asked";
        loader->stop();
        EXPECT_TRUE(loader->waitUntilEnded(kEndSeconds)) << "the thread is still in the fetch";
        EXPECT_TRUE(server.waitForClientCloses(1)) << "the connection was not closed";
        EXPECT_TRUE(
            loader->waitUntilEnded(60));  // the old way out, so the test never leaves it running
        testing::internal::GetCapturedStderr();
        queue->drain();
        EXPECT_TRUE(got.slides.empty());
    }
}

}  // namespace
