#include "PWFeed.h"

#include <cstring>
#include <strings.h>

#include <uriparser/Uri.h>

#include "PWDateText.h"
#include "ostrel-kit/NKJSON.h"
#include "ostrel-kit/NKResponse.h"

namespace {

std::string text(const UriTextRangeA &range) {
    if (!range.first || !range.afterLast) return "";
    return std::string(range.first, range.afterLast);
}

bool isPhotoName(const std::string &name) {
    if (name.find('/') != std::string::npos) return false;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const char *ext = name.c_str() + dot + 1;
    // strcasecmp stops at a NUL: compare the whole remaining length.
    size_t n = name.size() - dot - 1;
    auto is = [&](const char *want) { return n == strlen(want) && strncasecmp(ext, want, n) == 0; };
    return is("jpg") || is("jpeg") || is("png");
}

std::string stringOr(const PWJSONValue &dict, const char *key) {
    const PWJSONValue *v = nkString(dict, key);
    return v ? std::string(v->string()) : std::string();
}

}  // namespace

std::string PWFeedBase(const std::string &feedURL) {
    UriUriA uri;
    const char *errorPos = nullptr;
    if (uriParseSingleUriA(&uri, feedURL.c_str(), &errorPos) != URI_SUCCESS) return "";
    std::string scheme = text(uri.scheme), host = text(uri.hostText), port = text(uri.portText);
    bool ip6 = uri.hostData.ip6 != nullptr || uri.hostData.ipFuture.first != nullptr;
    uriFreeUriMembersA(&uri);
    if (scheme.empty() || host.empty()) return "";
    if (ip6) host = "[" + host + "]";
    return port.empty() ? scheme + "://" + host : scheme + "://" + host + ":" + port;
}

std::string PWEscapeName(const std::string &name) {
    // RFC 2396: unreserved = alphanum | mark, reserved; both may stand in a
    // URL as they are. Everything else is escaped.
    static const char kAllowed[] = "-_.!~*'();/?:@&=+$,";
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    (c != 0 && strchr(kAllowed, c));
        if (keep) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string PWSubtitle(long long created, const std::string &siteName) {
    std::string date = PWMonthYear(created);
    // A moment with no month and year to write (one a bad feed puts billions
    // of years off) leaves the name alone, without a dot that follows nothing.
    if (date.empty()) return PWUpperCase(siteName);
    if (siteName.empty()) return date;
    return date + "  \xC2\xB7  " + PWUpperCase(siteName);
}

bool PWUsableArticleID(const std::string &id) {
    // A leading "." covers "." and "..", and keeps every cache name clear of
    // the names pruning passes by (which would stay for ever).
    return !id.empty() && id[0] != '.' && id.find('/') == std::string::npos &&
           id.find('\0') == std::string::npos;
}

bool PWStorableCacheName(const std::string &file) {
    return file.size() <= kPWMaxCacheName && file.find('\0') == std::string::npos;
}

std::optional<PWFeed> PWReadFeed(std::span<const uint8_t> bytes, const std::string &feedURL,
                                 std::string *error) {
    std::string parseError;
    std::optional<PWJSONValue> root = PWJSON::parse(bytes, &parseError);
    const PWJSONValue *list = root ? nkArray(*root, "articles") : nullptr;
    if (!list) {
        if (error) *error = root ? "no articles" : parseError;
        return std::nullopt;
    }
    std::string name = stringOr(*root, "name");
    std::string base = PWFeedBase(feedURL);

    PWFeed feed;
    for (const PWJSONValue &item : list->elements()) {
        if (!item.isDictionary()) continue;
        std::string id = stringOr(item, "id");
        const PWJSONValue *attachments = nkArray(item, "attachments");
        // An id that would lead a cache name out of the photos folder (or
        // cut it short at a NUL) counts as no id.
        if (!PWUsableArticleID(id) || !attachments) continue;
        std::string path = stringOr(item, "link");
        if (path.empty() || path[0] != '/') path = "/" + id + "/";
        if (path.back() != '/') path += '/';

        PWArticle article;
        for (const PWJSONValue &attachment : attachments->elements()) {
            if (!attachment.isString()) continue;
            std::string file(attachment.string());
            if (!isPhotoName(file)) continue;
            // A name the file system cannot hold would be downloaded on
            // every pass and never stored.
            std::string cacheName = id + "-" + file;
            if (!PWStorableCacheName(cacheName)) continue;
            PWPhotoEntry entry{base + path + PWEscapeName(file), std::move(cacheName)};
            feed.files.insert(entry.file);
            article.photos.push_back(std::move(entry));
        }
        if (article.photos.empty()) continue;
        article.id = std::move(id);
        article.title = stringOr(item, "title");
        article.subtitle = PWSubtitle(nkLong(item, "created"), name);
        feed.articles.push_back(std::move(article));
    }
    return feed;
}

std::string PWFetchFailure(const PWResponse *answer, const std::string &error) {
    if (answer && answer->status() == 200 && answer->body().empty()) return "the answer is empty";
    if (answer) return "HTTP " + std::to_string(answer->status());
    return error;
}
