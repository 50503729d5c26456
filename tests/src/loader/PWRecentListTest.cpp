// The recent list and its file: the 100 newest ids, oldest first, each once,
// kept across restarts as an XML property list whose root is an array.
#include "PWRecentList.h"

#include <gtest/gtest.h>

#include "TempDir.h"

TEST(PWRecentListTest, KeepsTheHundredNewestAcrossASaveAndALoad) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    PWRecentList list;
    // One id more than the list keeps: a0 to a100 are 101 ids, so a0 drops out and a1 becomes the
    // oldest.
    for (int i = 0; i < 101; i++) list.remember("a" + std::to_string(i));
    ASSERT_EQ(list.ids().size(), 100u);
    EXPECT_EQ(list.ids().front(), "a1");
    EXPECT_EQ(list.ids().back(), "a100");

    // Remembering an id already there moves it to the end, once.
    list.remember("a50");
    EXPECT_EQ(list.ids().size(), 100u);
    EXPECT_EQ(list.ids().back(), "a50");
    // With a1 at index 0, a50 sat at index 49. Taking it out leaves a49 at 48 and moves a51 down
    // to 49.
    EXPECT_EQ(list.ids()[48], "a49");
    EXPECT_EQ(list.ids()[49], "a51");

    ASSERT_TRUE(list.save(dir.file("recent.plist")));
    std::string xml = dir.read("recent.plist");
    // A search from the back limited to position 0 can match only at the start, so 0 means the
    // file begins with the XML declaration.
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u) << xml.substr(0, 80);
    EXPECT_NE(xml.find("<array>"), std::string::npos);
    EXPECT_NE(xml.find("<string>a1</string>"), std::string::npos);
    EXPECT_EQ(PWRecentList::load(dir.file("recent.plist")).ids(), list.ids());
}

TEST(PWRecentListTest, ReadsAnythingButAnArrayAsEmpty) {
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    // The last case mixes an integer into the array: only that element is dropped, the strings
    // around it keep their order, and the escaped ampersand is read back as a plain one.
    static const struct {
        const char *contents;
        std::vector<std::string> ids;
    } kCases[] = {
        {R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>a</key><string>b</string></dict></plist>)",
         {}},
        {"not a property list", {}},
        {"", {}},
        {R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array><string>x</string><integer>3</integer><string>y &amp; z</string></array></plist>)",
         {"x", "y & z"}},
    };
    for (auto &c : kCases) {
        dir.write("recent.plist", c.contents);
        EXPECT_EQ(PWRecentList::load(dir.file("recent.plist")).ids(), c.ids) << c.contents;
    }
    EXPECT_TRUE(PWRecentList::load(dir.file("missing.plist")).ids().empty());
}

TEST(PWRecentListTest, AListThatCannotBeSavedSaysSo) {
    PWRecentList list;
    list.remember("a");
    EXPECT_FALSE(list.save("/nonexistent-folder/recent.plist"));
    // The failed save leaves the ids in memory as they were.
    EXPECT_EQ(list.ids(), std::vector<std::string>{"a"});
}
