#pragma once
// The OpenGL context of an X window, through GLX: double-buffered RGBA, the
// compatibility profile (a legacy context, so OpenGL 1.x calls work), and the
// swap interval set through whichever swap-control extension the server has:
// GLX_EXT_swap_control (per drawable), GLX_MESA_swap_control or
// GLX_SGI_swap_control (per context). Without one, setSwapInterval does
// nothing (swapControlName() says "none"); the host paces frames itself
// either way.
//
// The context does not own the display or the window. Its drawable size is
// the window's, as the window's owner tells it (setDrawableSize), since
// asking the server each frame would cost a round trip. Every call is made on
// the thread that draws.

#include <X11/Xlib.h>
#include <GL/glx.h>

#include <memory>
#include <string>

#include "PWGLContext.h"
#include "PWGLProbe.h"

class PWGLXContext : public PWGLContext {
public:
    // The visual of a double-buffered RGBA true-colour configuration for a
    // new window on screen (free it with XFree); nullptr with the reason.
    static XVisualInfo *chooseVisual(Display *display, int screen, std::string *error = nullptr);

    // What OpenGL screen offers. The server's extension list answers first,
    // without loading any GL driver: no GLX extension, or no way to render
    // directly (neither DRI2 nor DRI3 nor NVIDIA's GLX: Xvfb, Xvnc, Xephyr),
    // where Mesa can only draw in software. Otherwise, askDriver.
    static PWGLProbe probe(Display *display, int screen);
    // The driver's own word, which loads it (half a second for llvmpipe with
    // its LLVM): GLX_MESA_query_renderer, which needs no context; where the
    // driver has no such query, the renderer's name from a context on a 1 x 1
    // pbuffer that is destroyed again.
    static PWGLProbe askDriver(Display *display, int screen);

    // A context for window, drawing with the window's own visual. nullptr
    // with the reason when the display has no GLX 1.3, the window's visual
    // has no double-buffered RGBA configuration, or the context cannot be
    // made.
    static std::unique_ptr<PWGLXContext> create(Display *display, Window window,
                                                std::string *error = nullptr);
    ~PWGLXContext() override;
    PWGLXContext(const PWGLXContext &) = delete;
    PWGLXContext &operator=(const PWGLXContext &) = delete;

    bool makeCurrent() override;
    void flushBuffer() override;  // glXSwapBuffers
    void setSwapInterval(int interval) override;
    int pixelWidth() const override { return width_; }
    int pixelHeight() const override { return height_; }
    void *procAddress(const char *name) override;

    void setDrawableSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    // True when one of the three swap-control extensions is there.
    // The swap-control extension in use, or "none"; for debug lines.
    const char *swapControlName() const;

private:
    PWGLXContext() = default;

    Display *display_ = nullptr;  // not owned
    Window window_ = 0;           // not owned
    GLXContext context_ = nullptr;
    int width_ = 0, height_ = 0;  // pixels
    void (*swapEXT_)(Display *, GLXDrawable, int) = nullptr;
    int (*swapMESA_)(unsigned) = nullptr;
    int (*swapSGI_)(int) = nullptr;
};
