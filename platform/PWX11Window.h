#pragma once
// The X window the saver draws in, with what draws into it: a window of its
// own (a normal resizable one, or one covering the screen), the root window,
// or a window made by someone else and named by its id, as XScreenSaver
// hands its hacks a window through XSCREENSAVER_WINDOW.
//
// Two ways of drawing. With OpenGL, the window has a GLX context; a window
// of its own gets a visual chosen for OpenGL. With pixels (the CPU
// renderer), the window has a pixel surface that puts frames into it with
// MIT-SHM or XPutImage, no GLX is touched at all, and a window of its own
// gets the screen's default visual. A window of someone else's keeps its
// visual; when that visual has no double-buffered OpenGL configuration, or
// for pixels is not 24- or 32-bit true colour, the saver draws in a child
// window of its own that covers it and follows its size. Windows of its own
// have a black background, so the X server paints exposed parts black before
// the next frame covers them.
//
// The connection to the X server is owned here; the host polls
// connectionFd() and calls handleEvents() to take in resizes, exposures and
// the window manager's close. Everything runs on the main thread.

#include <memory>
#include <string>

#include "PWGLProbe.h"

class PWGLContext;
class PWPixelSurface;

struct PWWindowPlacement {
    enum class Kind {
        kWindow,      // a normal window of width x height that the user may resize
        kFullscreen,  // a window covering the screen, without a cursor
        kRoot,        // the root window
        kWindowID,    // the existing window windowID
    };
    Kind kind = Kind::kWindow;
    unsigned long windowID = 0;      // kWindowID only
    int width = 1280, height = 800;  // kWindow only; pixels
    std::string title = "Perlwing Photos";
};

class PWX11Window {
public:
    enum class Drawing {
        kGL,      // a GLX context, for the OpenGL renderer
        kPixels,  // a pixel surface, for the CPU renderer
        kAuto,    // kGL where OpenGL is accelerated, kPixels where it is software or missing
    };

    // Connects to $DISPLAY, makes or adopts the window, and makes what
    // draws into it. nullptr with one line in *error: "cannot open the X
    // display %s", "no window 0x%lx on the X display", or the GLX context's
    // or the pixel surface's reason.
    static std::unique_ptr<PWX11Window> open(const PWWindowPlacement &placement,
                                             Drawing drawing = Drawing::kGL,
                                             std::string *error = nullptr);
    static std::unique_ptr<PWX11Window> open(const PWWindowPlacement &placement,
                                             std::string *error) {
        return open(placement, Drawing::kGL, error);
    }
    ~PWX11Window();
    PWX11Window(const PWX11Window &) = delete;
    PWX11Window &operator=(const PWX11Window &) = delete;

    // How the window is drawn: kGL or kPixels, never kAuto.
    Drawing drawing() const;
    // What OpenGL the display offered, when kAuto asked (a default probe,
    // kMissing with no detail, otherwise).
    const PWGLProbe &glProbe() const;

    // The window's GLX context (kGL only); its size follows the window.
    // Whoever holds the shared one lets go of it before the window is
    // destroyed. sharedContext() is nullptr when drawing with pixels.
    PWGLContext &context();
    std::shared_ptr<PWGLContext> sharedContext();
    const char *swapControlName() const;  // "none" without one

    // The window's pixel surface (kPixels only; nullptr otherwise), under the
    // same rule; its size follows the window.
    std::shared_ptr<PWPixelSurface> sharedPixelSurface();
    // How the pixel surface reaches the server: "MIT-SHM" or "XPutImage";
    // "none" when drawing with OpenGL.
    const char *pixelTransportName() const;

    // The refresh rate of the monitor the window is on, in frames a second;
    // 0 when the server does not say. Asks the server each time.
    double refreshRate() const;

    // The X connection's file descriptor, to poll for events.
    int connectionFd() const;

    struct Events {
        bool exposed = false;  // part of the window needs painting
        bool closed = false;   // the window manager closed it, or it was destroyed
        bool resized = false;  // its size changed (width() and height() tell)
    };
    // Handles every event that has arrived, without waiting.
    Events handleEvents();

    int width() const;
    int height() const;
    // The X id of the window drawn in (a child of the named window when its
    // visual could not be used).
    unsigned long drawableID() const;

    struct Private;

private:
    explicit PWX11Window(std::unique_ptr<Private> p);
    std::unique_ptr<Private> p_;
};
