#pragma once
// What decoding a picture holds in memory at once, worked out from its
// header before any pixel is decoded: the image decoder refuses a file whose
// cost is over its budget (kPWDecodeBudgetBytes). Only platform/ sources
// include this header.
//
// The costs follow how each decoder works, not the picture's size alone:
// libjpeg decodes a baseline JPEG a strip of rows at a time at a fraction
// of its size, but keeps all the DCT coefficients of a progressive one at
// full size; the PNG readers stream plain rows but keep an interlaced
// picture whole; GIF and animated WebP frames are drawn on a canvas of the
// full size; the lossless WebP decoder and libheif hold the whole picture;
// a TIFF is read a strip or a row of tiles at a time.

#include <cstdint>
#include <string>

#include "PWVips.h"

struct PWDecodeCost {
    uint64_t bytes = 0;     // held at once, beyond a few rows and the target's pixels
    const char *kind = "";  // how the picture is stored, for a refusal: "a progressive JPEG"
};

// The cost of decoding the picture whose header libvips read as image,
// with the loader it names (VIPS_META_LOADER, "jpegload_source"), from the
// file open on fd (read with pread where the header says too little; the
// descriptor's offset is not used or moved).
PWDecodeCost PWDecodeCostOf(VipsImage *image, const std::string &loader, int fd);
