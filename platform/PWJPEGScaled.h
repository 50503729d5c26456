#pragma once
// The fast path of the image decoder for JPEG files: libjpeg-turbo decodes
// at 1/8, 1/4, 1/2 or full size (the DCT scaling of the decoder), the
// smallest of them that is still 1.3 times the target on both axes, row by
// row, and PWResampler takes each row the rest of the way with its Lanczos
// filter and turns the picture upright. Rows travel in strips of 16 from the
// calling thread, which runs libjpeg, to a helper thread that resamples them,
// so the two halves of the work overlap. Only a few strips are held in
// memory at a time besides the target itself.

#include <cstdint>
#include <string>

#include "PWImageDecoder.h"

enum class PWJPEGResult {
    kDone,        // the target holds the picture
    kNotHandled,  // a colour space this path does not convert (CMYK, YCCK): use libvips
    kFailed,      // broken or truncated data, or no memory: *error says which
};

// How a JPEG file is laid out in scans, read from its header.
struct PWJPEGScans {
    bool progressive = false;
    // Bytes of the buffer libjpeg keeps for every DCT coefficient of the
    // picture at full size, whatever the scale it decodes at (2 a
    // coefficient, 128 a block), when the file is in several scans
    // (progressive, or its components in separate scans); 0 when it is in
    // one scan, which is decoded a strip of rows at a time.
    uint64_t coefficientBytes = 0;
};

// Reads the header of the JPEG file open on fd (with pread, as below) into
// *scans; false when the header is broken.
bool PWJPEGScanInfo(int fd, PWJPEGScans *scans);

// Decodes the JPEG file open on fd (read with pread from offset 0; the
// descriptor's offset is not used or moved) into target, turned upright by
// the EXIF orientation given (1-8; the caller has read it from the header).
PWJPEGResult PWJPEGDecodeScaled(int fd, int orientation, const PWPixelTarget &target,
                                std::string *error);
