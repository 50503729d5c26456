#pragma once
// The feed of a Planet site, planet.json, as the loader reads it: the
// site's articles, each with its photos and its two caption lines.
//
// The document is an object whose "articles" array lists the articles in
// order; its "name" (optional) is the site's name. Of each article the
// reader takes "id", "title", "link" (its path on the site), "attachments"
// (the file names of the article's attachments, relative to that path) and
// "created" (seconds since 1 January 2001 UTC). A value of the wrong kind
// counts as missing. Photos are the attachments without "/" whose extension
// is jpg, jpeg or png (any letter case); an article without an id, without
// attachments or without a photo is skipped, and so is one whose id could
// not name a file inside the cache folder (beginning with ".", as "." and
// ".." do, or with "/" or a NUL byte), since the cache names a photo after
// its article. A photo whose cache name the file system cannot hold (a NUL
// in the attachment name, or more than 255 bytes in all) is skipped too; the
// article's other photos are kept.
//
// A photo's URL is the site's base (the feed URL's scheme, host and port:
// photos live under the site's root, whatever the feed's own path), the
// article's path and the attachment name with its bytes escaped as a URL
// needs; its cache name is the article id, "-" and the attachment name.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// One photo of an article.
struct PWPhotoEntry {
    std::string url;   // absolute URL of the photo
    std::string file;  // its file name in the cache's photos folder: "<id>-<attachment>"
};

// One usable article of the feed.
struct PWArticle {
    std::string id;
    std::string title;                 // "" when the feed has none
    std::string subtitle;              // "MAY 2024  ·  FIELD NOTES", or the date alone
    std::vector<PWPhotoEntry> photos;  // at least one, in the order of the attachments
};

// One photo chosen to be shown: a photo entry with its article's id and
// caption lines.
struct PWPhoto {
    std::string url;
    std::string file;
    std::string article;  // the article's id
    std::string title;
    std::string subtitle;
};

struct PWFeed {
    std::vector<PWArticle> articles;  // the usable articles, in feed order
    std::set<std::string> files;      // cache names of every photo of every usable article
};

// Reads a feed fetched from feedURL. nullopt with *error set to the reader's
// message, or "no articles", when the bytes are not JSON, not an object, or
// have no "articles" array: the feed is not a Planet's. A Planet's feed
// without any usable article gives a feed with no articles (no error).
std::optional<PWFeed> PWReadFeed(std::span<const uint8_t> bytes, const std::string &feedURL,
                                 std::string *error);

// The site's base for a feed URL: "scheme://host", with ":port" when the URL
// names one. "" when the URL cannot be read.
std::string PWFeedBase(const std::string &feedURL);

// The attachment name escaped for a URL: letters, digits and the characters
// RFC 2396 allows in a URL stay; every other byte of its UTF-8 (space,
// controls, non-ASCII, and " # % < > [ \ ] ^ ` { | }) becomes %XX.
std::string PWEscapeName(const std::string &name);

// The subtitle of an article made `created` seconds after 1 January 2001 UTC
// on the site named siteName (may be empty): "MAY 2024  ·  FIELD NOTES", or
// either part alone when the other is empty (a moment outside the years
// PWMonthYear writes has none); "" when both are.
std::string PWSubtitle(long long created, const std::string &siteName);

// Whether an article id can name cache files: not empty, not beginning with
// "." (so neither "." nor ".."), and without "/" or NUL.
bool PWUsableArticleID(const std::string &id);

// The longest file name the file systems of Linux hold, in bytes.
inline constexpr size_t kPWMaxCacheName = 255;

// Whether a cache name ("<id>-<attachment>") can be a file's name: at most
// kPWMaxCacheName bytes and without NUL.
bool PWStorableCacheName(const std::string &file);

class PWResponse;

// The reason a fetch of the feed or a photo gave nothing usable, as the log
// lines give it: "the answer is empty" for a status of 200 without a body,
// "HTTP <status>" for another answer, else the client's error.
std::string PWFetchFailure(const PWResponse *answer, const std::string &error);
