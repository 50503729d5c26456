// The loader end to end: a Planet site on a loopback port with photos made at
// test time, a cache folder of the test's own, a simulated wall clock, and
// the test's thread playing the main thread that drains the queue.
#include "PWLoader.h"

#include <filesystem>
#include <set>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "PlanetSite.h"
#include "PWRecentList.h"

namespace {

std::set<std::string> listFolder(const std::string &path) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto &entry : std::filesystem::directory_iterator(path, ec)) names.insert(entry.path().filename());
    return names;
}

class PWLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(cache.path().empty());
        photoA = makePhoto("a.jpg", 320, 240, 20, 20);
        photoB = makePhoto("b.jpg", 240, 320, 150, 200);
    }
    void TearDown() override {
        for (auto &loader : loaders) loader->stop();
        for (auto &loader : loaders) EXPECT_TRUE(loader->waitUntilEnded(20)) << "a loader thread did not end";
        queue->drain();
    }

    std::shared_ptr<PWLoader> makeLoader(const std::string &feedURL, Collector *delegate,
                                         std::shared_ptr<PWWallClock> withClock = nullptr) {
        PWLoaderEnvironment env;
        env.clock = withClock ? withClock : clock;
        env.cacheDir = cache.path() + "/Perlwing Photos";
        env.seed = 7;
        auto loader = std::make_shared<PWLoader>(feedURL, 64, 48, 1024, queue, env);
        loader->setDelegate(delegate);
        loaders.push_back(loader);
        return loader;
    }
    // Serves a feed of two articles with photos a.jpg/b.jpg.
    void serveTwoArticles() {
        feed = feedJSON({{"a1", {"A.jpg"}, "Heron", 737000000},
                         {"a2", {"B.jpg", "notes.txt"}, "Wren", 737000000}},
                        "Field Notes");
        site.put("/planet.json", feed);
        site.put("/a1/A.jpg", photoA);
        site.put("/a2/B.jpg", photoB);
    }
    std::string cacheFile(const std::string &name) { return cache.path() + "/Perlwing Photos/" + name; }
    std::string readCache(const std::string &name) { return cache.read("Perlwing Photos/" + name); }

    TempDir cache;
    PlanetSite site;
    std::shared_ptr<PWMainQueue> queue = std::make_shared<PWMainQueue>();
    std::shared_ptr<PWSimulatedWallClock> clock = std::make_shared<PWSimulatedWallClock>();
    std::vector<std::shared_ptr<PWLoader>> loaders;
    std::string photoA, photoB, feed;
};

}  // namespace

TEST_F(PWLoaderTest, FirstStartWithoutCacheFetchesTheFeedAndDeliversSlides) {
    serveTwoArticles();
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    loader->start();
    loader->want();
    loader->want();
    ASSERT_TRUE(pump(*queue, [&] { return got.slides.size() == 2; })) << "slides: " << got.slides.size();

    std::set<std::string> articles;
    for (auto &slide : got.slides) {
        articles.insert(slide->articleID);
        EXPECT_GE(slide->width, 2);
        EXPECT_EQ(slide->rowBytes % 32, 0);
        EXPECT_TRUE(slide->title == "Heron" || slide->title == "Wren") << slide->title;
        EXPECT_NE(slide->subtitle.find("\xC2\xB7  FIELD NOTES"), std::string::npos) << slide->subtitle;
    }
    EXPECT_EQ(articles, (std::set<std::string>{"a1", "a2"}));
    EXPECT_TRUE(got.notes.empty());
    EXPECT_EQ(site.requests("/planet.json"), 1);

    // The cache holds the feed byte for byte, both photos and the recent list.
    EXPECT_EQ(readCache("planet.json"), feed);
    EXPECT_EQ(listFolder(cacheFile("photos")), (std::set<std::string>{"a1-A.jpg", "a2-B.jpg"}));
    EXPECT_EQ(PWRecentList::load(cacheFile("recent.plist")).ids().size(), 2u);
}

TEST_F(PWLoaderTest, RestartWithTheNetworkGoneStartsFromTheCache) {
    serveTwoArticles();
    {
        Collector first;
        auto loader = makeLoader(site.url("/planet.json"), &first);
        loader->start();
        loader->want();
        loader->want();
        ASSERT_TRUE(pump(*queue, [&] { return first.slides.size() == 2; }));
        loader->stop();
        ASSERT_TRUE(loader->waitUntilEnded(20));
    }
    // The site is gone: every request gets its connection closed unanswered.
    site.setMode(PlanetSite::Mode::noAnswer);
    int before = site.totalRequests();
    Collector second;
    auto loader = makeLoader(site.url("/planet.json"), &second);
    loader->start();
    loader->want();
    loader->want();
    loader->want();
    ASSERT_TRUE(pump(*queue, [&] { return second.slides.size() == 3; })) << second.slides.size();
    // The first slide came from the cache; the refresh after it found no
    // answer, so the loader went offline and made no further request.
    EXPECT_EQ(site.totalRequests() - before, 1);
    EXPECT_TRUE(second.notes.empty());
}
