// Reading a Planet's feed: which articles and photos are usable, the photo
// URLs and cache names, the subtitles, and the feeds that are refused.
#include "PWFeed.h"

#include <cstdlib>
#include <ctime>
#include <optional>

#include <gtest/gtest.h>

#include "ScopedEnv.h"

namespace {

// The span takes its length from json.size(), so an empty text or one with a NUL inside reaches
// PWReadFeed whole. The bytes are only borrowed for the length of the call.
std::optional<PWFeed> read(const std::string &json,
                           const std::string &url = "http://birds.test/planet.json",
                           std::string *error = nullptr) {
    return PWReadFeed(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(json.data()), json.size()), url,
        error);
}

// Sets TZ for one scope and puts the old value back, telling the C
// library's time functions each time.
class ZoneScope {
public:
    // The order matters: TZ is changed first, because tzset reads the variable at the moment it is
    // called.
    explicit ZoneScope(const char *zone) {
        tz_.emplace("TZ", zone);
        tzset();
    }
    // The old TZ has to be back before tzset runs. Left to the member's own destructor, it would
    // come back only after this body, and the C library would keep the test's zone.
    ~ZoneScope() {
        tz_.reset();
        tzset();
    }

private:
    // Optional so that the destructor can end the setting early, ahead of its tzset call.
    std::optional<ScopedEnv> tz_;
};

// 2024-05-15 12:00 UTC in seconds since 2001-01-01 UTC.
constexpr long long kMay2024 = 1715774400LL - 978307200LL;

}  // namespace

TEST(PWFeedTest, RefusesWhatIsNotAPlanetsFeed) {
    // Two kinds of refusal: text that is valid JSON but has no "articles" array at its top gives
    // "no articles", while text that breaks the syntax names the character it stopped at, or says
    // that it ended early.
    static const struct {
        const char *json;
        const char *error;
    } kCases[] = {
        {"[1, 2]", "no articles"},
        {"{\"name\": \"x\"}", "no articles"},
        {"{\"articles\": {}}", "no articles"},
        {"\"articles\"", "no articles"},
        {"{\"articles\": [}", "unexpected '}'"},
        {"<html>", "unexpected '<'"},
        {"", "the text ends early"},
    };
    for (auto &c : kCases) {
        // Fresh for each case, so that a message left by the case before cannot satisfy the check.
        std::string error;
        EXPECT_FALSE(read(c.json, "http://birds.test/planet.json", &error)) << c.json;
        EXPECT_EQ(error, c.error) << c.json;
    }
}

// From a1, "notes.txt" goes for its ending, "sub/x.jpg" for its slash, 7 for not being a string
// and "jpg" for having no dot. The ending counts in either case, and ".jpg" alone is enough. Of
// the other entries only a4 has both a usable id and a usable photo, so two articles remain.
TEST(PWFeedTest, TakesThePhotosOfEachArticleInOrder) {
    auto feed = read(R"({"articles": [
        {"id": "a1", "title": "Grey Heron", "link": "/a1/",
         "attachments": ["IMG_1.JPG", "notes.txt", "sub/x.jpg", "map.png", 7, "b.jpeg", "c.Png", "jpg", ".jpg"]},
        {"id": "a2", "attachments": ["only.txt"]},
        {"id": "a3", "title": "No attachments"},
        {"title": "no id", "attachments": ["x.jpg"]},
        {"id": "", "attachments": ["x.jpg"]},
        {"id": 5, "attachments": ["x.jpg"]},
        "not an object",
        {"id": "a4", "title": 12, "attachments": ["p.jpg"]}
    ]})");
    ASSERT_TRUE(feed);
    // Fatal on failure, because the lines below index both articles.
    ASSERT_EQ(feed->articles.size(), 2u);
    const PWArticle &a1 = feed->articles[0];
    EXPECT_EQ(a1.id, "a1");
    EXPECT_EQ(a1.title, "Grey Heron");
    std::vector<std::string> files, urls;
    for (auto &p : a1.photos) files.push_back(p.file), urls.push_back(p.url);
    EXPECT_EQ(files, (std::vector<std::string>{"a1-IMG_1.JPG", "a1-map.png", "a1-b.jpeg",
                                               "a1-c.Png", "a1-.jpg"}));
    EXPECT_EQ(urls[0], "http://birds.test/a1/IMG_1.JPG");
    // A title of the wrong kind counts as missing.
    EXPECT_EQ(feed->articles[1].id, "a4");
    EXPECT_EQ(feed->articles[1].title, "");
    // The feed's set joins the cache names of all kept articles. The id in front keeps equal
    // attachment names of different articles apart.
    EXPECT_EQ(feed->files, (std::set<std::string>{"a1-IMG_1.JPG", "a1-map.png", "a1-b.jpeg",
                                                  "a1-c.Png", "a1-.jpg", "a4-p.jpg"}));
}

TEST(PWFeedTest, PhotoURLsJoinTheSiteBaseThePathAndTheEscapedName) {
    // The base is the feed URL's scheme, host and port; its path and query are dropped, so
    // /feeds/planet.json still gives /a1/x.jpg. A link that is missing, empty or without a leading
    // slash is replaced by the id as the path, and "/blog/post" gains its closing slash. Escaping
    // works byte by byte: the two UTF-8 bytes of "ö" become %C3%B6, and "%" itself becomes %25.
    static const struct {
        const char *feedURL, *link, *name, *url;
    } kCases[] = {
        {"http://birds.test/planet.json", "/a1/", "IMG_1.JPG", "http://birds.test/a1/IMG_1.JPG"},
        {"http://birds.test/feeds/planet.json", nullptr, "x.jpg", "http://birds.test/a1/x.jpg"},
        {"http://birds.test/planet.json", "", "x.jpg", "http://birds.test/a1/x.jpg"},
        {"http://birds.test/planet.json", "relative/", "x.jpg", "http://birds.test/a1/x.jpg"},
        {"http://birds.test/planet.json", "/blog/post", "x.jpg",
         "http://birds.test/blog/post/x.jpg"},
        {"https://birds.test:8443/planet.json", "/a1/", "x.jpg",
         "https://birds.test:8443/a1/x.jpg"},
        {"https://Birds.Test/planet.json?x=1", "/a1/", "x.jpg", "https://Birds.Test/a1/x.jpg"},
        {"http://[::1]:8080/planet.json", "/a1/", "x.jpg", "http://[::1]:8080/a1/x.jpg"},
        {"http://birds.test/planet.json", "/a1/", "my bird.jpg",
         "http://birds.test/a1/my%20bird.jpg"},
        {"http://birds.test/planet.json", "/a1/", "m\xC3\xB6we.jpg",
         "http://birds.test/a1/m%C3%B6we.jpg"},
        {"http://birds.test/planet.json", "/a1/", "a#b%c<d>e[1]{2}|^`.jpg",
         "http://birds.test/a1/a%23b%25c%3Cd%3Ee%5B1%5D%7B2%7D%7C%5E%60.jpg"},
        {"http://birds.test/planet.json", "/a1/", "(1)_~!*';:@&=+$,-.jpg",
         "http://birds.test/a1/(1)_~!*';:@&=+$,-.jpg"},
    };
    for (auto &c : kCases) {
        // A null link leaves the key out of the JSON altogether, while "" writes an empty one;
        // both cases must be tried.
        std::string link = c.link ? std::string(",\"link\":\"") + c.link + "\"" : "";
        auto feed = read(std::string("{\"articles\":[{\"id\":\"a1\"") + link +
                             ",\"attachments\":[\"" + c.name + "\"]}]}",
                         c.feedURL);
        // An article without a usable photo is dropped, so one article here also means that
        // photos[0] below exists.
        ASSERT_TRUE(feed && feed->articles.size() == 1) << c.name;
        EXPECT_EQ(feed->articles[0].photos[0].url, c.url) << c.feedURL << " " << c.name;
        // The cache name keeps the attachment's name as it is.
        EXPECT_EQ(feed->articles[0].photos[0].file, std::string("a1-") + c.name);
    }
}

TEST(PWFeedTest, SubtitlesGiveMonthYearAndTheSiteNameInCapitals) {
    // The expected months hold only in a fixed zone: moment 0 is midnight in UTC, and any zone to
    // the west would still be in December 2000.
    ZoneScope utc("UTC");
    // -1 is the last second of 2000. The capitals go beyond ASCII: "ö" (C3 B6) must become "Ö" (C3
    // 96). The bytes C2 B7 are the middle dot, which appears only when there is a name to follow
    // it.
    static const struct {
        long long created;
        const char *name;
        const char *subtitle;
    } kCases[] = {
        {kMay2024, "Field Notes", "MAY 2024  \xC2\xB7  FIELD NOTES"},
        {kMay2024, "", "MAY 2024"},
        {0, "", "JANUARY 2001"},
        {-1, "", "DECEMBER 2000"},
        {kMay2024, "V\xC3\xB6gel am See", "MAY 2024  \xC2\xB7  V\xC3\x96GEL AM SEE"},
    };
    for (auto &c : kCases) EXPECT_EQ(PWSubtitle(c.created, c.name), c.subtitle) << c.created;

    // From the feed: "created" missing, or of the wrong kind, is 0; a
    // fraction is dropped.
    auto feed = read(R"({"name": "Field Notes", "articles": [
        {"id": "a", "attachments": ["x.jpg"]},
        {"id": "b", "created": "737467200", "attachments": ["x.jpg"]},
        {"id": "c", "created": 737467200.9, "attachments": ["x.jpg"]}]})");
    ASSERT_TRUE(feed && feed->articles.size() == 3);
    EXPECT_EQ(feed->articles[0].subtitle, "JANUARY 2001  \xC2\xB7  FIELD NOTES");
    EXPECT_EQ(feed->articles[1].subtitle, "JANUARY 2001  \xC2\xB7  FIELD NOTES");
    // 737467200.9 is cut to 737467200, the same moment as kMay2024.
    EXPECT_EQ(feed->articles[2].subtitle, "MAY 2024  \xC2\xB7  FIELD NOTES");
}

// "created" at the edges: a moment with a month and year from 1 to 9999 gives
// them; any other (a value far off, one the reader clamps, infinity) leaves
// the site's name alone, with no dot after nothing, or no subtitle at all.
TEST(PWFeedTest, AMomentWithNoMonthAndYearLeavesTheSiteNameAlone) {
    ZoneScope utc("UTC");
    // The last good day and the first bad one lie 86400 seconds apart: 252423907200 + 86400 =
    // 252423993600. At the low end, -63113990400 is one day before 0001-01-01. 9.9e18 is beyond a
    // signed 64-bit integer, and 1e999 is beyond a double.
    static const struct {
        const char *created;  // JSON text
        const char *date;     // "" = none
    } kCases[] = {
        {"-1", "DECEMBER 2000"},
        {"0", "JANUARY 2001"},
        {"\"NaN\"", "JANUARY 2001"},  // not a number: missing
        {"null", "JANUARY 2001"},
        {"252423907200", "DECEMBER 9999"},  // 9999-12-31
        {"252423993600", ""},               // 10000-01-01
        {"-63113990400", ""},               // 0000-12-31
        {"9.9e18", ""},
        {"-9.9e18", ""},
        {"9223372036854775807", ""},
        {"-9223372036854775808", ""},
        {"1e999", ""},
        {"-1e999", ""},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.created);
        for (const char *name : {"Field Notes", ""}) {
            // The case's text goes in unquoted, so it can be a number, null or a string that
            // brings its own quotes.
            auto feed = read(std::string("{\"name\": \"") + name +
                             "\", \"articles\": [{\"id\": \"a\", \"created\": " + c.created +
                             ", \"attachments\": [\"x.jpg\"]}]}");
            ASSERT_TRUE(feed && feed->articles.size() == 1);
            // With a name and a date both are joined; with a name alone it stands by itself.
            // Without a name the date is wanted as it is, and its "" then means no subtitle.
            std::string want = *c.date && *name ? std::string(c.date) + "  \xC2\xB7  FIELD NOTES"
                               : *name          ? "FIELD NOTES"
                                                : c.date;
            EXPECT_EQ(feed->articles[0].subtitle, want) << "name \"" << name << "\"";
        }
    }
}

TEST(PWFeedTest, TheDateIsTheLocalTimeZones) {
    {
        // POSIX zone strings count hours west of Greenwich as positive, so EST5 is five hours
        // behind UTC and moment 0 falls at 19:00 on 31 December 2000.
        ZoneScope west("EST5");
        EXPECT_EQ(PWSubtitle(0, ""), "DECEMBER 2000");
    }
    {
        // The minus sign puts this zone one hour ahead of UTC: moment 0 is 01:00 on 1 January
        // 2001.
        ZoneScope east("CET-1");
        EXPECT_EQ(PWSubtitle(0, ""), "JANUARY 2001");
    }
}

TEST(PWFeedTest, IdsThatWouldLeaveTheCacheFolderAreSkipped) {
    // The id begins the cache name, so "../../x" would give "../../x-x.jpg". A slash, a NUL or a
    // leading dot rules an id out; a dot further in or a backslash does not.
    static const struct {
        const char *idJSON;
        bool usable;
    } kCases[] = {
        {"\"../../x\"", false}, {"\"a/b\"", false},       {"\"/abs\"", false}, {"\".\"", false},
        {"\"..\"", false},      {"\"a\\u0000b\"", false}, {"\"..x\"", false},  {"\"...\"", false},
        {"\".hidden\"", false}, {"\"a\\\\b\"", true},     {"\"a.b\"", true},
    };
    for (auto &c : kCases) {
        auto feed = read(std::string("{\"articles\":[{\"id\":") + c.idJSON +
                         ",\"attachments\":[\"x.jpg\"]}]}");
        // A bad id costs only its article; the feed itself is still read.
        ASSERT_TRUE(feed) << c.idJSON;
        EXPECT_EQ(feed->articles.size(), c.usable ? 1u : 0u) << c.idJSON;
        EXPECT_EQ(feed->files.size(), c.usable ? 1u : 0u) << c.idJSON;
    }
}

TEST(PWFeedTest, PhotosWhoseCacheNamesCannotBeStoredAreSkipped) {
    // With the id "a1", a name of 252 bytes makes a cache name of 255.
    const std::string fits = std::string(248, 'n') + ".jpg",
                      tooLong = std::string(249, 'n') + ".jpg";
    const struct {
        const char *what;
        std::string json;  // the attachment as the feed writes it
        std::string name;  // as read
        bool kept;
    } kCases[] = {
        {"a plain name", "ok.jpg", "ok.jpg", true},
        {"a NUL inside", "a\\u0000b.jpg", std::string("a\0b.jpg", 7), false},
        {"a NUL at the end", "ab.jpg\\u0000", std::string("ab.jpg\0", 7), false},
        {"a cache name of 255 bytes", fits, fits, true},
        {"a cache name of 256 bytes", tooLong, tooLong, false},
    };
    for (auto &c : kCases) {
        // "other.jpg" keeps the article in the feed when the case's own photo is skipped, so there
        // is still a photo list to compare.
        auto feed = read("{\"articles\":[{\"id\":\"a1\",\"attachments\":[\"" + c.json +
                         "\",\"other.jpg\"]}]}");
        ASSERT_TRUE(feed && feed->articles.size() == 1) << c.what;
        std::set<std::string> want{"a1-other.jpg"};
        if (c.kept) want.insert("a1-" + c.name);
        std::set<std::string> files;
        for (auto &photo : feed->articles[0].photos) files.insert(photo.file);
        EXPECT_EQ(files, want) << c.what;
        // A skipped photo must be missing from the feed's own set too, not just from the article.
        EXPECT_EQ(feed->files, want) << c.what;
    }
    // An article whose every photo is skipped is skipped itself.
    auto feed = read("{\"articles\":[{\"id\":\"a1\",\"attachments\":[\"" + tooLong + "\"]}]}");
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed->articles.empty());
}

TEST(PWFeedTest, AFeedWithoutUsableArticlesIsReadButEmpty) {
    // A marker text, to show that a successful read leaves the caller's error string as it was.
    std::string error = "untouched";
    auto feed = read(R"({"articles": [{"id": "a", "attachments": ["a.gif"]}, 3]})",
                     "http://birds.test/", &error);
    // The "articles" array is there, so the read succeeds although neither the .gif article nor
    // the number 3 is usable. A caller has to check for an empty list separately from a refused
    // feed.
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed->articles.empty());
    EXPECT_EQ(error, "untouched");
}
