// Every photo that fails says why, once: a cached file that does not make a
// slide is named in the log with the decoder's reason and deleted; a
// download that cannot be stored is said once per start, and the slide is
// made from the downloaded bytes so that the show goes on.
#include "PWLoader.h"

#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "LoaderHarness.h"

namespace {

size_t count(const std::string &text, const std::string &part) {
    size_t n = 0;
    // The search resumes one character after the start of a match, so overlapping matches count
    // too: "aa" is found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

class PWPhotoFailuresTest : public LoaderHarness {
protected:
    void SetUp() override {
        LoaderHarness::SetUp();
        photo = makePhoto("a.jpg", 320, 240, 20, 20);
    }
    // The bytes of a 320 x 240 JPEG, made anew for each test; the tests serve it whole, cut it or
    // alter a copy.
    std::string photo;
};

}  // namespace

TEST_F(PWPhotoFailuresTest, ACachedFileThatMakesNoSlideIsNamedAndDeleted) {
    const std::string cut = photo.substr(0, photo.size() / 2);
    // The frame header claims 60000 x 60000 pixels over the data of 320 x 240.
    std::string claims = photo;
    // FF C0 is the marker that opens a baseline JPEG frame header.
    size_t sof = claims.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Marker (2 bytes), length (2) and precision (1) come first, so the height stands at offset 5
    // and the width at 7, high byte first: 0xEA60 is 60000.
    for (int i : {5, 7}) claims[sof + i] = char(0xEA), claims[sof + i + 1] = char(0x60);
    const std::string png = makePhoto("p.png", 200, 100, 10, 10);
    // Each reason must match the log to the letter. In the last case, reducing the height from
    // 10000 to 1024 leaves 1 * 1024 / 10000, about 0.1 pixel of width, hence 0x1024.
    const struct {
        const char *what;
        std::string bytes;
        const char *reason;
    } kCases[] = {
        {"a JPEG cut in half", cut,
         "cannot decode the JPEG data: the file ends before the picture does"},
        {"a JPEG larger than its data", claims,
         "cannot decode the JPEG data: the data ends before the picture does"},
        {"a text matrix", "2 2\n1 2\n3 4\n",
         "the file is in the matrix format, which is not shown"},
        {"a PNG cut in half", png.substr(0, png.size() / 2), "cannot decode the image data"},
        {"an error page",
         "<!DOCTYPE html><html><title>Not Found</title><body>Gone.</body></html>\n",
         "the file is not an image of a known format"},
        {"one pixel", makePhoto("one.png", 1, 1, 0, 0),
         "the image is too small: 1x1 makes a slide of 1x1"},
        {"one pixel wide", makePhoto("narrow.png", 1, 10000, 0, 0),
         "the image is too small: 1x10000 makes a slide of 0x1024"},
    };
    for (auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // A folder and a site for each case keep one case's cache from reaching the next.
        TempDir own;
        PlanetSite s;
        s.put("/planet.json", feedJSON({{"a1", {"bad.jpg", "good.jpg"}}}));
        s.put("/a1/good.jpg", photo);
        const std::string folder = makeFeedFolder(own.file("cache"), s.url("/planet.json"));
        ASSERT_FALSE(folder.empty());
        // write() is given a path relative to the temporary folder, so its path and the slash
        // after it are cut off: "/tmp/x/cache/f" becomes "cache/f" when own is "/tmp/x".
        own.write(folder.substr(own.path().size() + 1) + "/planet.json",
                  feedJSON({{"a1", {"bad.jpg", "good.jpg"}}}));
        own.write(folder.substr(own.path().size() + 1) + "/photos/a1-bad.jpg", c.bytes);
        PWLoaderEnvironment env;
        env.cacheHome = own.file("cache");
        Collector got;
        auto loader = makeLoader(s.url("/planet.json"), &got, nullptr, env);
        std::string log;
        ASSERT_NO_FATAL_FAILURE(runFor(*loader, got, 1, &log));
        std::string file = folder + "/photos/a1-bad.jpg";
        // The text runs to the line's end, so a message with anything after the deletion notice
        // would not count.
        EXPECT_EQ(
            count(log, "Perlwing Photos: " + file + ": " + c.reason + "; the file is deleted\n"),
            1u)
            << log;
        EXPECT_FALSE(exists(file));
    }
}

TEST_F(PWPhotoFailuresTest, PhotosThatCannotBeStoredAreShownAndSaidOnce) {
    site.put("/planet.json", feedJSON({{"a1", {"P1.jpg", "P2.jpg"}}}));
    site.put("/a1/P1.jpg", photo);
    site.put("/a1/P2.jpg", makePhoto("b.jpg", 240, 320, 150, 200));
    // "photos" is a file: every write under it fails with ENOTDIR.
    ASSERT_FALSE(makeFeedFolder(cacheHome(), site.url("/planet.json")).empty());
    // rmdir succeeds only on an empty folder, and the name must be free before a file can take it.
    ASSERT_EQ(rmdir(cacheFile("photos").c_str()), 0);
    cache.write(cacheName("photos"), "not a folder");
    Collector got;
    auto loader = makeLoader(site.url("/planet.json"), &got);
    std::string log;
    ASSERT_NO_FATAL_FAILURE(runFor(*loader, got, 2, &log));
    // P1 is 320 x 240 and P2 is 240 x 320, so the shape of a slide tells which photo it came from.
    EXPECT_GT(got.slides[0]->width, got.slides[0]->height);
    EXPECT_GT(got.slides[1]->height, got.slides[1]->width);
    EXPECT_EQ(site.requests("/a1/P1.jpg"), 1);
    EXPECT_EQ(site.requests("/a1/P2.jpg"), 1);
    // The short text counts a message for either photo, the full line below only P1's; one of each
    // means that P2's failure added none.
    EXPECT_EQ(count(log, "cannot store"), 1u) << log;
    EXPECT_EQ(count(log, "Perlwing Photos: cannot store " + cacheFile("photos/a1-P1.jpg") +
                             ": Not a directory\n"),
              1u)
        << log;
    EXPECT_TRUE(got.notes.empty());
}
