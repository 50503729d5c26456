// What the loader removes from the cache's photos folder: pruning after a
// network read of the feed, and trimming to the size limit after a download.
// Whatever else stands in the folder (folders, links, pipes, other writers'
// temporary files), or a "photos" that is not a real folder, is left alone.
#include "PWPhotoFolder.h"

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
        wantOne(*loader, got);
        ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == 1; }));
        wantOne(*loader, got);
    }

    std::string photo, feed;
};

}  // namespace

TEST_F(PWPhotoFolderTest, PruningRemovesOnlyFilesAndLinksThatLeftTheFeed) {
    prefill(feed, {{"a1-A.jpg", photo}});
    cache.write("elsewhere/target.jpg", "the user's own file");
    cache.write("Perlwing Photos/photos/sub/inner.jpg", "a file in a folder");
    enum Kind { kFile, kLinkToFile, kDanglingLink, kFolder, kPipe };
    static const struct {
        const char *name;
        Kind kind;
        bool stays;
    } kCases[] = {
        {"a1-A.jpg", kFile, true},       // still in the feed
        {"gone.jpg", kFile, false},      // left the feed
        {".partial", kFile, true},       // another writer's temporary file
        {"link.jpg", kLinkToFile, false},  // the link goes, its target stays
        {"dangling.jpg", kDanglingLink, false},
        {"sub", kFolder, true},          // never entered, never removed
        {"pipe.jpg", kPipe, true},       // neither a file nor a link
    };
    for (auto &c : kCases) {
        std::string path = cacheFile("photos/") + c.name;
        switch (c.kind) {
        case kFile:
            if (!exists(path)) cache.write(std::string("Perlwing Photos/photos/") + c.name, "x");
            break;
        case kLinkToFile: ASSERT_EQ(symlink(cache.file("elsewhere/target.jpg").c_str(), path.c_str()), 0); break;
        case kDanglingLink: ASSERT_EQ(symlink("/nonexistent/bird.jpg", path.c_str()), 0); break;
        case kFolder: break;
        case kPipe: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
        }
    }
    Collector got;
    readFromTheNetwork(got);
    std::set<std::string> left = listFolder(cacheFile("photos"));
    for (auto &c : kCases) EXPECT_EQ(left.count(c.name), c.stays ? 1u : 0u) << c.name;
    EXPECT_EQ(cache.read("elsewhere/target.jpg"), "the user's own file");
    EXPECT_EQ(cache.read("Perlwing Photos/photos/sub/inner.jpg"), "a file in a folder");
}

TEST_F(PWPhotoFolderTest, APhotosFolderThatIsNoRealFolderIsNotPruned) {
    static const struct {
        bool link;  // a symbolic link to a folder of the user's; else a file
        const char *logged;
    } kCases[] = {
        {true, "photos is a symbolic link, not a folder"},
    };
    for (auto &c : kCases) {
        SCOPED_TRACE(c.logged);
        TempDir own;
        std::string cacheDir = own.path() + "/cache";
        own.write("cache/planet.json", feed);
        if (c.link) {
            own.write("mine/a1-A.jpg", photo);
            own.write("mine/holiday.jpg", "the user's photo");
            own.write("mine/album/beach.jpg", "another");
            ASSERT_EQ(symlink(own.file("mine").c_str(), (cacheDir + "/photos").c_str()), 0);
        } else {
            own.write("cache/photos", "a file where the folder should be");
        }
        PWLoaderEnvironment env;
        env.cacheDir = cacheDir;
        Collector got;
        auto loader = makeLoader(site.url("/planet.json"), &got, nullptr, env);
        testing::internal::CaptureStderr();
        loader->start();
        loader->want();
        // A slide (from the linked folder, or from the downloaded bytes);
        // the refresh after it reads the feed from the network.
        ASSERT_TRUE(pump(*queue, [&] { return !got.slides.empty() || !got.notes.empty(); }));
        ASSERT_TRUE(pump(*queue, [&] { return site.requests("/planet.json") == 1; }));
        loader->want();
        ASSERT_TRUE(pump(*queue, [&] { return got.slides.size() + got.notes.size() >= 2; }));
        loader->stop();
        ASSERT_TRUE(loader->waitUntilEnded(20));
        std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(count(log, "Perlwing Photos: no photo is pruned: " + cacheDir + "/" + c.logged + "\n"), 1u)
            << log;
        if (c.link) {
            EXPECT_EQ(listFolder(own.file("mine")), (std::set<std::string>{"a1-A.jpg", "holiday.jpg", "album"}));
            EXPECT_EQ(own.read("mine/album/beach.jpg"), "another");
        } else {
            EXPECT_EQ(own.read("cache/photos"), "a file where the folder should be");
        }
    }
}
