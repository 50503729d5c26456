// Property-list values and their XML files: every kind survives a round trip,
// and a file that is not a property list of those kinds reads as nothing
// with a reason.
#include "PWPropertyList.h"

#include <cerrno>
#include <climits>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

using namespace std::string_view_literals;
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
        std::string_view xml;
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
        // libplist takes these two and then aborts the process on reading
        // the string back.
        {"<plist><array><string><![CDATA[a\0b]]></string></array></plist>"sv, "a NUL byte"},
        {"<plist><dict><key>a\0b</key><string>a</string></dict></plist>"sv, "a NUL byte"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.xml);
        std::string error;
        EXPECT_FALSE(PWPropertyList::fromXML(c.xml, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

std::string nested(const char *open, const char *close, int depth, const char *inner = "") {
    std::string xml = "<plist>";
    for (int i = 0; i < depth; i++) xml += open;
    xml += inner;
    for (int i = 0; i < depth; i++) xml += close;
    return xml + "</plist>";
}

// libplist frees (and reads) its tree by recursion: a file nested a few
// hundred thousand deep once took the whole process down with SIGSEGV. The
// text is measured before libplist sees it.
TEST(PWPropertyList, DeepNestingIsRefused) {
    const int kLimit = PWPropertyList::kMaxNesting;
    std::string deepDict = "<plist>";
    for (int i = 0; i < 300000; i++) deepDict += "<dict><key>k</key>";
    deepDict += "</plist>";
    const struct {
        std::string xml;
        const char *what;
    } kCases[] = {
        {nested("<array>", "</array>", 300000), "300000 arrays"},
        {nested("<array>", "", 300000), "300000 arrays never closed"},
        {deepDict, "300000 dictionaries"},
        {nested("<array >", "</array>", 500), "500 arrays, with spaces in the tags"},
        {nested("<array>", "</array>", kLimit + 1), "one past the limit"},
        // Closing more than was opened does not buy depth.
        {"<plist>" + std::string(50, ' ') + "</array></array>" +
             nested("<array>", "</array>", kLimit + 1).substr(7),
         "stray closing tags first"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(PWPropertyList::fromXML(c.xml, &error));
        EXPECT_EQ(error, "arrays and dictionaries nested deeper than 100");
    }

    // The same reader serves recent.plist and the settings: the file is
    // refused with its path.
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("deep.plist", kCases[0].xml);
    std::string error;
    bool missing = true;
    EXPECT_FALSE(PWPropertyList::readFile(dir.file("deep.plist"), &error, &missing));
    EXPECT_FALSE(missing);
    EXPECT_EQ(error, dir.file("deep.plist") + ": arrays and dictionaries nested deeper than 100");
}

// Markup inside comments, CDATA, processing instructions, attribute values
// and empty elements is no nesting; the limit itself is read.
TEST(PWPropertyList, NestingIsCountedAsXMLSeesElements) {
    const int kLimit = PWPropertyList::kMaxNesting;
    std::string deepText, emptyArrays;
    for (int i = 0; i < 300; i++) deepText += "<array>", emptyArrays += "<array/>";
    PWPropertyList innermost{Array{}};
    for (int i = 1; i < kLimit; i++) innermost = PWPropertyList(Array{innermost});
    const struct {
        std::string xml;
        PWPropertyList want;
    } kCases[] = {
        {nested("<array>", "</array>", kLimit), innermost},
        {"<plist><array><!-- " + deepText + " --></array></plist>", Array{}},
        {"<plist><array><!-->" + deepText + "--></array></plist>", Array{}},
        {"<!DOCTYPE plist [ " + deepText + " ]><plist><array/></plist>", Array{}},
        {"<plist version=\"1.0>" + deepText + "\"><array/></plist>", Array{}},
        {"<plist><array><string><![CDATA[" + deepText + "]]></string></array></plist>",
         Array{deepText}},
        {"<plist><array><string>" + std::string(300 * 4, ' ') +
             "&lt;array&gt;</string></array>"
             "</plist>",
         Array{std::string(300 * 4, ' ') + "<array>"}},
        {"<?xml version=\"1.0\"?><?note " + deepText + "?><plist><array/></plist>", Array{}},
        {"<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\"><array/>"
         "</plist>",
         Array{}},
        {"<plist><array>" + emptyArrays + "</array></plist>", Array(300, Array{})},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.xml.substr(0, 80));
        std::string error;
        auto v = PWPropertyList::fromXML(c.xml, &error);
        ASSERT_TRUE(v) << error;
        EXPECT_TRUE(*v == c.want) << v->toXML().substr(0, 400);
    }
}

// "Missing" comes from the open itself: errno left at ENOENT by some earlier
// call (Mesa leaves one behind) must not make a damaged file read as absent.
TEST(PWPropertyList, MissingFileIsToldFromTheOpen) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    dir.write("bad.plist", "{ Seconds = 12; }");
    dir.write("random.plist", std::string("\x8f\x03\xd1\x00\x7b\xee\x41\x9c", 8));
    dir.write("dir/x", "");
    static const struct {
        const char *name;
        bool missing;
        const char *why;
    } kCases[] = {
        {"none.plist", true, "none.plist"},
        {"no/folder.plist", true, "no/folder.plist"},
        {"bad.plist", false, "bad.plist: not an XML property list"},
        {"random.plist", false, "random.plist: not an XML property list"},
        {"dir", false, "not a regular file"},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        errno = ENOENT;
        std::string error;
        bool missing = !c.missing;
        EXPECT_FALSE(PWPropertyList::readFile(dir.file(c.name), &error, &missing));
        EXPECT_EQ(missing, c.missing);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

}  // namespace
