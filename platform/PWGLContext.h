#pragma once
// The OpenGL context a view draws with, as the host provides it: a window's
// (GLX) or an offscreen one (EGL). The view sees only this, so the same view
// runs in a window, in a snapshot and in a test.
//
// Every call is made on the thread that draws (the host's main thread). The
// context offers OpenGL 1.x with the compatibility profile.

class PWGLContext {
public:
    virtual ~PWGLContext() = default;

    // Makes the context current on the calling thread; false when it cannot.
    virtual bool makeCurrent() = 0;

    // Presents the frame drawn since the last flush (a buffer swap for a
    // window; for an offscreen context, the end of the frame's commands).
    virtual void flushBuffer() = 0;

    // Asks the presentation to wait for this many display refreshes per
    // swap (1 = vsync); a context without the means ignores it.
    virtual void setSwapInterval(int interval) = 0;

    // The drawable's size in pixels; it may change between frames.
    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;

    // The entry point of an OpenGL extension function, or nullptr when the
    // context cannot look it up.
    virtual void *procAddress(const char *name) {
        (void)name;
        return nullptr;
    }
};
