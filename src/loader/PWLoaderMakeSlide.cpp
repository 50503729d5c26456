// Making one slide: the next photo, its cached file, the decoding and the
// caption strings. A file that cannot be made into a slide is deleted, with
// a line saying why, so that it is fetched again the next time its photo
// comes up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PWLoader.h"
#include "PWLog.h"
#include "PWSlideMaker.h"
#include "ostrel-kit/NKResponse.h"

std::shared_ptr<PWSlide> PWLoader::makeSlide() {
    if (articles_.empty() && !offline()) fetchFeed();
    if (articles_.empty()) return nullptr;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        std::optional<PWPhoto> photo = nextPhoto();
        if (!photo) return nullptr;
        std::optional<PWPhotoData> data = photoFile(*photo);
        if (!data) continue;  // not cached and not to be had now: the photo is not put back
        std::string error;
        std::shared_ptr<PWSlide> slide =
            data->path.empty()
                ? PWSlideFromBytes(data->download->body(), viewWidth_, viewHeight_, maxTexture_,
                                   &error)
                : PWSlideFromFile(data->path, viewWidth_, viewHeight_, maxTexture_, &error);
        if (!slide) {
            if (data->path.empty()) {
                PWLog(PWLogLevel::kWarning, "%s: %s", photo->url.c_str(), error.c_str());
            } else {
                PWLog(PWLogLevel::kWarning, "%s: %s; the file is deleted", data->path.c_str(),
                      error.c_str());
                unlink(data->path.c_str());
            }
            continue;
        }
        // The file's time says when it was last shown: the cache's size
        // limit removes the photos shown longest ago first. (A link is
        // touched itself, never the file of someone else's it leads to.)
        if (!data->path.empty())
            utimensat(AT_FDCWD, data->path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
        slide->articleID = photo->article;
        slide->title = photo->title;
        slide->subtitle = photo->subtitle;
        // The recent list moves once per article, not once per photo.
        if (lastArticle_ != slide->articleID) {
            lastArticle_ = slide->articleID;
            remember(slide->articleID);
        }
        return slide;
    }
    return nullptr;
}
