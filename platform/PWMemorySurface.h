#pragma once
// A PWPixelSurface in plain memory: the snapshot's, the tests' and the
// benchmarks' drawing surface for the CPU renderer. One buffer, always free;
// a present only counts.

#include <cstdint>
#include <vector>

#include "PWPixelBuffer.h"
#include "PWPixelSurface.h"

class PWMemorySurface final : public PWPixelSurface {
public:
    // width x height pixels (more than 0 each); rows padded to 16 bytes. The
    // memory is allocated at once: check ok().
    PWMemorySurface(int width, int height);

    bool ok() const { return bool(buffer_); }
    PWPixelFrame beginFrame() override;
    void present() override { presents_++; }
    int pixelWidth() const override { return width_; }
    int pixelHeight() const override { return height_; }

    // The last frame drawn, width x 4 bytes a row, rows top first, in memory
    // order blue, green, red, then 255 (as PWEGLContext::readPixels gives).
    std::vector<uint8_t> readPixels() const;
    int presents() const { return presents_; }

private:
    int width_, height_;
    ptrdiff_t stride_;  // bytes a row
    PWPixelBuffer buffer_;
    int presents_ = 0;
};
