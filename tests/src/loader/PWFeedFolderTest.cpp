// One folder per feed in the cache home: named from a hash, recording its
// feed, never served to another feed; the old single-feed layout taken over
// whole by the stored feed, also when loaders start at once; folders left
// without photos removed unless a loader holds them.
#include "PWFeedFolder.h"

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "LoaderHarness.h"
#include "TempDir.h"

namespace {

// The mask drops the file type bits that st_mode also carries, so the result compares directly
// with a value such as 0700. A failed stat gives -1, which no real mode equals.
int modeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Whole seconds only. A missing file gives -1, so a photo lost on the way fails the comparison
// too.
long long mtimeOf(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_mtim.tv_sec : -1;
}

const std::string kA = "https://birds.example/planet.json";
const std::string kB = "https://other.example/planet.json";

}  // namespace

// The second feed would climb out of the cache home if its text became a path, and the third holds
// a line break. Both must still get a folder directly in home and be recorded byte for byte.
TEST(PWFeedFolderTest, AFeedsFolderIsNamedByAHashAndRecordsTheFeed) {
    TempDir dir;
    const std::string home = dir.file("Perlwing Photos");
    for (const std::string &feed : {kA, std::string("http://x/../../../etc/planet.json"),
                                    std::string("http://x/\n/planet.json")}) {
        SCOPED_TRACE(feed);
        std::string error;
        auto folder = PWFeedFolder::open(home, feed, "", &error);
        ASSERT_TRUE(folder) << error;
        EXPECT_EQ(folder->path(), home + "/" + PWFeedFolderName(feed, 0));
        EXPECT_EQ(dir.read("Perlwing Photos/" + PWFeedFolderName(feed, 0) + "/feed-url"), feed);
        EXPECT_EQ(modeOf(folder->path()), 0700);
        EXPECT_EQ(modeOf(folder->path() + "/photos"), 0700);
        // Found again, by this loader or the next.
        auto again = PWFeedFolder::open(home, feed, "", &error);
        // The first handle is still alive here, so holding a folder must not keep a second open of
        // the same feed from finding it.
        ASSERT_TRUE(again) << error;
        EXPECT_EQ(again->path(), folder->path());
    }
    EXPECT_NE(PWFeedFolderName(kA, 0), PWFeedFolderName(kB, 0));
    // The three feeds of the loop share one home, and opening each a second time added no folder.
    EXPECT_EQ(PWFeedFolders(home).size(), 3u);
}

TEST(PWFeedFolderTest, APlaceHeldByAnythingButTheFeedsOwnFolderIsPassedBy) {
    enum Kind { kOtherRecord, kNoRecord, kFile, kLinkToTheFeedsFolder };
    static const struct {
        const char *what;
        Kind kind;
    } kCases[] = {
        {"another feed's folder (a hash collision)", kOtherRecord},
        {"a folder without a record", kNoRecord},
        {"a file", kFile},
        {"a link to a folder that records the feed", kLinkToTheFeedsFolder},
    };
    for (auto &c : kCases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        // Relative to the test's folder, as TempDir's write and read take it, while
        // PWFeedFolder::open gets the full path from dir.file.
        const std::string taken = "Perlwing Photos/" + PWFeedFolderName(kA, 0);
        switch (c.kind) {
            case kOtherRecord:
                dir.write(taken + "/feed-url", kB);
                dir.write(taken + "/planet.json", "the other feed");
                break;
            case kNoRecord:
                dir.write(taken + "/planet.json", "whose?");
                break;
            case kFile:
                dir.write(taken, "a file");
                break;
            // The record behind the link does name kA, so comparing feed-url alone would accept
            // this place; it has to be turned down for being a link. The home is made by hand
            // because symlink creates no parent folders.
            case kLinkToTheFeedsFolder:
                dir.write("elsewhere/feed-url", kA);
                dir.write("elsewhere/planet.json", "not the cache's");
                ASSERT_EQ(mkdir(dir.file("Perlwing Photos").c_str(), 0700), 0);
                ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file(taken).c_str()), 0);
                break;
        }
        std::string error;
        auto folder = PWFeedFolder::open(dir.file("Perlwing Photos"), kA, "", &error);
        ASSERT_TRUE(folder) << error;
        // With place 0 taken, the feed gets the name made with 1.
        EXPECT_EQ(folder->path(), dir.file("Perlwing Photos/" + PWFeedFolderName(kA, 1)));
        // The new folder starts without a feed: nothing was taken over from whatever holds place
        // 0.
        EXPECT_FALSE(exists(folder->path() + "/planet.json"));
        if (c.kind == kOtherRecord) {
            EXPECT_EQ(dir.read(taken + "/planet.json"), "the other feed");
        }
    }

    // Every place taken: no folder, and why.
    TempDir dir;
    // Gives each place from 0 to kPlaces - 1 a record of kB, so that none is left for kA.
    for (int k = 0; k < PWFeedFolder::kPlaces; k++)
        dir.write("Perlwing Photos/" + PWFeedFolderName(kA, k) + "/feed-url", kB);
    std::string error;
    EXPECT_FALSE(PWFeedFolder::open(dir.file("Perlwing Photos"), kA, "", &error));
    EXPECT_EQ(error, "every place in " + dir.file("Perlwing Photos") + " for the folder of " + kA +
                         " is taken by another");
}

TEST(PWFeedFolderTest, TheOldLayoutGoesWholeToTheStoredFeed) {
    TempDir dir;
    const std::string home = dir.file("Perlwing Photos");
    dir.write("Perlwing Photos/planet.json", "A's feed");
    dir.write("Perlwing Photos/recent.plist", "A's recent list");
    dir.write("Perlwing Photos/photos/a1-X.jpg", "photo X");
    dir.write("Perlwing Photos/photos/a2-Y.jpg", "photo Y");
    // The first entry is the access time, left alone by UTIME_OMIT; the second sets the
    // modification time to a moment long past. A takeover that wrote the photo anew would stamp it
    // with the present and fail the check below.
    struct timespec shown[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (home + "/photos/a1-X.jpg").c_str(), shown, 0), 0);

    // A loader of another feed (given for one run) starts first.
    std::string error;
    // The folder asked for is kB's, but the third argument names kA as the owner of the old
    // layout. This one call must therefore fill kA's folder and leave kB's without any of the old
    // files.
    auto other = PWFeedFolder::open(home, kB, kA, &error);
    ASSERT_TRUE(other) << error;
    EXPECT_EQ(listFolder(other->path()), (std::set<std::string>{"feed-url", "photos"}));
    EXPECT_TRUE(listFolder(other->path() + "/photos").empty());

    const std::string a = "Perlwing Photos/" + PWFeedFolderName(kA, 0);
    EXPECT_EQ(dir.read(a + "/feed-url"), kA);
    EXPECT_EQ(dir.read(a + "/planet.json"), "A's feed");
    EXPECT_EQ(dir.read(a + "/recent.plist"), "A's recent list");
    EXPECT_EQ(dir.read(a + "/photos/a1-X.jpg"), "photo X");
    EXPECT_EQ(dir.read(a + "/photos/a2-Y.jpg"), "photo Y");
    EXPECT_EQ(mtimeOf(dir.file(a + "/photos/a1-X.jpg")), 1600000000) << "when it was last shown";
    // An exact listing: it also proves that the old planet.json, recent.plist and photos no longer
    // stand directly in the home.
    EXPECT_EQ(listFolder(home),
              (std::set<std::string>{".lock", PWFeedFolderName(kA, 0), PWFeedFolderName(kB, 0)}));
}

// Loaders starting at once (one per output, or one per screen in separate
// processes): the old cache goes to one folder, whole, and each feed has one
// folder.
TEST(PWFeedFolderTest, LoadersStartingAtOnceNeitherLoseNorSplitTheOldCache) {
    constexpr int kRounds = 10, kLoaders = 6, kPhotos = 30;
    for (int round = 0; round < kRounds; round++) {
        SCOPED_TRACE(round);
        TempDir dir;
        const std::string home = dir.file("Perlwing Photos");
        dir.write("Perlwing Photos/planet.json", "A's feed");
        for (int i = 0; i < kPhotos; i++)
            dir.write("Perlwing Photos/photos/p" + std::to_string(i) + ".jpg", "photo");
        std::atomic<int> ready{0};
        std::vector<std::string> paths(kLoaders);
        std::vector<std::thread> threads;
        for (int i = 0; i < kLoaders; i++) {
            threads.emplace_back([&, i] {
                // Each thread counts itself in and then spins until all six are there, so that the
                // calls to open overlap as much as possible.
                ready++;
                while (ready < kLoaders) std::this_thread::yield();
                // Threads 1, 3 and 5 open kA's folder, 0, 2 and 4 open kB's, and all name kA as
                // the stored feed, so any of them may be the one that moves the old cache.
                auto folder = PWFeedFolder::open(home, i % 2 ? kA : kB, kA, nullptr);
                // The vector has its full size before the threads start and each writes only its
                // own element, so no lock is needed. A failed open leaves the element empty, which
                // fails the path check after the join.
                if (folder) paths[i] = folder->path();
            });
        }
        for (auto &t : threads) t.join();
        // Every path must be at place 0; a loader that took a half-made folder for another feed's
        // would show up at place 1.
        for (int i = 0; i < kLoaders; i++)
            EXPECT_EQ(paths[i], home + "/" + PWFeedFolderName(i % 2 ? kA : kB, 0)) << i;
        const std::string a = home + "/" + PWFeedFolderName(kA, 0);
        EXPECT_EQ(listFolder(a + "/photos").size(), size_t(kPhotos));
        EXPECT_EQ(dir.read("Perlwing Photos/" + PWFeedFolderName(kA, 0) + "/planet.json"),
                  "A's feed");
        EXPECT_EQ(PWFeedFolders(home).size(), 2u);
    }
}

TEST(PWFeedFolderTest, FoldersLeftWithoutPhotosGoUnlessALoaderHoldsThem) {
    TempDir dir;
    const std::string home = dir.file("Perlwing Photos");
    const std::string kC = "https://third.example/planet.json";
    std::string error;
    // The returned handle is a temporary that dies with this statement, so the folder stays on
    // disk but nobody holds it.
    ASSERT_TRUE(PWFeedFolder::open(home, kA, "", &error)) << error;  // let go at once
    auto held = PWFeedFolder::open(home, kB, "", &error);
    ASSERT_TRUE(held) << error;
    ASSERT_TRUE(PWFeedFolder::open(home, kC, "", &error)) << error;
    const std::string a = "Perlwing Photos/" + PWFeedFolderName(kA, 0);
    const std::string c = "Perlwing Photos/" + PWFeedFolderName(kC, 0);
    dir.write(a + "/planet.json", "A's feed");
    // Neither the feed file nor this partial download counts as a photo, so A's folder must still
    // go.
    dir.write(a + "/photos/.partial", "a writer that died");
    dir.write(c + "/photos/c1-X.jpg", "a photo");
    // What a process that died while making or removing a folder left.
    dir.write("Perlwing Photos/.new-x1y2z3/feed-url", kA);
    // This leftover goes although it has a .jpg in its photos folder, unlike C's folder, which a
    // photo keeps.
    dir.write("Perlwing Photos/.gone-feed-0123/photos/a1-X.jpg", "x");
    // A feed folder holding something of someone else's.
    const std::string kD = "https://fourth.example/planet.json";
    ASSERT_TRUE(PWFeedFolder::open(home, kD, "", &error)) << error;
    const std::string d = "Perlwing Photos/" + PWFeedFolderName(kD, 0);
    // D has no photos and no holder, so only this unfamiliar file keeps its folder from being
    // removed.
    dir.write(d + "/notes/mine.txt", "the user's");

    ASSERT_TRUE(PWRemoveIdleFeedFolders(home, &error)) << error;
    EXPECT_EQ(listFolder(home),
              (std::set<std::string>{".lock", PWFeedFolderName(kB, 0), PWFeedFolderName(kC, 0),
                                     PWFeedFolderName(kD, 0)}));
    EXPECT_EQ(dir.read(d + "/notes/mine.txt"), "the user's");

    // Let go, the held folder goes at the next pass.
    held.reset();
    // B had no photos during the first pass either; only the handle kept it, so releasing that is
    // the one change between the two passes.
    ASSERT_TRUE(PWRemoveIdleFeedFolders(home, &error)) << error;
    EXPECT_FALSE(exists(dir.file("Perlwing Photos/" + PWFeedFolderName(kB, 0))));
    EXPECT_TRUE(exists(dir.file(c + "/photos/c1-X.jpg")));
}
