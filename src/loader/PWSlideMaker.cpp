/*
 * Makes a slide from an encoded image in a file or in memory. Both entry points open a decoder and
 * pass it to slideFrom, which sizes the slide from the header, allocates its pixels, has the
 * decoder fill them and only then searches them for the subject. Each failed check returns
 * nullptr, so a caller never receives a half-filled slide.
 */
#include "PWSlideMaker.h"

#include <algorithm>
#include <cassert>

#include "PWImageDecoder.h"
#include "PWSubject.h"

PWSlideSize PWSlideSizeFor(int displayWidth, int displayHeight, int viewWidth, int viewHeight,
                           int maxTexture) {
    assert(displayWidth > 0 && displayHeight > 0 && viewWidth > 0 && viewHeight > 0);
    // The larger ratio covers the view on both axes: a 6000 x 4000 photo in a 1920 x 1080 view has
    // ratios 0.32 and 0.27, so s is 0.3584 and the slide 2150 x 1434.
    double s =
        1.12 * std::max(double(viewWidth) / displayWidth, double(viewHeight) / displayHeight);
    s = std::min(s, 1.0);
    PWSlideSize size{int(displayWidth * s + 0.5), int(displayHeight * s + 0.5)};
    if (size.width > maxTexture || size.height > maxTexture) {
        double k = double(maxTexture) / std::max(size.width, size.height);
        // The longer side becomes the limit itself: k x side can land a hair
        // below it in floating point, and truncation would lose a pixel.
        bool wide = size.width >= size.height;
        size.width = wide ? maxTexture : int(size.width * k);
        size.height = wide ? int(size.height * k) : maxTexture;
    }
    return size;
}

namespace {

std::shared_ptr<PWSlide> slideFrom(std::unique_ptr<PWImageDecoder> decoder, int viewWidth,
                                   int viewHeight, int maxTexture, std::string *error) {
    if (!decoder) return nullptr;
    const PWImageHeader &header = decoder->header();
    if (header.width <= 0 || header.height <= 0) {
        if (error) *error = "the image has no size";
        return nullptr;
    }
    // EXIF orientations 5 to 8 include a quarter turn, so the stored height becomes the displayed
    // width.
    bool turned = header.orientation >= 5 && header.orientation <= 8;
    int dw = turned ? header.height : header.width;
    int dh = turned ? header.width : header.height;
    PWSlideSize size = PWSlideSizeFor(dw, dh, viewWidth, viewHeight, maxTexture);
    // The texture limit can cut a very thin photo's short side to 0, and the compositor asserts at
    // least 2 texels a side.
    if (size.width < 2 || size.height < 2) {
        if (error)
            *error = "the image is too small: " + std::to_string(dw) + "x" + std::to_string(dh) +
                     " makes a slide of " + std::to_string(size.width) + "x" +
                     std::to_string(size.height);
        return nullptr;
    }

    auto slide = std::make_shared<PWSlide>();
    // Rows are padded to a multiple of 32 bytes: a width of 2150 needs 8600 and gets 8608, so
    // readers must step by rowBytes.
    slide->rowBytes = (size.width * 4 + 31) & ~31;
    slide->pixels = PWPixelBuffer::allocate(size_t(size.height) * slide->rowBytes);
    if (!slide->pixels) {
        if (error) *error = "out of memory";
        return nullptr;
    }
    slide->width = size.width;
    slide->height = size.height;
    PWPixelTarget target{slide->pixels.data(), size.width, size.height, slide->rowBytes};
    if (!decoder->decode(target, error)) return nullptr;
    PWFocus focus =
        PWFindSubject(slide->pixels.data(), slide->width, slide->height, slide->rowBytes);
    slide->focusX = focus.x;
    slide->focusY = focus.y;
    return slide;
}

}  // namespace

std::shared_ptr<PWSlide> PWSlideFromFile(const std::string &path, int viewWidth, int viewHeight,
                                         int maxTexture, std::string *error) {
    return slideFrom(PWImageDecoder::open(path, error), viewWidth, viewHeight, maxTexture, error);
}

std::shared_ptr<PWSlide> PWSlideFromBytes(std::span<const uint8_t> bytes, int viewWidth,
                                          int viewHeight, int maxTexture, std::string *error) {
    return slideFrom(PWImageDecoder::openBytes(bytes, error), viewWidth, viewHeight, maxTexture,
                     error);
}
