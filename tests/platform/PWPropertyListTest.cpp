// Property-list values and their XML files: every kind survives a round trip,
// and a file that is not a property list of those kinds reads as nothing
// with a reason.
#include "PWPropertyList.h"

#include <cerrno>
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

using Dict = PWPropertyList::Dictionary;
using Array = PWPropertyList::Array;

TEST(PWPropertyList, EveryKindSurvivesAFile) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    PWPropertyList value(Dict{
        {"Seconds", 30},
        {"ShowTitles", false},
        {"Debug", true},
        {"FeedURL", "https://example.org/planet.json?a=1&b=<2>"},
        {"unicode", "Grünfink – 雀"},
        {"empty", ""},
        {"negative", -5LL},
        {"extremes", Array{LLONG_MIN, LLONG_MAX, 0LL}},
        {"real", 2.5},
        {"recent", Array{Dict{{"id", "a1"}, {"shown", 1700000000LL}}, Array{}, Dict{}}},
    });
    std::string error;
    ASSERT_TRUE(value.writeFile(dir.file("d.plist"), &error)) << error;
    std::string xml = dir.read("d.plist");
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml;
    EXPECT_NE(xml.find("<key>Seconds</key>"), std::string::npos) << xml;

    auto back = PWPropertyList::readFile(dir.file("d.plist"), &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, value) << back->toXML();
    ASSERT_TRUE(back->find("Seconds"));
    EXPECT_EQ(*back->find("Seconds")->integer(), 30);
    EXPECT_EQ(back->find("Seconds")->boolean(), nullptr);
    EXPECT_EQ(back->find("absent"), nullptr);
    EXPECT_EQ(PWPropertyList(3LL).find("x"), nullptr);
}

TEST(PWPropertyList, ReadsFilesOfOtherWriters) {
    // Written by hand as other tools write it: other spacing, an integer with
    // a sign, a top-level array.
    auto v = PWPropertyList::fromXML(
        "\n<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>"
        "<integer> +7 </integer><true/><string>x</string><real>-0.25</real>"
        "<dict><key>k</key><false/></dict></array></plist>");
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, PWPropertyList(Array{7LL, true, "x", -0.25, Dict{{"k", false}}}));
}

TEST(PWPropertyList, DamagedTextReadsAsNothing) {
    static const struct {
        const char *xml;
        const char *why;
    } kCases[] = {
        {"", "not an XML property list"},
        {"Seconds=12", "not an XML property list"},
        {"bplist00\x01\x02", "not an XML property list"},
        {"<plist version=\"1.0\"><dict><key>Seconds</key><integer>12</integer>",
         "not an XML property list"},
        {"<plist><dict><key>Seconds</key><integer>abc</integer></dict></plist>", "not a number"},
        {"<plist><dict><key>Seconds</key><integer></integer></dict></plist>", "not a number"},
        {"<plist><integer>99999999999999999999</integer></plist>", "not a number"},
        {"<plist><integer>12abc</integer></plist>", "not a number"},
        {"<plist><real>fast</real></plist>", "not a number"},
        {"<plist><dict><key>a</key><data>AAAA</data></dict></plist>", "kind that is not kept"},
        {"<plist><array><date>2020-01-01T00:00:00Z</date></array></plist>",
         "kind that is not kept"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.xml);
        std::string error;
        EXPECT_FALSE(PWPropertyList::fromXML(c.xml, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(PWPropertyList, DeepNestingIsRefused) {
    std::string xml = "<plist>";
    for (int i = 0; i < 500; i++) xml += "<array>";
    for (int i = 0; i < 500; i++) xml += "</array>";
    xml += "</plist>";
    std::string error;
    EXPECT_FALSE(PWPropertyList::fromXML(xml, &error));
    EXPECT_FALSE(error.empty());
}

TEST(PWPropertyList, MissingFileNamesThePath) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string error;
    EXPECT_FALSE(PWPropertyList::readFile(dir.file("none.plist"), &error));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(error.find(dir.file("none.plist")), std::string::npos) << error;

    dir.write("bad.plist", "{ Seconds = 12; }");
    EXPECT_FALSE(PWPropertyList::readFile(dir.file("bad.plist"), &error));
    EXPECT_NE(error.find("bad.plist: not an XML property list"), std::string::npos) << error;
}

}  // namespace
