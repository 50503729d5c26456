// The loader's order of photos and its recent list (PWPhotoQueue.h,
// PWRecentList.h), and the preference for cached photos while offline.
#include <cerrno>
#include <cstdlib>

#include "PWCacheFolder.h"
#include "PWLoader.h"
#include "PWPhotoQueue.h"

void PWLoader::makeQueue() {
    queue_ = PWMakeQueue(articles_, recent_.ids(), [] { return random(); });
}

std::optional<PWPhoto> PWLoader::nextPhoto() {
    if (queue_.empty()) makeQueue();
    if (queue_.empty()) return std::nullopt;
    if (!offline()) {
        PWPhoto photo = std::move(queue_.front());
        queue_.pop_front();
        return photo;
    }
    // Offline: the first queued photo that is cached; those before it keep
    // their places for when the network is back.
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (PWIsCacheFile(photoPath(it->file))) {
            PWPhoto photo = std::move(*it);
            queue_.erase(it);
            return photo;
        }
    }
    return std::nullopt;
}

void PWLoader::remember(const std::string &id) {
    recent_.remember(id);
    // A list that cannot be saved still holds in memory.
    std::string path = cacheFile("recent.plist");
    if (!recent_.save(path)) tellStoreFailure(&toldRecentStoreFailure_, path, errno);
}
