// perlwing-photos --store-feed URL: what lands in the settings file, the
// built-in feed again with an empty URL, and a URL the client would not
// take refused with the client's text and nothing stored.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "PWDefaultsFile.h"
#include "PWModule.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ToolRun.h"

namespace {

const char kProgram[] = PW_BINARY_DIR "/bin/perlwing-photos";

TEST(PWStoreFeed, StoresRemovesAndRefuses) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    const std::string file =
        dir.file(std::string("perlwing-photos/") + PWModule::kDomain + ".plist");
    auto stored = [] { return PWDefaultsFile(PWModule::kDomain).stringForKey("FeedURL"); };
    {
        PWDefaultsFile other(PWModule::kDomain);
        other.setInteger(20, "Seconds");  // kept through every change of the feed
        ASSERT_TRUE(other.synchronize());
    }

    ToolRun set = runTool(kProgram, {"--store-feed", "https://birds.example/planet.json"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "the feed is https://birds.example/planet.json (stored in " + file + ")\n");
    EXPECT_EQ(stored(), "https://birds.example/planet.json");

    static const struct {
        const char *url;
        const char *says;
    } kRefused[] = {
        {"ftp://birds.example/planet.json",
         "not an http or https URL: ftp://birds.example/planet.json"},
        {"birds.example", "not an http or https URL: birds.example"},
        {"https://birds.example/\nplanet.json",
         "not an http or https URL: https://birds.example/\\nplanet.json"},
    };
    for (const auto &c : kRefused) {
        SCOPED_TRACE(c.url);
        ToolRun r = runTool(kProgram, {"--store-feed", c.url});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("perlwing-photos: ") + c.says + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(stored(), "https://birds.example/planet.json");
    }

    ToolRun removed = runTool(kProgram, {"--store-feed", ""});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(removed.out.starts_with("the feed is http")) << removed.out;
    EXPECT_NE(removed.out.find(", the built-in one (stored in " + file + ")\n"), std::string::npos)
        << removed.out;
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(PWDefaultsFile(PWModule::kDomain).integerForKey("Seconds"), 20);
}

// A settings file that cannot be read in full is never replaced by one that
// holds the feed alone: the store is refused with status 1 and the file's
// line, whether libplist could not take one value of it or it is nested deep
// enough to have crashed the reader.
TEST(PWStoreFeed, NeverWritesOverASettingsFileItCouldNotRead) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    const std::string name = std::string("perlwing-photos/") + PWModule::kDomain + ".plist";
    std::string deep = "<plist>";
    for (int i = 0; i < 300000; i++) deep += "<dict><key>k</key>";
    const struct {
        std::string bytes;
        const char *why;
    } kCases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
         "<key>Seconds</key><integer>20</integer><key>ShowTitles</key><false/>"
         "<key>Big</key><integer>1e30</integer></dict></plist>\n",
         "not a number in <integer>"},
        {deep, "nested deeper than 100"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.why);
        dir.write(name, c.bytes);
        ToolRun r = runTool(kProgram, {"--store-feed", "https://birds.example/planet.json"});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Perlwing Photos: the settings are not stored: the settings file " +
                             dir.file(name) + " cannot be read"),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_TRUE(dir.read(name) == c.bytes) << "the settings file was rewritten";
    }
}

}  // namespace
