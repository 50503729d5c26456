/*
 * Gives out one heap buffer as every frame and copies it back without row padding.
 */
#include "PWMemorySurface.h"

#include <cstring>

// The stride rounds up to a multiple of 16: width 5 needs 20 bytes, and (20 + 15) / 16 * 16 gives
// 32.
PWMemorySurface::PWMemorySurface(int width, int height)
    : width_(width), height_(height), stride_((ptrdiff_t(width) * 4 + 15) / 16 * 16) {
    if (width > 0 && height > 0) buffer_ = PWPixelBuffer::allocate(size_t(stride_) * height);
}

PWPixelFrame PWMemorySurface::beginFrame() {
    PWPixelFrame frame;
    if (!buffer_) return frame;
    frame.pixels = buffer_.data();
    frame.width = width_;
    frame.height = height_;
    frame.stride = stride_;
    return frame;
}

std::vector<uint8_t> PWMemorySurface::readPixels() const {
    std::vector<uint8_t> pixels(size_t(width_) * height_ * 4);
    // Without a buffer the result keeps its full size, all zeros.
    if (!buffer_) return pixels;
    for (int y = 0; y < height_; y++) {
        uint8_t *row = &pixels[size_t(y) * width_ * 4];
        memcpy(row, buffer_.data() + ptrdiff_t(y) * stride_, size_t(width_) * 4);
        // The fourth byte is no part of the picture; opaque, as a window's.
        for (int x = 0; x < width_; x++) row[x * 4 + 3] = 255;
    }
    return pixels;
}
