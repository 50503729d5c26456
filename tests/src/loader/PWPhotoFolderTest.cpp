// What the loader removes from the cache's photos folder: pruning after a
// network read of the feed, and trimming to the size limit after a download.
// Whatever else stands in the folder (folders, links, pipes, other writers'
// temporary files), or a "photos" that is not a real folder, is left alone.
#include "PWPhotoFolder.h"

#include <climits>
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

class PWPhotoFolderTest : public LoaderHarness {
protected:
    void SetUp() override {
        LoaderHarness::SetUp();
        photo = makePhoto("a.jpg", 320, 240, 20, 20);
        feed = feedJSON({{"a1", {"A.jpg"}}});
        site.put("/planet.json", feed);
        site.put("/a1/A.jpg", photo);
    }
    // Starts a loader on the cached feed and waits until its refresh (a
    // network read) has been made and a slide delivered after it.
    void readFromTheNetwork(Collector &got) {
        auto loader = makeLoader(site.url("/planet.json"), &got);
        loader->start();
        ASSERT_NO_FATAL_FAILURE(wantOne(*loader, got));
        ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == 1; }));
        ASSERT_NO_FATAL_FAILURE(wantOne(*loader, got));
    }

    std::string photo, feed;
};

}  // namespace

TEST_F(PWPhotoFolderTest, PruningRemovesOnlyFilesAndLinksThatLeftTheFeed) {
    prefill(feed, {{"a1-A.jpg", photo}});
    cache.write("elsewhere/target.jpg", "the user's own file");
    cache.write(cacheName("photos/sub/inner.jpg"), "a file in a folder");
    enum Kind { kFile, kLinkToFile, kDanglingLink, kFolder, kPipe };
    static const struct {
        const char *name;
        Kind kind;
        bool stays;
    } kCases[] = {
        {"a1-A.jpg", kFile, true},         // still in the feed
        {"gone.jpg", kFile, false},        // left the feed
        {".partial", kFile, true},         // another writer's temporary file
        {"link.jpg", kLinkToFile, false},  // the link goes, its target stays
        {"dangling.jpg", kDanglingLink, false},
        {"sub", kFolder, true},     // never entered, never removed
        {"pipe.jpg", kPipe, true},  // neither a file nor a link
    };
    for (auto &c : kCases) {
        std::string path = cacheFile("photos/") + c.name;
        switch (c.kind) {
            case kFile:
                if (!exists(path)) cache.write(cacheName("photos/") + c.name, "x");
                break;
            case kLinkToFile:
                ASSERT_EQ(symlink(cache.file("elsewhere/target.jpg").c_str(), path.c_str()), 0);
                break;
            case kDanglingLink:
                ASSERT_EQ(symlink("/nonexistent/bird.jpg", path.c_str()), 0);
                break;
            case kFolder:
                break;
            case kPipe:
                ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
                break;
        }
    }
    Collector got;
    ASSERT_NO_FATAL_FAILURE(readFromTheNetwork(got));
    std::set<std::string> left = listFolder(cacheFile("photos"));
    for (auto &c : kCases) EXPECT_EQ(left.count(c.name), c.stays ? 1u : 0u) << c.name;
    EXPECT_EQ(cache.read("elsewhere/target.jpg"), "the user's own file");
    EXPECT_EQ(readCache("photos/sub/inner.jpg"), "a file in a folder");
}

TEST_F(PWPhotoFolderTest, APhotosFolderThatIsNoRealFolderIsNotPruned) {
    static const struct {
        bool link;  // a symbolic link to a folder of the user's; else a file
        const char *logged;
    } kCases[] = {
        {true, "photos is a symbolic link, not a folder"},
        {false, "photos is not a folder"},
    };
    for (auto &c : kCases) {
        SCOPED_TRACE(c.logged);
        TempDir own;
        std::string cacheDir = makeFeedFolder(own.file("cache"), site.url("/planet.json"));
        ASSERT_FALSE(cacheDir.empty());
        const std::string folder = cacheDir.substr(own.path().size() + 1);
        own.write(folder + "/planet.json", feed);
        ASSERT_EQ(rmdir((cacheDir + "/photos").c_str()), 0);
        if (c.link) {
            own.write("mine/a1-A.jpg", photo);
            own.write("mine/holiday.jpg", "the user's photo");
            own.write("mine/album/beach.jpg", "another");
            ASSERT_EQ(symlink(own.file("mine").c_str(), (cacheDir + "/photos").c_str()), 0);
        } else {
            own.write(folder + "/photos", "a file where the folder should be");
        }
        PWLoaderEnvironment env;
        env.cacheHome = own.file("cache");
        Collector got;
        auto loader = makeLoader(site.url("/planet.json"), &got, nullptr, env);
        const int feedReads = site.requests("/planet.json");
        testing::internal::CaptureStderr();
        loader->start();
        loader->want();
        // A slide (from the linked folder, or from the downloaded bytes);
        // the refresh after it reads the feed from the network.
        ASSERT_TRUE(pump(*queue, [&] { return !got.slides.empty() || !got.notes.empty(); }));
        ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == feedReads + 1; }));
        loader->want();
        ASSERT_TRUE(pump(*queue, [&] { return got.slides.size() + got.notes.size() >= 2; }));
        loader->stop();
        ASSERT_TRUE(loader->waitUntilEnded(20));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(
            count(log, "Perlwing Photos: no photo is pruned: " + cacheDir + "/" + c.logged + "\n"),
            1u)
            << log;
        if (c.link) {
            EXPECT_EQ(listFolder(own.file("mine")),
                      (std::set<std::string>{"a1-A.jpg", "holiday.jpg", "album"}));
            EXPECT_EQ(own.read("mine/album/beach.jpg"), "another");
        } else {
            EXPECT_EQ(own.read(folder + "/photos"), "a file where the folder should be");
        }
    }
}

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;

// A photo of `mib` MiB (sparse: no disk space taken) last modified `age`
// seconds ago.
void writeSized(const std::string &path, double mib, double age) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(ftruncate(fd, off_t(mib * double(kMiB))), 0);
    close(fd);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct timespec times[2] = {now, {now.tv_sec - time_t(age), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

}  // namespace

TEST(PWTrimPhotos, RemovesTheLeastRecentlyShownUntilWithinTheLimit) {
    struct File {
        const char *name;
        double mib, age;  // age in seconds since last shown
    };
    static const struct {
        const char *what;
        std::vector<File> files;
        std::set<std::string> keep;
        uint64_t limitMiB;
        std::set<std::string> left;
    } kCases[] = {
        {"within the limit", {{"a", 20, 300}, {"b", 20, 200}}, {}, 40, {"a", "b"}},
        {"oldest first, only as many as needed",
         {{"a", 20, 100}, {"b", 20, 300}, {"c", 20, 200}},
         {},
         45,
         {"a", "c"}},
        {"two to go", {{"a", 20, 100}, {"b", 20, 300}, {"c", 20, 200}}, {}, 25, {"a"}},
        {"kept ones count but stay",
         {{"a", 20, 100}, {"b", 20, 300}, {"c", 20, 200}},
         {"b"},
         45,
         {"a", "b"}},
        {"kept ones alone too large",
         {{"a", 30, 100}, {"b", 30, 300}, {"c", 1, 50}},
         {"a", "b"},
         50,
         {"a", "b"}},
        {"the same age: by name", {{"b", 20, 100}, {"a", 20, 100}}, {}, 30, {"b"}},
    };
    for (auto &c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("photos").c_str(), 0755), 0);
        for (auto &f : c.files) writeSized(dir.file("photos/") + f.name, f.mib, f.age);
        std::set<std::string> keep;
        for (auto &name : c.keep) keep.insert(dir.file("photos/") + name);
        std::string error;
        EXPECT_TRUE(PWTrimPhotos({dir.file("photos")}, c.limitMiB * kMiB, keep, &error)) << error;
        EXPECT_EQ(listFolder(dir.file("photos")), c.left);
    }
}

TEST(PWTrimPhotos, CountsAndRemovesOnlyPhotosInARealFolder) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("photos").c_str(), 0755), 0);
    writeSized(dir.file("photos/old.jpg"), 10, 900);
    writeSized(dir.file("photos/.partial"), 60, 1000);  // another writer's
    writeSized(dir.file("target.jpg"), 60, 1000);
    ASSERT_EQ(symlink(dir.file("target.jpg").c_str(), dir.file("photos/link.jpg").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("photos/sub").c_str(), 0755), 0);
    writeSized(dir.file("photos/sub/inner.jpg"), 60, 1000);
    std::string error;
    EXPECT_TRUE(PWTrimPhotos({dir.file("photos")}, 50 * kMiB, {}, &error)) << error;
    EXPECT_EQ(listFolder(dir.file("photos")),
              (std::set<std::string>{"old.jpg", ".partial", "link.jpg", "sub"}));
    EXPECT_TRUE(PWTrimPhotos({dir.file("photos")}, 5 * kMiB, {}, &error)) << error;
    EXPECT_EQ(listFolder(dir.file("photos")),
              (std::set<std::string>{".partial", "link.jpg", "sub"}));
    EXPECT_TRUE(exists(dir.file("target.jpg")));
    EXPECT_TRUE(exists(dir.file("photos/sub/inner.jpg")));

    // A link standing for the folder: nothing is removed.
    ASSERT_EQ(mkdir(dir.file("mine").c_str(), 0755), 0);
    writeSized(dir.file("mine/holiday.jpg"), 10, 900);
    ASSERT_EQ(symlink(dir.file("mine").c_str(), dir.file("linked").c_str()), 0);
    EXPECT_FALSE(PWTrimPhotos({dir.file("linked")}, 0, {}, &error));
    EXPECT_EQ(error, dir.file("linked") + " is a symbolic link, not a folder");
    EXPECT_TRUE(exists(dir.file("mine/holiday.jpg")));
}

// The limit holds for the photos of every feed together: the photo shown
// longest ago goes first, whichever feed's it is; a folder that cannot be
// trimmed is said, and the others are trimmed all the same.
TEST(PWTrimPhotos, TrimsTheFoldersOfEveryFeedTogether) {
    TempDir dir;
    for (const char *folder : {"one", "two", "mine"})
        ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0755), 0);
    writeSized(dir.file("one/recent.jpg"), 20, 100);
    writeSized(dir.file("one/oldest.jpg"), 20, 900);
    writeSized(dir.file("two/old.jpg"), 20, 500);
    writeSized(dir.file("two/kept.jpg"), 20, 1000);
    writeSized(dir.file("mine/holiday.jpg"), 20, 2000);
    ASSERT_EQ(symlink(dir.file("mine").c_str(), dir.file("linked").c_str()), 0);
    std::string error;
    EXPECT_FALSE(
        PWTrimPhotos({dir.file("one"), dir.file("linked"), dir.file("two"), dir.file("missing")},
                     45 * kMiB, {dir.file("two/kept.jpg")}, &error));
    EXPECT_EQ(error, dir.file("linked") + " is a symbolic link, not a folder");
    EXPECT_EQ(listFolder(dir.file("one")), std::set<std::string>{"recent.jpg"});
    EXPECT_EQ(listFolder(dir.file("two")), std::set<std::string>{"kept.jpg"});
    EXPECT_TRUE(exists(dir.file("mine/holiday.jpg")));
}

TEST(PWTrimPhotos, TheLimitIsAtLeastFiftyMiB) {
    static const struct {
        long long setting;
        uint64_t bytes;
    } kCases[] = {
        {0, 50 * kMiB}, {-5, 50 * kMiB}, {49, 50 * kMiB}, {50, 50 * kMiB}, {1024, 1024 * kMiB}};
    for (auto &c : kCases) EXPECT_EQ(PWCacheLimitBytes(c.setting), c.bytes) << c.setting;
    EXPECT_GT(PWCacheLimitBytes(LLONG_MAX), 1024 * kMiB) << "no overflow";
    auto queue = std::make_shared<PWMainQueue>();
    EXPECT_EQ(PWLoader("http://127.0.0.1:1/planet.json", 64, 48, 1024, queue).cacheLimitBytes(),
              1024 * kMiB);
}

TEST_F(PWPhotoFolderTest, ADownloadTrimsTheCacheKeepingWhatWasShownLastAndWhatComesNext) {
    // The recent list fixes the order: c (cached, shown first), new (to be
    // downloaded), o1, o2 (cached, 30 MiB each). The limit is 50 MiB.
    std::string feedBytes =
        feedJSON({{"c", {"C.jpg"}}, {"new", {"N.jpg"}}, {"o1", {"X.jpg"}}, {"o2", {"X.jpg"}}});
    prefill(feedBytes, {{"c-C.jpg", photo}}, {"c", "new", "o1", "o2"});
    site.put("/planet.json", feedBytes);
    site.put("/new/N.jpg", photo);
    writeSized(cacheFile("photos/o1-X.jpg"), 30, 3 * 86400);
    writeSized(cacheFile("photos/o2-X.jpg"), 30, 2 * 86400);
    struct timespec old[2] = {{0, UTIME_OMIT}, {time(nullptr) - 4 * 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, cacheFile("photos/c-C.jpg").c_str(), old, 0), 0);

    PWLoaderEnvironment env;
    env.cacheLimitMB = 50;
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got, nullptr, env);
    loader->start();
    ASSERT_NO_FATAL_FAILURE(wantOne(*loader, got));
    EXPECT_EQ(got.slides[0]->articleID, "c");
    ASSERT_NO_FATAL_FAILURE(wantOne(*loader, got));
    EXPECT_EQ(got.slides[1]->articleID, "new");
    // c was touched when shown, so it is newer than o2, which goes; o1 is
    // the next article and stays, and the folder is then within the limit.
    EXPECT_EQ(listFolder(cacheFile("photos")),
              (std::set<std::string>{"c-C.jpg", "new-N.jpg", "o1-X.jpg"}));
}
