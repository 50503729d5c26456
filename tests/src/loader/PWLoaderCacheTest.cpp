// The loader in its cache home: a new account's cache made with its parents,
// a feed given for one run that leaves the stored feed's cache alone, the
// size limit over the photos of every feed, and the feed or recent list that
// cannot be stored said once.
#include "PWLoader.h"

#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LoaderHarness.h"

namespace {

size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

int modeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

class PWLoaderCacheTest : public LoaderHarness {
protected:
    void SetUp() override {
        LoaderHarness::SetUp();
        photoA = makePhoto("a.jpg", 320, 240, 20, 20);
        photoB = makePhoto("b.jpg", 240, 320, 150, 200);
    }
    std::string photoA, photoB;
};

}  // namespace

// An account without ~/.cache (or with XDG_CACHE_HOME naming a folder not
// made yet): the cache home is made with its parents, 0700 each, and the
// first photo is cached.
TEST_F(PWLoaderCacheTest, ANewAccountsCacheIsMadeWithItsParents) {
    site.put("/planet.json", feedJSON({{"a1", {"A.jpg"}}}));
    site.put("/a1/A.jpg", photoA);
    cache.write("account/.keep", "");
    ASSERT_EQ(chmod(cache.file("account").c_str(), 0755), 0);
    PWLoaderEnvironment env;
    env.cacheHome = cache.file("account/.cache/Perlwing Photos");
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got, nullptr, env);
    std::string log;
    ASSERT_NO_FATAL_FAILURE(runFor(*loader, got, 1, &log));
    EXPECT_EQ(log.find("cannot store"), std::string::npos) << log;
    const std::string folder = env.cacheHome + "/" + PWFeedFolderName(site.url("/planet.json"), 0);
    EXPECT_EQ(cache.read(folder.substr(cache.path().size() + 1) + "/photos/a1-A.jpg"), photoA);
    EXPECT_EQ(modeOf(cache.file("account")), 0755) << "a folder that was there is left as it is";
    EXPECT_EQ(modeOf(cache.file("account/.cache")), 0700);
    EXPECT_EQ(modeOf(env.cacheHome), 0700);
}

// The cache of the old layout belongs to the stored feed A. A run with feed B
// given for that run alone shows B's photos, not A's; A's cache is taken
// over whole and is still there for A's next run, which needs no network.
TEST_F(PWLoaderCacheTest, AFeedForOneRunLeavesTheStoredFeedsCacheAlone) {
    const std::string feedA = site.url("/a.json"), feedB = site.url("/b.json");
    const std::string cachedA = feedJSON({{"a1", {"A.jpg"}}, {"a2", {"B.jpg"}}});
    cache.write("Perlwing Photos/planet.json", cachedA);
    cache.write("Perlwing Photos/photos/a1-A.jpg", photoA);
    cache.write("Perlwing Photos/photos/a2-B.jpg", photoB);
    PWRecentList recent;
    recent.remember("a2");
    ASSERT_TRUE(recent.save(cache.file("Perlwing Photos/recent.plist")));
    site.put("/a.json", feedJSON({{"a1", {"A.jpg"}}, {"a2", {"B.jpg"}}}));
    site.put("/b.json", feedJSON({{"b1", {"C.jpg"}}}));
    site.put("/b1/C.jpg", photoB);

    PWLoaderEnvironment env;
    env.storedFeed = feedA;
    {
        Collector got;
        auto loader = makeLoader(feedB, &got, nullptr, env);
        std::string log;
        ASSERT_NO_FATAL_FAILURE(runFor(*loader, got, 2, &log));
        for (auto &slide : got.slides) EXPECT_EQ(slide->articleID, "b1");
        EXPECT_EQ(site.requests("/a.json"), 0);
    }
    const std::string a = "Perlwing Photos/" + PWFeedFolderName(feedA, 0);
    EXPECT_EQ(cache.read(a + "/planet.json"), cachedA);
    EXPECT_EQ(listFolder(cache.file(a + "/photos")),
              (std::set<std::string>{"a1-A.jpg", "a2-B.jpg"}));
    EXPECT_EQ(PWRecentList::load(cache.file(a + "/recent.plist")).ids(),
              std::vector<std::string>{"a2"});

    // A's next run, with the site gone: from its cache alone, a1 first
    // (a2 was shown last).
    site.setMode(PlanetSite::Mode::noAnswer);
    const int before = site.totalRequests();
    Collector got;
    auto loader = makeLoader(feedA, &got, nullptr, env);
    std::string log;
    ASSERT_NO_FATAL_FAILURE(runFor(*loader, got, 2, &log));
    EXPECT_EQ(got.slides[0]->articleID, "a1");
    EXPECT_EQ(got.slides[1]->articleID, "a2");
    EXPECT_EQ(site.requests("/a1/A.jpg") + site.requests("/a2/B.jpg"), 0);
    EXPECT_LE(site.totalRequests() - before, 1) << "only the refresh of the feed";
}

// "CacheLimitMB" bounds the photos of every feed together: a feed used once
// does not keep its photos for ever, and its folder goes with them; the
// folder of a feed a loader is using stays, even without photos.
TEST_F(PWLoaderCacheTest, TheLimitHoldsForEveryFeedTogether) {
    const std::string home = cacheHome();
    const std::string once = makeFeedFolder(home, "https://once.example/planet.json");
    ASSERT_FALSE(once.empty());
    cache.write(once.substr(cache.path().size() + 1) + "/planet.json", "a feed used once");
    // 60 MiB (sparse: no disk space taken), shown a day ago.
    const std::string big = once + "/photos/o1-X.jpg";
    int fd = open(big.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(60) << 20), 0);
    close(fd);
    struct timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, big.c_str(), old, 0), 0);
    // Another loader's feed, in use and without photos.
    auto inUse = PWFeedFolder::open(home, "https://busy.example/planet.json", "", nullptr);
    ASSERT_TRUE(inUse);

    site.put("/planet.json", feedJSON({{"a1", {"A.jpg"}}}));
    site.put("/a1/A.jpg", photoA);
    PWLoaderEnvironment env;
    env.cacheLimitMB = 50;
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got, nullptr, env);
    std::string log;
    ASSERT_NO_FATAL_FAILURE(runFor(*loader, got, 1, &log));
    EXPECT_FALSE(exists(once)) << "the photo shown longest ago went, and its folder with it";
    EXPECT_TRUE(exists(inUse->path()));
    EXPECT_EQ(readCache("photos/a1-A.jpg"), photoA);
}

// A planet.json or recent.plist that cannot be written is said, once per
// start each, with the system's reason; the show goes on.
TEST_F(PWLoaderCacheTest, AFeedOrRecentListThatCannotBeStoredIsSaidOnce) {
    site.put("/planet.json", feedJSON({{"a1", {"A.jpg"}}, {"a2", {"B.jpg"}}}));
    site.put("/a1/A.jpg", photoA);
    site.put("/a2/B.jpg", photoB);
    ASSERT_FALSE(makeFeedFolder(cacheHome(), site.url("/planet.json")).empty());
    // Folders where the files should be: every write fails with EISDIR.
    cache.write(cacheName("planet.json/.keep"), "");
    cache.write(cacheName("recent.plist/.keep"), "");
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    testing::internal::CaptureStderr();
    loader->start();
    for (int i = 0; i < 4; i++) ASSERT_NO_FATAL_FAILURE(wantOne(*loader, got));
    clock->advance(PWLoader::kRefreshSeconds + 1);  // a second network read
    ASSERT_NO_FATAL_FAILURE(wantOne(*loader, got));
    ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == 2; }));
    ASSERT_NO_FATAL_FAILURE(wantOne(*loader, got));
    loader->stop();
    ASSERT_TRUE(loader->waitUntilEnded(20));
    std::string log = testing::internal::GetCapturedStderr();
    for (const char *name : {"planet.json", "recent.plist"})
        EXPECT_EQ(
            count(log, "Perlwing Photos: cannot store " + cacheFile(name) + ": Is a directory\n"),
            1u)
            << log;
    EXPECT_EQ(count(log, "cannot store"), 2u) << log;
    EXPECT_TRUE(got.notes.empty());
}
