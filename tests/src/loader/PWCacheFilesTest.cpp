// Cache files that are not files: whatever stands under the name of
// planet.json, recent.plist or a cached photo (a named pipe, a link to a
// device, a folder, a file larger than any download) neither blocks the
// loader nor is read without end. The loader goes on from the network, and a
// download replaces a photo's entry where it can.
#include "PWLoader.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "LoaderHarness.h"

namespace {

enum class Entry { kPipe, kDevZero, kFolder, kHuge, kLinkToPhoto };
const char *const kEntryNames[] = {"a named pipe", "a link to /dev/zero", "a folder",
                                   "a file of 64 MiB and one byte", "a link to a photo"};

// Puts that kind of entry at path; photo is the bytes a link points to.
void make(Entry kind, const std::string &path, TempDir &scratch, const std::string &photo) {
    switch (kind) {
        case Entry::kPipe:
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            break;
        case Entry::kDevZero:
            ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
            break;
        case Entry::kFolder:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case Entry::kHuge: {
            // 64 MiB and one byte, sparse: no disk space taken.
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, (off_t(64) << 20) + 1), 0);
            close(fd);
            break;
        }
        case Entry::kLinkToPhoto:
            scratch.write("photo.jpg", photo);
            ASSERT_EQ(symlink(scratch.file("photo.jpg").c_str(), path.c_str()), 0);
            break;
    }
}

class PWCacheFilesTest : public LoaderHarness {
protected:
    void SetUp() override {
        LoaderHarness::SetUp();
        photo = makePhoto("a.jpg", 320, 240, 20, 20);
        site.put("/planet.json", feedJSON({{"a1", {"A.jpg"}}}));
        site.put("/a1/A.jpg", photo);
    }
    std::string photo;
};

}  // namespace

TEST_F(PWCacheFilesTest, AFeedOrRecentListThatIsNoFileIsPassedBy) {
    static const struct {
        const char *file;
        Entry kind;
    } kCases[] = {
        {"planet.json", Entry::kPipe},   {"planet.json", Entry::kDevZero},
        {"planet.json", Entry::kFolder}, {"planet.json", Entry::kHuge},
        {"recent.plist", Entry::kPipe},  {"recent.plist", Entry::kDevZero},
    };
    for (auto &c : kCases) {
        SCOPED_TRACE(testing::Message() << c.file << " is " << kEntryNames[int(c.kind)]);
        TempDir own, scratch;
        std::string cacheDir = makeFeedFolder(own.file("cache"), site.url("/planet.json"));
        ASSERT_FALSE(cacheDir.empty());
        make(c.kind, cacheDir + "/" + c.file, scratch, photo);
        PWLoaderEnvironment env;
        env.cacheHome = own.file("cache");
        Collector got;
        auto loader = makeLoader(site.url("/planet.json"), &got, nullptr, env);
        std::string log;
        ASSERT_NO_FATAL_FAILURE(runFor(*loader, got, 1, &log));
        // Nothing was read from the entry: not even as a feed that is no
        // Planet's.
        EXPECT_EQ(log.find("the feed is not a Planet's"), std::string::npos) << log;
        EXPECT_EQ(got.slides[0]->articleID, "a1");
    }
}

TEST_F(PWCacheFilesTest, APhotoEntryThatIsNoFileIsFetchedAgain) {
    static const struct {
        Entry kind;
        bool downloaded;  // else shown from the entry
        bool replaced;    // the entry is a regular file holding the photo afterwards
    } kCases[] = {
        {Entry::kPipe, true, true},
        {Entry::kDevZero, true, true},  // the link is replaced, /dev/zero untouched
        {Entry::kHuge, true, true},
        {Entry::kLinkToPhoto, false, false},  // a link to a photo is a cached photo
    };
    for (auto &c : kCases) {
        SCOPED_TRACE(kEntryNames[int(c.kind)]);
        TempDir own, scratch;
        PlanetSite s;
        s.put("/a1/A.jpg", photo);
        const std::string folder = "cache/" + PWFeedFolderName(s.url("/planet.json"), 0);
        ASSERT_FALSE(makeFeedFolder(own.file("cache"), s.url("/planet.json")).empty());
        own.write(folder + "/planet.json", feedJSON({{"a1", {"A.jpg"}}}));
        std::string entry = own.file(folder + "/photos/a1-A.jpg");
        make(c.kind, entry, scratch, photo);
        PWLoaderEnvironment env;
        env.cacheHome = own.file("cache");
        Collector got;
        auto loader = makeLoader(s.url("/planet.json"), &got, nullptr, env);
        std::string log;
        ASSERT_NO_FATAL_FAILURE(runFor(*loader, got, 1, &log));
        EXPECT_EQ(s.requests("/a1/A.jpg"), c.downloaded ? 1 : 0);
        struct stat st;
        ASSERT_EQ(lstat(entry.c_str(), &st), 0);
        if (c.replaced) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(own.read(folder + "/photos/a1-A.jpg"), photo);
        }
    }
}
