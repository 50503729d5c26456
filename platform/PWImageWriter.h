#pragma once
// Writes 32-bit pixels (blue, green, red, fourth byte) to a PNG or JPEG file
// (or, with libvips's own settings, WebP, GIF, TIFF or AVIF):
// the --make-slide tool's output, and the pictures tests and benchmarks make
// at run time instead of keeping binary fixtures.

#include <cstdint>
#include <string>

struct PWImageWriteOptions {
    bool alpha = false;     // the fourth byte is alpha (PNG only); else it is ignored
    int orientation = 0;    // EXIF orientation tag to store (JPEG), 1-8; 0 = none
    int quality = 90;       // JPEG quality
    bool subsample = true;  // JPEG: chroma at half resolution (4:2:0), as cameras do
};

// Writes width x height pixels from rows of rowBytes bytes; the format
// follows the name's suffix (.png, .jpg, .jpeg, .webp, .gif, .tif, .avif).
// false and *error on failure.
bool PWWriteImage(const std::string &path, const uint8_t *pixels, int width, int height,
                  int rowBytes, const PWImageWriteOptions &options, std::string *error);
