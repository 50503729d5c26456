#pragma once
// A PWPixelSurface that shows its frames in an X window without OpenGL: the
// CPU renderer's pixels go to the X server with MIT-SHM (XShmPutImage from a
// shared segment), or, where shared memory cannot be had, with XPutImage
// through the connection. See PWX11PixelSurface.cpp for how the two shared
// segments are handed out.
//
// The window keeps its own visual: 24-bit TrueColor, or 32-bit TrueColor
// with alpha (a compositing manager's ARGB visual), whose alpha byte the
// surface sets to 255 so the window stays opaque. Other visuals are refused
// (usable() says so before a window is made).
//
// The surface does not own the display or the window. Its size is the
// window's, as the window's owner tells it (setDrawableSize): asking the
// server each frame would cost a round trip. The owner also hands it the
// events it reads from the connection (handleEvent), since the server's word
// that it has finished reading a segment comes as an event. Every call is
// made on the thread that draws.

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "PWPixelSurface.h"

class PWX11PixelSurface : public PWPixelSurface {
public:
    // Whether a window of this visual and depth can show the surface's pixels.
    static bool usable(Display *display, Visual *visual, int depth);

    // A surface for window, of the window's present size. nullptr with the
    // reason when its visual is not usable. Shared memory is used when the
    // server offers MIT-SHM and attaching a segment works (it does not over
    // the network); otherwise XPutImage, for the whole life of the surface.
    static std::unique_ptr<PWX11PixelSurface> create(Display *display, Window window,
                                                     std::string *error = nullptr);
    ~PWX11PixelSurface() override;
    PWX11PixelSurface(const PWX11PixelSurface &) = delete;
    PWX11PixelSurface &operator=(const PWX11PixelSurface &) = delete;

    PWPixelFrame beginFrame() override;
    void present() override;
    int pixelWidth() const override { return width_; }
    int pixelHeight() const override { return height_; }

    void setDrawableSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    // Takes an event read from the connection; true when it was the
    // surface's own (a shared segment's completion), which nobody else needs.
    bool handleEvent(const XEvent &event);

    // "MIT-SHM" or "XPutImage"; for debug lines and tests.
    const char *transportName() const;

    struct Buffer;

private:
    PWX11PixelSurface();
    Buffer *freeBuffer();
    bool allocate(Buffer &buffer);

    Display *display_ = nullptr;  // not owned
    Window window_ = 0;           // not owned
    Visual *visual_ = nullptr;
    int depth_ = 0;
    GC gc_ = nullptr;
    bool sharedMemory_ = false;   // segments attach; false = XPutImage
    int completionType_ = -1;     // the event type of ShmCompletion; -1 without MIT-SHM
    int width_ = 0, height_ = 0;  // the window's, pixels
    std::unique_ptr<Buffer> buffers_[2];
    Buffer *drawing_ = nullptr;  // handed out by beginFrame, not yet presented
    int last_ = 1;               // index of the buffer presented last
    int emptyFrames_ = 0;        // beginFrames in a row that found both buffers busy
};
