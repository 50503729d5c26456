// The local file of a photo, downloaded first when it is not cached, and the
// loader's 30-second offline back-off for downloads.
#include "PWAtomicFile.h"
#include "PWCacheFolder.h"
#include "PWLoader.h"
#include "PWLog.h"
#include "ostrel-kit/NKHTTP.h"

namespace {
// A body this short is an error page or a broken answer, not a photo.
constexpr size_t kMinPhotoBytes = 64;
}  // namespace

std::optional<std::string> PWLoader::photoFile(const PWPhoto &photo) {
    std::string path = photosDir() + "/" + photo.file;
    // A cached file is used as it is: a warm cache needs no network at all.
    if (PWIsCacheFile(path)) return path;
    if (now() < offlineUntil_) return std::nullopt;

    std::string error;
    std::shared_ptr<PWResponse> answer = PWHTTP::get(photo.url, &error);
    if (answer && answer->status() == 200 && answer->body().size() >= kMinPhotoBytes) {
        const std::vector<uint8_t> &body = answer->body();
        if (!PWAtomicFile::write(path, std::string_view(reinterpret_cast<const char *>(body.data()), body.size())))
            return std::nullopt;
        return path;
    }
    PWLog("Perlwing Photos: %s: %s", photo.url.c_str(), PWFetchFailure(answer.get(), error).c_str());
    // Only a download with no answer at all means the network is gone; a bad
    // status or a short body is this photo's trouble alone.
    if (!answer) offlineUntil_ = now() + kOfflineSeconds;
    return std::nullopt;
}
