// perlwing-photos --check-feed as a user runs it, against a Planet site on a
// loopback port: the articles and photos of a good feed, and the reasons a
// feed is refused. The cache folder is never touched.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "../src/loader/PlanetSite.h"
#include "PWModule.h"
#include "PWPropertyList.h"
#include "ScopedEnv.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace {

// Gives each test its own home folder and feed site, and runs the tool as a separate process that
// inherits the changed environment. The order of the members matters: env is declared last and so
// destroyed first, which restores the variables before the folder they point into goes.
class PWCheckFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here keeps the test body from running, so the tool is never started with
        // paths made from an empty folder name.
        ASSERT_FALSE(home.path().empty());
        // The cache and the settings of the tool run go to the test's folder.
        env.emplace_back(std::make_unique<ScopedEnv>("XDG_CACHE_HOME", home.file("cache").c_str()));
        env.emplace_back(
            std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", home.file("config").c_str()));
        // Subtitles show a month, and some dates below lie next to a month's edge: one second
        // before 2001 would read as January in a zone east of UTC.
        env.emplace_back(std::make_unique<ScopedEnv>("TZ", "UTC"));
    }
    ToolRun check(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"--check-feed"};
        all.insert(all.end(), args.begin(), args.end());
        return runTool(PW_BINARY_DIR "/bin/perlwing-photos", all);
    }
    // The fixture only names this folder and never creates it, so its mere existence after a run
    // shows that the tool made it.
    void expectNoCache() {
        EXPECT_FALSE(std::filesystem::exists(home.file("cache"))) << "the cache was touched";
    }

    TempDir home;
    PlanetSite site;
    std::vector<std::unique_ptr<ScopedEnv>> env;  // put back when the test ends
};

}  // namespace

TEST_F(PWCheckFeedTest, PrintsEachUsableArticleWithItsPhotos) {
    // "created" counts seconds from the start of 2001 in UTC: 737467200 is 8535.5 days, noon on 15
    // May 2024. The second article is left out for its id, and notes.txt because it is no photo.
    // The third has neither date nor link, so it reads as January 2001 and its photo is looked for
    // under its id.
    site.put("/planet.json", R"({"name": "Field Notes", "articles": [
        {"id": "a1", "title": "Grey Heron", "created": 737467200, "link": "/blog/heron",
         "attachments": ["IMG 1.JPG", "notes.txt", "map.png"]},
        {"id": "../x", "title": "Skipped", "attachments": ["x.jpg"]},
        {"id": "a2", "title": "Wren\twith a tab", "attachments": ["w.jpeg"]}]})");
    ToolRun r = check({site.url("/planet.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string base = site.url("");
    // An article's line holds id, title and subtitle; each photo's line starts with a tab, then
    // holds the URL and the name made of article id and file name. Tabs separate the columns, so
    // the one in Wren's title comes out as a space. The space in "IMG 1.JPG" is escaped in the URL
    // only.
    EXPECT_EQ(r.out,
              "a1\tGrey Heron\tMAY 2024  \xC2\xB7  FIELD NOTES\n"
              "\t" +
                  base +
                  "/blog/heron/IMG%201.JPG\ta1-IMG 1.JPG\n"
                  "\t" +
                  base +
                  "/blog/heron/map.png\ta1-map.png\n"
                  "a2\tWren with a tab\tJANUARY 2001  \xC2\xB7  FIELD NOTES\n"
                  "\t" +
                  base + "/a2/w.jpeg\ta2-w.jpeg\n");
    EXPECT_EQ(r.err, "");
    expectNoCache();
}

// An article whose "created" has no month and year to show (far off, clamped
// or infinite) is listed with the site's name alone as its subtitle.
TEST_F(PWCheckFeedTest, ASubtitleWithoutADateIsTheSiteNameAlone) {
    // 9.9e18 is beyond a 64-bit integer and 1e999 beyond a double. The next two sit on either side
    // of the last year shown: 252423993600 is the first second of year 10000, and 252423907200 is
    // one day earlier, 31 December 9999.
    site.put("/planet.json", R"({"name": "Field Notes", "articles": [
        {"id": "a1", "title": "Huge", "created": 9.9e18, "attachments": ["a.jpg"]},
        {"id": "a2", "title": "Negative", "created": -9.9e18, "attachments": ["a.jpg"]},
        {"id": "a3", "title": "Infinite", "created": 1e999, "attachments": ["a.jpg"]},
        {"id": "a4", "title": "Year 10000", "created": 252423993600, "attachments": ["a.jpg"]},
        {"id": "a5", "title": "Year 9999", "created": 252423907200, "attachments": ["a.jpg"]},
        {"id": "a6", "title": "Just before 2001", "created": -1, "attachments": ["a.jpg"]}]})");
    ToolRun r = check({site.url("/planet.json")});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string subtitles;
    // Keeps the article lines and passes over the photo lines, which start with a tab.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        if (r.out[at] != '\t') subtitles += r.out.substr(at, end - at) + "\n";
    EXPECT_EQ(subtitles,
              "a1\tHuge\tFIELD NOTES\n"
              "a2\tNegative\tFIELD NOTES\n"
              "a3\tInfinite\tFIELD NOTES\n"
              "a4\tYear 10000\tFIELD NOTES\n"
              "a5\tYear 9999\tDECEMBER 9999  \xC2\xB7  FIELD NOTES\n"
              "a6\tJust before 2001\tDECEMBER 2000  \xC2\xB7  FIELD NOTES\n");
    expectNoCache();
}

TEST_F(PWCheckFeedTest, SaysWhyAFeedIsRefused) {
    site.put("/array.json", "[1, 2]");
    site.put("/broken.json", "{\"articles\": [");
    // Well-formed, but its only attachment is a GIF, which leaves the article without a photo.
    site.put("/empty.json", R"({"articles": [{"id": "a", "attachments": ["a.gif"]}]})");
    site.answer("/gone.json", 404);
    // The test starts nothing on this port, so the connection is expected to be refused.
    int closed = ServerProcess::freePort();
    std::string nowhere = "http://127.0.0.1:" + std::to_string(closed) + "/planet.json";
    static const struct {
        std::string url;
        std::string err;  // the start of the standard error
    } kCases[] = {
        {site.url("/array.json"), "Perlwing Photos: the feed is not a Planet's (no articles)\n"},
        {site.url("/broken.json"),
         "Perlwing Photos: the feed is not a Planet's (the text ends early)\n"},
        {site.url("/gone.json"), "Perlwing Photos: " + site.url("/gone.json") + ": HTTP 404\n"},
        {nowhere, "Perlwing Photos: " + nowhere + ": cannot connect to 127.0.0.1"},
        {site.url("/empty.json"),
         "perlwing-photos: " + site.url("/empty.json") + ": no usable article\n"},
    };
    for (auto &c : kCases) {
        ToolRun r = check({c.url});
        EXPECT_EQ(r.status, 1) << c.url;
        EXPECT_EQ(r.out, "") << c.url;
        // Compares only as much as the case gives, since the connection failure's text goes on
        // after the address with a reason that is not pinned here.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err) << c.url;
    }
    expectNoCache();
}

TEST_F(PWCheckFeedTest, WithoutAURLReadsTheConfiguredFeed) {
    site.put("/mine.json",
             R"({"articles": [{"id": "a1", "title": "Mine", "attachments": ["m.png"]}]})");
    PWPropertyList::Dictionary settings;
    settings["FeedURL"] = site.url("/mine.json");
    // The tool looks for its settings under XDG_CONFIG_HOME, which SetUp points at this folder;
    // the folders must exist before the file is written.
    std::string file = home.file("config") + "/perlwing-photos/" + PWModule::kDomain + ".plist";
    std::filesystem::create_directories(home.file("config") + "/perlwing-photos");
    ASSERT_TRUE(PWPropertyList(settings).writeFile(file));
    ToolRun r = check({});
    EXPECT_EQ(r.status, 0) << r.err;
    // This feed has no "name", so the subtitle is the date alone, without the separating dot.
    EXPECT_EQ(r.out, "a1\tMine\tJANUARY 2001\n\t" + site.url("/a1/m.png") + "\ta1-m.png\n");
    expectNoCache();
}
