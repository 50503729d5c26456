/*
 * Fetches a feed, has PWReadFeed parse it and prints what it holds, one stage at a time: the first
 * stage that fails reports its reason and ends with 1. The same error string passes through fetch
 * and parse, so the reason logged is the failing stage's own.
 */
#include "PWCheckFeed.h"

#include <cstdio>
#include <memory>

#include "PWFeed.h"
#include "PWLog.h"
#include "PWTrustAnchors.h"
#include "ostrel-kit/NKHTTP.h"

namespace {

// Works on a copy, so the feed keeps its fields; each temporary lives until printf returns, so its
// c_str() stays valid.
std::string oneLine(std::string field) {
    for (char &c : field)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return field;
}

}  // namespace

int PWCheckFeed(const std::string &url) {
    PWSetUpAnchors();
    std::string error;
    std::shared_ptr<PWResponse> answer = PWHTTP::get(url, &error);
    if (!answer || answer->status() != 200) {
        PWLog(PWLogLevel::kError, "%s: %s", url.c_str(),
              PWFetchFailure(answer.get(), error).c_str());
        return 1;
    }
    std::optional<PWFeed> feed = PWReadFeed(answer->body(), url, &error);
    if (!feed) {
        PWLog(PWLogLevel::kError, "the feed is not a Planet's (%s)", error.c_str());
        return 1;
    }
    if (feed->articles.empty()) {
        fprintf(stderr, "perlwing-photos: %s: no usable article\n", url.c_str());
        return 1;
    }
    for (const PWArticle &article : feed->articles) {
        printf("%s\t%s\t%s\n", oneLine(article.id).c_str(), oneLine(article.title).c_str(),
               oneLine(article.subtitle).c_str());
        for (const PWPhotoEntry &photo : article.photos)
            printf("\t%s\t%s\n", oneLine(photo.url).c_str(), oneLine(photo.file).c_str());
    }
    // Output may still sit in the stdio buffer, so a full disk can show up only in this flush.
    return fflush(stdout) == 0 ? 0 : 1;
}
