#pragma once
// An offscreen OpenGL context: EGL on Mesa's surfaceless platform with a
// pbuffer drawable, so it needs no display (llvmpipe renders when there is no
// GPU). OpenGL with the compatibility profile, so OpenGL 1.x calls work.
// Used by the snapshot host, the tests and the benchmarks.
//
// One thread at a time: the one that made it current.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PWGLContext.h"

class PWEGLContext : public PWGLContext {
public:
    // A context with a width x height drawable (8 bits per channel, alpha
    // included), not yet current. nullptr and *error (one line) when EGL,
    // a fitting configuration or the context cannot be had.
    static std::unique_ptr<PWEGLContext> create(int width, int height, std::string *error);
    ~PWEGLContext() override;
    PWEGLContext(const PWEGLContext &) = delete;
    PWEGLContext &operator=(const PWEGLContext &) = delete;

    bool makeCurrent() override;
    // Offscreen there is nothing to show: waits until the frame's commands
    // have run, so the drawable holds the frame.
    void flushBuffer() override;
    // A pbuffer has no display refresh to wait for; the value is ignored.
    void setSwapInterval(int interval) override;
    int pixelWidth() const override { return width_; }
    int pixelHeight() const override { return height_; }
    void *procAddress(const char *name) override;

    // The drawable's pixels, 4 bytes each in memory order blue, green, red,
    // alpha, rows top first (as on screen), width x 4 bytes a row. The
    // context must be current.
    std::vector<uint8_t> readPixels() const;

private:
    PWEGLContext() = default;
    void *display_ = nullptr;  // EGLDisplay
    void *surface_ = nullptr;  // EGLSurface, the pbuffer
    void *context_ = nullptr;  // EGLContext
    int width_ = 0, height_ = 0;
};
