#pragma once
// A surface the CPU renderer draws into, as the host provides it: shared
// memory put into an X window (MIT-SHM, else XPutImage), a wl_shm buffer of a
// Wayland surface, or plain memory for a snapshot or a test. It is what
// PWGLContext is to the OpenGL renderer: the view sees only this, so the same
// view draws in software wherever a host can show pixels.
//
// Pixels are 4 bytes each, in memory order blue, green, red, then a byte the
// surface ignores (little-endian XRGB8888: X11's 24- and 32-bit TrueColor,
// wl_shm's XRGB8888, the slides' own order). Rows run top first, `stride`
// bytes apart; a stride is a multiple of 16 and at least 4 x width, and the
// first pixel is 16-byte aligned, so a row can be written with aligned
// vector stores.
//
// Every call is made on the thread that draws (the host's main thread).

#include <cstddef>
#include <cstdint>

// One frame's memory, valid from beginFrame until the matching present.
struct PWPixelFrame {
    uint8_t *pixels = nullptr;  // the top-left pixel; nullptr = no frame
    int width = 0;              // pixels
    int height = 0;             // pixels
    ptrdiff_t stride = 0;       // bytes from one row to the next
};

class PWPixelSurface {
public:
    virtual ~PWPixelSurface() = default;

    // The memory to draw the next frame into, sized to the drawable as it is
    // now. Its content is undefined: the renderer writes every pixel. An
    // empty frame (pixels nullptr) means no buffer can be had right now (a
    // Wayland compositor still holds every buffer, a failed allocation): the
    // renderer skips the frame and the host tries again later.
    virtual PWPixelFrame beginFrame() = 0;

    // Shows the frame drawn since beginFrame. For a window, the copy to the
    // server is under way when this returns; the memory is not touched again
    // until the next beginFrame hands it out.
    virtual void present() = 0;

    // The drawable's size in pixels; it may change between frames.
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;
};
