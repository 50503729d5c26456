// Fetching and reading the feed: the loader's articles, the cached copy of
// the feed, and pruning the photos that have left it.
#include <cerrno>

#include "PWAtomicFile.h"
#include "PWLoader.h"
#include "PWLog.h"
#include "PWPhotoFolder.h"
#include "ostrel-kit/NKHTTP.h"

bool PWLoader::fetchFeed() {
    std::string error;
    std::shared_ptr<PWResponse> answer = PWHTTP::get(feedURL_, &error);
    if (answer && answer->status() == 200) {
        const std::vector<uint8_t> &body = answer->body();
        // A good answer with a feed that is no use changes nothing, so the
        // fetch is made again the next time the thread looks.
        if (!readFeed(body, true)) return false;
        std::string path = cacheFile("planet.json");
        if (!PWAtomicFile::write(
                path, std::string_view(reinterpret_cast<const char *>(body.data()), body.size())))
            tellStoreFailure(&toldFeedStoreFailure_, path, errno);
        return true;
    }
    PWLog(PWLogLevel::kWarning, "%s: %s", feedURL_.c_str(),
          PWFetchFailure(answer.get(), error).c_str());
    goOffline();
    return false;
}

bool PWLoader::readFeed(std::span<const uint8_t> bytes, bool fromNetwork) {
    std::string error;
    std::optional<PWFeed> feed = PWReadFeed(bytes, feedURL_, &error);
    if (!feed) {
        PWLog(PWLogLevel::kWarning, "the feed is not a Planet's (%s)", error.c_str());
        return false;
    }
    if (feed->articles.empty()) return false;
    articles_ = std::move(feed->articles);
    queue_.clear();
    if (fromNetwork) {
        // Only a feed just read from the network says which photos have left
        // the site.
        std::string why;
        if (!PWPrunePhotos(photosDir(), feed->files, &why))
            PWLog(PWLogLevel::kWarning, "no photo is pruned: %s", why.c_str());
        feedRead_ = now();
    }
    return true;
}
