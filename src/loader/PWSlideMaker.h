#pragma once
// Turning one cached photo file into a slide (the decoding step of the
// loader's makeSlide).
//
// The slide is the photo turned upright by its EXIF orientation and scaled to
// cover the view with 12 percent to spare for the motion, never enlarged and
// never larger than the renderer's texture limit; its subject is found on the
// scaled pixels (PWSubject). Runs on the loader thread; no file is changed
// here (the loader deletes a file that fails).

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "PWSlide.h"

struct PWSlideSize {
    int width = 0;
    int height = 0;
};

// The slide size for a photo displayed as displayWidth x displayHeight (its
// stored size, sides swapped for a quarter-turn orientation), for a view of
// viewWidth x viewHeight and a texture limit of maxTexture: the scale is 1.12
// times what covers the view, at most 1; then both sides shrink together to
// the limit. Either side may come out below 2 (too small for a slide).
PWSlideSize PWSlideSizeFor(int displayWidth, int displayHeight, int viewWidth, int viewHeight,
                           int maxTexture);

// Decodes the image file at path into a new slide for the view's size and
// the texture limit (sizes positive), with its focus found; the caption
// fields stay empty. nullptr and *error when the file cannot be opened, is
// not an image, is too small, is broken or truncated, or memory runs out.
std::shared_ptr<PWSlide> PWSlideFromFile(const std::string &path, int viewWidth, int viewHeight,
                                         int maxTexture, std::string *error);

// The same for a photo held in memory (a download that could not be stored).
std::shared_ptr<PWSlide> PWSlideFromBytes(std::span<const uint8_t> bytes, int viewWidth,
                                          int viewHeight, int maxTexture, std::string *error);
