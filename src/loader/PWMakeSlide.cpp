// Making one slide: the next photo, its cached file, the decoding and the
// caption strings. A file that cannot be made into a slide is deleted, so
// that it is fetched again the next time its photo comes up.
#include <unistd.h>

#include "PWLoader.h"
#include "PWSlideMaker.h"

std::shared_ptr<PWSlide> PWLoader::makeSlide() {
    if (articles_.empty() && !(now() < offlineUntil_)) fetchFeed();
    if (articles_.empty()) return nullptr;
    for (int attempt = 0; attempt < kAttempts; attempt++) {
        std::optional<PWPhoto> photo = nextPhoto();
        if (!photo) return nullptr;
        std::optional<std::string> path = photoFile(*photo);
        if (!path) continue;  // not cached and not to be had now: the photo is not put back
        std::string error;
        std::shared_ptr<PWSlide> slide =
            PWSlideFromFile(*path, viewWidth_, viewHeight_, maxTexture_, &error);
        if (!slide) {
            unlink(path->c_str());
            continue;
        }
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
