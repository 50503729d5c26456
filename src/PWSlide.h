#pragma once
// One decoded photo ready for display.
//
// The loader thread makes a slide and fills everything from `pixels` to
// `subtitle`; it then posts it to the main thread and lets go of it. From
// there on the slide belongs to the view, which fills the rest (texture,
// timing, motion plan, caption). Held by std::shared_ptr. Destroying a slide
// frees its pixels and lets go of its caption; its texture is not deleted
// here: the view's renderer deletes it on the GL thread before the slide is
// dropped.
//
// The CPU renderer reads `pixels` in place every frame, so the buffer then
// stays unchanged for the slide's whole life. The GL renderer lets the
// buffer go once the texture has its copy.

#include <cstdint>
#include <memory>
#include <string>

#include "PWPixelBuffer.h"

class PWText;

class PWSlide {
public:
    // Filled by the loader.

    // `height` rows of `rowBytes` bytes, top row first; each pixel blue,
    // green, red, 255. Page-aligned; the bytes past width x 4 in a row are
    // opaque black.
    PWPixelBuffer pixels;
    int32_t width = 0;     // pixels per row, at least 2 once made
    int32_t height = 0;    // rows, at least 2 once made
    int32_t rowBytes = 0;  // width x 4 rounded up to a multiple of 32
    float focusX = 0;      // the subject, as a fraction of the width from the left; 0.5 = not found
    float focusY = 0;      // the subject, as a fraction of the height from the top row
    std::string articleID;  // the id of the photo's article
    std::string title;      // first caption line; may be empty
    std::string subtitle;   // second caption line

    // Filled by the view, on the main thread.

    uint32_t texture = 0;             // the GL renderer's texture name; 0 = none (yet)
    bool warm = false;                // the renderer has taken the slide into use
    double start = 0;                 // view clock seconds: when the slide began to fade in
    double life = 0;                  // seconds the slide is in motion
    float fadeIn = 0;                 // seconds of its fade-in
    float z0 = 0, z1 = 0;             // zoom at the start and the end of its motion
    float x0 = 0, y0 = 0;             // pan position at the start (fractions; y downward)
    float x1 = 0, y1 = 0;             // pan position at the end
    std::shared_ptr<PWText> caption;  // its caption image; none until set
};
