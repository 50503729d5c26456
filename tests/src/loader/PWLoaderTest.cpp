// The loader end to end: a Planet site on a loopback port with photos made at
// test time, a cache folder of the test's own, a simulated wall clock, and
// the test's thread playing the main thread that drains the queue.
#include "PWLoader.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LoaderHarness.h"
#include "PWRecentList.h"

namespace {

class PWLoaderTest : public LoaderHarness {
protected:
    void SetUp() override {
        LoaderHarness::SetUp();
        photoA = makePhoto("a.jpg", 320, 240, 20, 20);
        photoB = makePhoto("b.jpg", 240, 320, 150, 200);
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
    ASSERT_TRUE(pump(*queue, [&] { return got.slides.size() == 2; }))
        << "slides: " << got.slides.size();

    std::set<std::string> articles;
    for (auto &slide : got.slides) {
        articles.insert(slide->articleID);
        EXPECT_GE(slide->width, 2);
        EXPECT_EQ(slide->rowBytes % 32, 0);
        EXPECT_TRUE(slide->title == "Heron" || slide->title == "Wren") << slide->title;
        EXPECT_NE(slide->subtitle.find("\xC2\xB7  FIELD NOTES"), std::string::npos)
            << slide->subtitle;
    }
    EXPECT_EQ(articles, (std::set<std::string>{"a1", "a2"}));
    EXPECT_TRUE(got.notes.empty());
    EXPECT_EQ(site.requests("/planet.json"), 1);

    // The cache holds the feed byte for byte, both photos and the recent list.
    EXPECT_EQ(readCache("planet.json"), feed);
    EXPECT_EQ(listFolder(cacheFile("photos")), (std::set<std::string>{"a1-A.jpg", "a2-B.jpg"}));
    EXPECT_EQ(PWRecentList::load(cacheFile("recent.plist")).ids().size(), 2u);
}

// The loader's thread runs ten steps nicer than the thread that made it, so
// decoding never takes the frames' time.
TEST_F(PWLoaderTest, TheThreadRunsAtALowerPriority) {
    serveTwoArticles();
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    const int mine = getpriority(PRIO_PROCESS, id_t(gettid()));
    loader->start();
    wantOne(*loader, got);
    // Field 19 of /proc/self/task/TID/stat is the thread's nice value.
    std::set<int> nices;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), {});
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; fields >> field && i <= 19; i++)
            if (i == 19) nices.insert(std::stoi(field));
    }
    EXPECT_TRUE(nices.count(std::min(mine + 10, 19))) << "no thread ten steps nicer than " << mine;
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

TEST_F(PWLoaderTest, SizesAreRaisedToTheirMinimums) {
    static const struct {
        int width, height, texture, wantWidth, wantHeight, wantTexture;
    } kCases[] = {
        {10, 10, 100, 16, 16, 256},
        {16, 16, 256, 16, 16, 256},
        {-5, 2000, 0, 16, 2000, 256},
        {1920, 1200, 8192, 1920, 1200, 8192},
    };
    for (auto &c : kCases) {
        PWLoader loader("http://127.0.0.1:1/planet.json", c.width, c.height, c.texture, queue);
        EXPECT_EQ(loader.viewWidth(), c.wantWidth);
        EXPECT_EQ(loader.viewHeight(), c.wantHeight);
        EXPECT_EQ(loader.maxTexture(), c.wantTexture);
    }
    // Nothing is touched before start.
    EXPECT_TRUE(listFolder(cache.path()).empty());
}

TEST_F(PWLoaderTest, WantsMadeBeforeTheStartAreServedInARow) {
    serveTwoArticles();
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    for (int i = 0; i < 3; i++) loader->want();
    loader->start();
    ASSERT_TRUE(pump(*queue, [&] { return got.slides.size() == 3; })) << got.slides.size();
    EXPECT_TRUE(got.notes.empty());
}

TEST_F(PWLoaderTest, TheFeedIsFetchedAfterTheFirstDeliveryAndThenEverySixHours) {
    serveTwoArticles();
    std::string cachedFeed = feedJSON({{"a1", {"A.jpg"}, "Heron", 737000000}});
    prefill(cachedFeed, {{"a1-A.jpg", photoA}});
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    loader->start();
    wantOne(*loader, got);
    // The first slide came from the cached feed; the fetch follows it.
    EXPECT_EQ(got.slides[0]->articleID, "a1");
    ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == 1; }));

    // Each delivery is followed by the check; a slide after it proves the
    // check is done.
    auto twoMore = [&] {
        wantOne(*loader, got);
        wantOne(*loader, got);
    };
    twoMore();
    EXPECT_EQ(site.requests("/planet.json"), 1);
    clock->advance(21600);  // exactly six hours: not yet
    twoMore();
    EXPECT_EQ(site.requests("/planet.json"), 1);
    clock->advance(1);
    wantOne(*loader, got);
    ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == 2; }));
    twoMore();
    EXPECT_EQ(site.requests("/planet.json"), 2);
    EXPECT_TRUE(got.notes.empty());
    EXPECT_EQ(readCache("planet.json"), feed);
}

TEST_F(PWLoaderTest, AFailedDownloadIsLoggedAndTheNextPhotoTriedAtOnce) {
    // One article of three photos: all three are queued, in order.
    static const struct {
        int status;
        size_t bytes;
        const char *logged;  // the reason in the log line; nullptr = no line
    } kCases[] = {
        {404, 100, "HTTP 404"},          {500, 100, "HTTP 500"}, {200, 63, "HTTP 200"},
        {200, 0, "the answer is empty"}, {200, 64, nullptr},  // stored; it does not decode, so it is deleted
    };
    for (auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.status << " with " << c.bytes << " bytes");
        TempDir own;
        PlanetSite s;
        s.put("/planet.json", feedJSON({{"a1", {"P1.jpg", "P2.jpg", "P3.jpg"}}}));
        if (c.status == 200)
            s.put("/a1/P1.jpg", std::string(c.bytes, 'x'));
        else
            s.answer("/a1/P1.jpg", c.status);
        s.put("/a1/P2.jpg", photoB);
        s.put("/a1/P3.jpg", photoA);
        Collector got;
        PWLoaderEnvironment env;
        env.clock = clock;
        env.cacheHome = own.path() + "/cache";
        auto loader = std::make_shared<PWLoader>(s.url("/planet.json"), 64, 48, 1024, queue, env);
        loaders.push_back(loader);
        loader->setDelegate(&got);
        testing::internal::CaptureStderr();
        loader->start();
        wantOne(*loader, got);
        std::string log = testing::internal::GetCapturedStderr();
        // P2 is the portrait photo.
        EXPECT_GT(got.slides[0]->height, got.slides[0]->width);
        std::string line = "Perlwing Photos: " + s.url("/a1/P1.jpg") + ": ";
        if (c.logged) {
            EXPECT_NE(log.find(line + c.logged + "\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find(line), std::string::npos) << log;
        }
        EXPECT_EQ(s.requests("/a1/P1.jpg"), 1);
        EXPECT_FALSE(exists(
            own.file("cache/" + PWFeedFolderName(s.url("/planet.json"), 0) + "/photos/a1-P1.jpg")));
        // Still online: the third photo is downloaded too.
        wantOne(*loader, got);
        EXPECT_EQ(s.requests("/a1/P3.jpg"), 1);
        EXPECT_TRUE(got.notes.empty());
        loader->stop();
        ASSERT_TRUE(loader->waitUntilEnded(20));
    }
}

TEST_F(PWLoaderTest, ADownloadWithNoAnswerMakesTheLoaderPreferCachedPhotosForThirtySeconds) {
    std::string feedBytes = feedJSON({{"a1", {"P1.jpg", "P2.jpg", "P3.jpg"}}});
    site.put("/planet.json", feedBytes);
    site.answer("/a1/P1.jpg", 0);
    site.put("/a1/P2.jpg", photoB);
    prefill(feedBytes, {{"a1-P3.jpg", photoA}});
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    testing::internal::CaptureStderr();
    loader->start();
    wantOne(*loader, got);
    // P1 got no answer: offline; P2 stays queued and the cached P3 is shown.
    EXPECT_GT(got.slides[0]->width, got.slides[0]->height);
    EXPECT_EQ(site.requests("/a1/P1.jpg"), 1);
    EXPECT_EQ(site.requests("/a1/P2.jpg"), 0);

    // Offline, nothing queued is cached: no slide, no network, the note.
    loader->want();
    ASSERT_TRUE(pump(*queue, [&] { return got.notes.size() == 1; }));
    ASSERT_TRUE(clock->waitForSleeps(1, 20));
    EXPECT_EQ(clock->lastSleep(), 30);
    EXPECT_EQ(got.notes[0], "Waiting for the network to bring the photos.");
    EXPECT_EQ(site.totalRequests(), 1) << "a request was made while offline";

    // Thirty seconds on, the kept P2 is downloaded, and the feed fetched.
    clock->advance(30);
    ASSERT_TRUE(pump(*queue, [&] { return got.slides.size() == 2; }));
    EXPECT_GT(got.slides[1]->height, got.slides[1]->width);
    EXPECT_EQ(site.requests("/a1/P2.jpg"), 1);
    ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == 1; }));
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Perlwing Photos: " + site.url("/a1/P1.jpg") + ": no answer from 127.0.0.1"),
              std::string::npos)
        << log;
}

TEST_F(PWLoaderTest, OnlyANetworkReadPrunesAndOnlyNamesThatLeftTheFeed) {
    std::string oldFeed = feedJSON({{"a1", {"A.jpg"}}, {"old", {"X.jpg"}}});
    prefill(
        oldFeed,
        {{"a1-A.jpg", photoA}, {"old-X.jpg", photoB}, {"stray.jpg", photoB}, {".partial", "x"}});
    site.put("/planet.json", feedJSON({{"a1", {"A.jpg"}}, {"a2", {"B.jpg"}}}));
    site.put("/a1/A.jpg", photoA);
    site.put("/a2/B.jpg", photoB);
    site.setMode(PlanetSite::Mode::noAnswer);
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    loader->start();
    wantOne(*loader, got);
    wantOne(*loader, got);
    // The cached feed was read and the refresh found no answer: nothing pruned.
    EXPECT_EQ(listFolder(cacheFile("photos")),
              (std::set<std::string>{"a1-A.jpg", "old-X.jpg", "stray.jpg", ".partial"}));

    site.setMode(PlanetSite::Mode::serve);
    clock->advance(31);
    wantOne(*loader, got);
    ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") >= 2; }));
    wantOne(*loader, got);  // after the read
    std::set<std::string> left = listFolder(cacheFile("photos"));
    EXPECT_EQ(left.count("old-X.jpg") + left.count("stray.jpg"), 0u);
    EXPECT_EQ(left.count("a1-A.jpg") + left.count(".partial"), 2u);
}

TEST_F(PWLoaderTest, TheRecentListCarriesTheOrderAcrossARestart) {
    std::string feedBytes = feedJSON({{"a1", {"A.jpg"}}, {"a2", {"B.jpg"}}, {"a3", {"C.jpg"}}});
    prefill(feedBytes, {{"a1-A.jpg", photoA}, {"a2-B.jpg", photoB}, {"a3-C.jpg", photoA}},
            {"a3", "a1", "a2"});
    site.setMode(PlanetSite::Mode::noAnswer);
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    loader->start();
    for (int i = 0; i < 3; i++) wantOne(*loader, got);
    std::vector<std::string> shown;
    for (auto &slide : got.slides) shown.push_back(slide->articleID);
    EXPECT_EQ(shown, (std::vector<std::string>{"a3", "a1", "a2"}));
    EXPECT_EQ(PWRecentList::load(cacheFile("recent.plist")).ids(), shown);
}

TEST_F(PWLoaderTest, ARecentFileThatIsNoArrayStartsAnEmptyListAndIsReplaced) {
    std::string feedBytes = feedJSON({{"a1", {"A.jpg"}}});
    prefill(feedBytes, {{"a1-A.jpg", photoA}});
    cache.write(cacheName("recent.plist"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>a1</key><string>x</string></dict></plist>)");
    site.setMode(PlanetSite::Mode::noAnswer);
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    loader->start();
    wantOne(*loader, got);
    EXPECT_EQ(PWRecentList::load(cacheFile("recent.plist")).ids(), std::vector<std::string>{"a1"});
}

TEST_F(PWLoaderTest, EightFilesThatDoNotDecodeAreDeletedAndNoSlideIsMade) {
    std::vector<FeedArticle> articles;
    std::map<std::string, std::string> photos;
    for (int i = 0; i < 9; i++) {
        std::string id = "b" + std::to_string(i);
        articles.push_back({id, {"x.jpg"}});
        photos[id + "-x.jpg"] =
            "<html>an error page saved as a photo, long enough to be kept</html>";
    }
    prefill(feedJSON(articles), photos);
    site.setMode(PlanetSite::Mode::noAnswer);
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    loader->start();
    loader->want();
    ASSERT_TRUE(pump(*queue, [&] { return got.notes.size() == 1; }));
    EXPECT_TRUE(got.slides.empty());
    std::set<std::string> left = listFolder(cacheFile("photos"));
    left.erase(".keep");
    EXPECT_EQ(left.size(), 1u) << "eight attempts, eight files deleted";
    // No photo was downloaded: all were cached. (The failed pass asks for
    // the feed, known only from the cache.)
    EXPECT_EQ(site.totalRequests(), site.requests("/planet.json"));
}

TEST_F(PWLoaderTest, StopBeforeTheLoopStillSetsUpAndEndsWithoutASlide) {
    serveTwoArticles();
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    loader->want();
    loader->stop();
    loader->start();
    ASSERT_TRUE(loader->waitUntilEnded(20));
    queue->drain();
    EXPECT_TRUE(got.slides.empty());
    EXPECT_TRUE(got.notes.empty());
    EXPECT_EQ(site.totalRequests(), 0);
    // The set-up made the folders.
    EXPECT_EQ(listFolder(cacheFile("")), (std::set<std::string>{"feed-url", "photos"}));
}

TEST_F(PWLoaderTest, WantAndStopEndTheThirtySecondSleepAtOnce) {
    // Nothing cached and no answer from the site: each attempt fails.
    site.setMode(PlanetSite::Mode::noAnswer);
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    testing::internal::CaptureStderr();
    loader->start();
    loader->want();
    ASSERT_TRUE(clock->waitForSleeps(1, 20));
    EXPECT_EQ(clock->lastSleep(), 30);
    // want wakes the sleep (the simulated clock never moves here) and the
    // thread tries again: offline now, so it fails again without a request.
    loader->want();
    ASSERT_TRUE(clock->waitForSleeps(2, 20));
    ASSERT_TRUE(pump(*queue, [&] { return got.notes.size() == 2; }));
    EXPECT_EQ(site.requests("/planet.json"), 1);
    // stop ends the sleep and the thread.
    loader->stop();
    EXPECT_TRUE(loader->waitUntilEnded(20));
    EXPECT_TRUE(clock->sleepsBegun() == 2);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        log.find("Perlwing Photos: " + site.url("/planet.json") + ": no answer from 127.0.0.1\n"),
        std::string::npos)
        << log;
}

TEST_F(PWLoaderTest, ASlideMadeAfterStopNeverReachesTheDelegate) {
    serveTwoArticles();
    Collector got;
    std::weak_ptr<PWLoader> watch;
    {
        auto loader = makeLoader(site.url("/planet.json"), &got);
        watch = loader;
        loader->start();
        loader->want();
        // The slide is posted but not yet run on the main thread.
        ASSERT_TRUE(queue->waitForTask(20));
        loader->stop();
        loaders.clear();
    }
    EXPECT_EQ(queue->drain(), 1u);
    EXPECT_TRUE(got.slides.empty());
    // Let go by its owner, the loader lives until its thread has ended.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!watch.expired() && std::chrono::steady_clock::now() < end) {
        queue->waitForTask(0.02);
        queue->drain();
    }
    EXPECT_TRUE(watch.expired()) << "the loader was not destroyed after its thread ended";
}

TEST_F(PWLoaderTest, IdsThatWouldLeaveTheCacheFolderAreSkipped) {
    site.put("/planet.json", feedJSON({{"../../escape", {"x.jpg"}},
                                       {"..", {"x.jpg"}},
                                       {"a/b", {"x.jpg"}},
                                       {"ok", {"x.jpg"}}}));
    site.put("/ok/x.jpg", photoA);
    site.put("/escape/x.jpg", photoA);
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    loader->start();
    for (int i = 0; i < 3; i++) wantOne(*loader, got);
    for (auto &slide : got.slides) EXPECT_EQ(slide->articleID, "ok");
    EXPECT_EQ(site.totalRequests(), 2);
    EXPECT_EQ(listFolder(cache.path()), std::set<std::string>{"Perlwing Photos"});
    EXPECT_EQ(listFolder(cacheFile("photos")), std::set<std::string>{"ok-x.jpg"});
}

TEST_F(PWLoaderTest, TwoLoadersSharingACacheFolderLoseNoFile) {
    std::vector<FeedArticle> articles;
    for (int i = 0; i < 6; i++) {
        std::string id = "c" + std::to_string(i);
        articles.push_back({id, {"p.jpg", "q.jpg"}});
        site.put("/" + id + "/p.jpg", photoA);
        site.put("/" + id + "/q.jpg", photoB);
    }
    feed = feedJSON(articles);
    site.put("/planet.json", feed);
    Collector first, second;
    auto one = makeLoader(site.url("/planet.json"), &first);
    auto two = makeLoader(site.url("/planet.json"), &second);
    one->start();
    two->start();
    for (int i = 0; i < 12; i++) {
        one->want();
        two->want();
    }
    ASSERT_TRUE(pump(
        *queue, [&] { return first.slides.size() == 12 && second.slides.size() == 12; }, 60))
        << first.slides.size() << " and " << second.slides.size();
    EXPECT_TRUE(first.notes.empty());
    EXPECT_TRUE(second.notes.empty());
    std::set<std::string> files = listFolder(cacheFile("photos"));
    EXPECT_EQ(files.size(), 12u);
    for (auto &name : files) {
        std::string bytes = readCache("photos/" + name);
        EXPECT_TRUE(bytes == photoA || bytes == photoB) << name << " is not whole";
    }
    EXPECT_EQ(readCache("planet.json"), feed);
    EXPECT_EQ(PWRecentList::load(cacheFile("recent.plist")).ids().size(), 6u);
}

TEST_F(PWLoaderTest, AGoodAnswerWithAFeedOfNoUseChangesNothingAndIsFetchedAgain) {
    static const struct {
        const char *served;
        const char *logged;  // nullptr = nothing logged
    } kCases[] = {
        {R"({"articles": [{"id": "a9", "attachments": ["x.gif"]}]})", nullptr},
        {R"({"articles": "none"})", "Perlwing Photos: the feed is not a Planet's (no articles)\n"},
        {"<html>maintenance</html>",
         "Perlwing Photos: the feed is not a Planet's (unexpected '<')\n"},
    };
    std::string cachedFeed = feedJSON({{"a1", {"A.jpg"}}});
    for (auto &c : kCases) {
        SCOPED_TRACE(c.served);
        TempDir own;
        PlanetSite s;
        s.put("/planet.json", c.served);
        const std::string folder = "cache/" + PWFeedFolderName(s.url("/planet.json"), 0);
        ASSERT_FALSE(makeFeedFolder(own.file("cache"), s.url("/planet.json")).empty());
        own.write(folder + "/planet.json", cachedFeed);
        own.write(folder + "/photos/a1-A.jpg", photoA);
        PWLoaderEnvironment env;
        env.clock = clock;
        env.cacheHome = own.path() + "/cache";
        auto loader = std::make_shared<PWLoader>(s.url("/planet.json"), 64, 48, 1024, queue, env);
        loaders.push_back(loader);
        Collector got;
        loader->setDelegate(&got);
        testing::internal::CaptureStderr();
        loader->start();
        wantOne(*loader, got);
        wantOne(*loader, got);
        wantOne(*loader, got);
        std::string log = testing::internal::GetCapturedStderr();
        // No back-off and no read time: each delivery fetches again.
        EXPECT_GE(s.requests("/planet.json"), 2);
        EXPECT_EQ(own.read(folder + "/planet.json"), cachedFeed);
        EXPECT_EQ(own.read(folder + "/photos/a1-A.jpg"), photoA);
        for (auto &slide : got.slides) EXPECT_EQ(slide->articleID, "a1");
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("Perlwing Photos: the feed"), std::string::npos) << log;
        }
        loader->stop();
        ASSERT_TRUE(loader->waitUntilEnded(20));
    }
}

TEST_F(PWLoaderTest, APassWithoutASlideReadsAFeedKnownOnlyFromTheCacheAgain) {
    // The cached feed's only photo has left the site, and nothing is cached.
    prefill(feedJSON({{"old", {"gone.jpg"}}}), {});
    site.put("/planet.json", feedJSON({{"new", {"N.jpg"}}}));
    site.put("/new/N.jpg", photoA);
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    testing::internal::CaptureStderr();
    loader->start();
    ASSERT_NO_FATAL_FAILURE(wantOne(*loader, got));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(got.slides[0]->articleID, "new");
    // One failed pass (each attempt draws the one-photo order anew), then
    // the feed, then the new photo.
    EXPECT_EQ(site.requests("/old/gone.jpg"), PWLoader::kAttempts);
    EXPECT_EQ(site.requests("/planet.json"), 1);
    EXPECT_TRUE(got.notes.empty()) << "the new feed was tried at once";
}

TEST_F(PWLoaderTest, APassWithoutASlideReadsTheFeedOnlyWhenItIsSixHoursOldAndOnline) {
    // Read from the network at the first pass; its only photo is gone.
    site.put("/planet.json", feedJSON({{"a1", {"gone.jpg"}}}));
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    testing::internal::CaptureStderr();
    loader->start();
    loader->want();
    ASSERT_TRUE(pump(*queue, [&] { return got.notes.size() == 1; }));
    ASSERT_TRUE(clock->waitForSleeps(1, 20));
    EXPECT_EQ(site.requests("/planet.json"), 1) << "a fresh feed is not read again";
    // Six hours on, the failing pass reads the feed again (and fails again).
    clock->advance(21601);
    ASSERT_TRUE(clock->waitForSleeps(2, 20));
    EXPECT_EQ(site.requests("/planet.json"), 2);
    EXPECT_EQ(got.slides.size(), 0u);

    // Offline (the photo gets no answer): a stale cached feed is not read.
    TempDir own;
    PlanetSite s;
    s.put("/planet.json", feedJSON({{"a1", {"A.jpg"}}}));
    s.answer("/a1/gone.jpg", 0);
    ASSERT_FALSE(makeFeedFolder(own.file("cache"), s.url("/planet.json")).empty());
    own.write("cache/" + PWFeedFolderName(s.url("/planet.json"), 0) + "/planet.json",
              feedJSON({{"a1", {"gone.jpg"}}}));
    auto offlineClock = std::make_shared<PWSimulatedWallClock>();
    PWLoaderEnvironment env;
    env.cacheHome = own.path() + "/cache";
    Collector second;
    auto offline = makeLoader(s.url("/planet.json"), &second, offlineClock, env);
    offline->start();
    offline->want();
    ASSERT_TRUE(pump(*queue, [&] { return second.notes.size() == 1; }));
    ASSERT_TRUE(offlineClock->waitForSleeps(1, 20));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.requests("/a1/gone.jpg"), 1);
    EXPECT_EQ(s.requests("/planet.json"), 0);
}

// The offline back-off is measured on the monotonic clock: a wall clock set
// back a year while offline (an RTC put right by NTP at boot) does not keep
// the loader from the network for a year. And a feed whose read the wall
// clock now puts in the future counts as old.
TEST_F(PWLoaderTest, AWallClockSetBackAYearChangesNoWaitOrBackOff) {
    constexpr double kYear = 365 * 86400.0;
    site.setMode(PlanetSite::Mode::noAnswer);
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    testing::internal::CaptureStderr();
    loader->start();
    loader->want();
    ASSERT_TRUE(clock->waitForSleeps(1, 20));
    EXPECT_EQ(site.requests("/planet.json"), 1);
    clock->jumpWall(-kYear);
    clock->advance(PWLoader::kWaitSeconds);  // ends the sleep and the back-off
    ASSERT_TRUE(clock->waitForSleeps(2, 20));
    EXPECT_EQ(site.requests("/planet.json"), 2) << "the feed was not asked for again";

    // Online again; the feed is read now, then the clock is set back.
    serveTwoArticles();
    site.setMode(PlanetSite::Mode::serve);
    clock->advance(PWLoader::kWaitSeconds);
    ASSERT_TRUE(pump(*queue, [&] { return got.slides.size() == 1; }));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(site.requests("/planet.json"), 3);
    clock->jumpWall(-kYear);
    wantOne(*loader, got);
    ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == 4; }))
        << "a read in the future was taken as fresh";
    wantOne(*loader, got);
    EXPECT_EQ(site.requests("/planet.json"), 4) << "the new read is fresh";
}
