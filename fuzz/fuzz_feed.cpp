// libFuzzer target for the feed reader (PWReadFeed): bytes to articles,
// photo records and cache names. Every input must either be refused with a
// message, or give articles whose every cache name is a plain file name the
// cache can hold (no "/", no NUL, not beginning with ".", at most 255 bytes,
// the article's id, "-" and a photo's attachment name) and whose every URL
// lies on the feed's site and ends in the attachment name escaped.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <strings.h>

#include "PWFeed.h"

namespace {

const char kFeedURL[] = "https://birds.test:8443/feeds/planet.json";
const char kBase[] = "https://birds.test:8443/";

[[noreturn]] void fault(const char *what, const std::string &detail) {
    std::fprintf(stderr, "fuzz_feed: %s: %s\n", what, detail.c_str());
    std::abort();
}

bool endsWith(const std::string &s, const std::string &end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool photoExtension(const std::string &name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = name.substr(dot + 1);
    for (const char *want : {"jpg", "jpeg", "png"})
        if (ext.size() == strlen(want) && strncasecmp(ext.c_str(), want, ext.size()) == 0)
            return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    std::optional<PWFeed> feed = PWReadFeed(std::span<const uint8_t>(data, size), kFeedURL, &error);
    if (!feed) {
        if (error.empty()) fault("refused without a message", "");
        return 0;
    }
    std::set<std::string> files;
    for (const PWArticle &article : feed->articles) {
        if (!PWUsableArticleID(article.id)) fault("an unusable id", article.id);
        if (article.photos.empty()) fault("an article without photos", article.id);
        for (const PWPhotoEntry &photo : article.photos) {
            const std::string &file = photo.file;
            if (file.size() > kPWMaxCacheName) fault("a cache name too long", file);
            if (file.find('/') != std::string::npos || file.find('\0') != std::string::npos)
                fault("a cache name that is no file name", file);
            if (file.empty() || file[0] == '.') fault("a cache name pruning passes by", file);
            if (file.compare(0, article.id.size() + 1, article.id + "-") != 0)
                fault("a cache name not of its article", file);
            std::string name = file.substr(article.id.size() + 1);
            if (!photoExtension(name)) fault("not a photo's name", name);
            if (photo.url.compare(0, strlen(kBase), kBase) != 0)
                fault("a photo off the site", photo.url);
            if (!endsWith(photo.url, PWEscapeName(name)))
                fault("a URL without the escaped name", photo.url);
            for (unsigned char c : PWEscapeName(name))
                if (c <= ' ' || c >= 0x7F) fault("an unescaped byte in a URL", photo.url);
            files.insert(file);
        }
    }
    if (files != feed->files)
        fault("the names to keep differ from the photos", std::to_string(files.size()));
    return 0;
}
