// The local file of a photo, downloaded first when it is not cached, the
// loader's 30-second offline back-off for downloads, and keeping the cache
// home within its size limit after each download.
#include <cerrno>
#include <cstring>

#include "PWAtomicFile.h"
#include "PWCacheFolder.h"
#include "PWLoader.h"
#include "PWLog.h"
#include "PWPhotoFolder.h"
#include "ostrel-kit/NKHTTP.h"

namespace {
// A body this short is an error page or a broken answer, not a photo.
constexpr size_t kMinPhotoBytes = 64;
}  // namespace

std::optional<PWPhotoData> PWLoader::photoFile(const PWPhoto &photo) {
    std::string path = photoPath(photo.file);
    // A cached file is used as it is: a warm cache needs no network at all.
    if (PWIsCacheFile(path)) return PWPhotoData{path, nullptr};
    if (offline()) return std::nullopt;

    std::string error;
    std::shared_ptr<PWResponse> answer = PWHTTP::get(photo.url, &error);
    if (answer && answer->status() == 200 && answer->body().size() >= kMinPhotoBytes) {
        const std::vector<uint8_t> &body = answer->body();
        if (PWAtomicFile::write(
                path, std::string_view(reinterpret_cast<const char *>(body.data()), body.size()))) {
            trimCache(photo);
            return PWPhotoData{path, nullptr};
        }
        // A full or read-only disk fails every photo alike: said once, and
        // the show goes on from the downloaded bytes.
        tellStoreFailure(&toldStoreFailure_, path, errno);
        return PWPhotoData{"", answer};
    }
    PWLog(PWLogLevel::kWarning, "%s: %s", photo.url.c_str(),
          PWFetchFailure(answer.get(), error).c_str());
    // Only a download with no answer at all means the network is gone; a bad
    // status or a short body is this photo's trouble alone.
    if (!answer) goOffline();
    return std::nullopt;
}

void PWLoader::trimCache(const PWPhoto &fetched) {
    // The photo just fetched and those about to be shown stay: the rest of
    // its article and the queue's next article (the queue holds each
    // article's photos together).
    std::set<std::string> keep{photoPath(fetched.file)};
    const std::string *next = nullptr;
    for (const PWPhoto &queued : queue_) {
        if (queued.article != fetched.article) {
            if (next && queued.article != *next) break;
            next = &queued.article;
        }
        keep.insert(photoPath(queued.file));
    }
    // The limit holds for the photos of every feed together, so feeds shown
    // once do not pile up; a feed folder left without photos goes too,
    // unless a loader uses it.
    std::vector<std::string> folders;
    for (const std::string &folder : PWFeedFolders(cacheHome_))
        folders.push_back(folder + "/photos");
    std::string why;
    bool kept = PWTrimPhotos(folders, cacheLimitBytes_, keep, &why) &&
                PWRemoveIdleFeedFolders(cacheHome_, &why);
    if (!kept && !toldTrimFailure_) {
        PWLog(PWLogLevel::kWarning, "the cache is not kept within its limit: %s", why.c_str());
        toldTrimFailure_ = true;
    }
}

void PWLoader::tellStoreFailure(bool *told, const std::string &path, int err) {
    // A full or read-only disk, or something else standing at the path,
    // fails every write alike: said once per start.
    if (*told) return;
    PWLog(PWLogLevel::kWarning, "cannot store %s: %s", path.c_str(), strerror(err));
    *told = true;
}
