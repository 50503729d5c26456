/*
 * Connects to the X server, makes a window or adopts an existing one, attaches an OpenGL context
 * or a pixel surface, and then turns X events into resize, exposure and close flags. open()
 * settles the way of drawing first, because a new window's visual depends on it; openOwn() or
 * adopt() then sets target and drawable, and makeDrawer() attaches to drawable. Errors arrive late
 * from the server and land in g_xerror, which is read only after an XSync. handleEvents() keeps
 * the stored size, a covering child and the drawer in step with target.
 */
#include "PWX11Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "PWGLXContext.h"
#include "PWX11PixelSurface.h"
#include "PWX11Refresh.h"

namespace {

// The last X protocol error, recorded instead of Xlib's default of exiting:
// a wrong window id is the user's mistake and gets a proper message.
std::atomic<int> g_xerror{0};

// Xlib ignores the return value. A later error overwrites an earlier one, so g_xerror tells that
// something failed since it was last cleared, not what failed first.
int recordError(Display *, XErrorEvent *event) {
    g_xerror = event->error_code;
    return 0;
}

// The connection is gone (the server ended or dropped us): nothing can be
// drawn any more. Xlib exits after this handler in any case.
int connectionLost(Display *) {
    static const char kLine[] = ": lost the connection to the X display\n";
    const char *name = program_invocation_short_name;
    // The empty body only uses up the results of write(): there is nowhere left to report a
    // failure.
    if (write(2, name, strlen(name)) < 0 || write(2, kLine, sizeof kLine - 1) < 0) {}
    // _exit skips exit handlers and static destructors, which might otherwise use the dead
    // connection.
    _exit(1);
}

// An invisible cursor for a window that covers the screen.
Cursor blankCursor(Display *display, Window window) {
    static const char kNone[1] = {0};
    Pixmap empty = XCreateBitmapFromData(display, window, kNone, 1, 1);
    XColor black{};
    // One bitmap serves as both shape and mask; a clear mask bit leaves its pixel undrawn, so the
    // black never shows.
    Cursor cursor = XCreatePixmapCursor(display, empty, empty, &black, &black, 0, 0);
    XFreePixmap(display, empty);
    return cursor;
}

}  // namespace

struct PWX11Window::Private {
    Display *display = nullptr;
    Window target = 0;    // the window named or made; 0 until there is one
    Window drawable = 0;  // the window drawn in: target, or a child of it
    bool ownsTarget = false;
    bool ownsChild = false;
    // Stays 0 for an adopted window, whose close messages are not ours to take.
    Atom deleteWindow = 0;
    Cursor cursor = 0;
    int width = 0, height = 0;  // of the drawable, pixels
    PWX11Window::Drawing drawing = PWX11Window::Drawing::kGL;
    PWGLProbe probe;                             // what kAuto found
    std::shared_ptr<PWGLXContext> context;       // kGL
    std::shared_ptr<PWX11PixelSurface> surface;  // kPixels

    // The drawers go first, while the display and the window they use still exist. This drops only
    // our own references. Only openOwn() sets ownsTarget and only adopt() sets ownsChild, so at
    // most one window is destroyed here and an adopted target is left alone.
    ~Private() {
        context.reset();
        surface.reset();
        if (!display) return;
        if (ownsChild) XDestroyWindow(display, drawable);
        if (ownsTarget) XDestroyWindow(display, target);
        if (cursor) XFreeCursor(display, cursor);
        XCloseDisplay(display);
    }

    // A window of its own, a child of parent at (x, y): with an OpenGL
    // visual, or for pixels the screen's default one.
    Window makeWindow(Window parent, int x, int y, int w, int h, std::string *error) {
        int screen = DefaultScreen(display);
        XVisualInfo chosen{};
        XVisualInfo *visual = nullptr;
        if (drawing == Drawing::kGL) {
            visual = PWGLXContext::chooseVisual(display, screen, error);
            if (!visual) return 0;
        } else {
            chosen.visual = DefaultVisual(display, screen);
            chosen.depth = DefaultDepth(display, screen);
            if (!PWX11PixelSurface::usable(display, chosen.visual, chosen.depth)) {
                if (error)
                    *error = "the X screen's default visual is not 24- or 32-bit true colour";
                return 0;
            }
        }
        // The visual from chooseVisual is Xlib's memory and is freed below; the one for pixels
        // lives on the stack, and visual stays null for it.
        const XVisualInfo &v = visual ? *visual : chosen;
        XSetWindowAttributes a{};
        // A window whose visual differs from its parent's cannot inherit the parent's colormap;
        // without one of its own, XCreateWindow fails with BadMatch.
        a.colormap = XCreateColormap(display, RootWindow(display, screen), v.visual, AllocNone);
        a.background_pixel = 0;  // black in a true-colour visual
        // The default border is copied from the parent, which is also a BadMatch when the depths
        // differ.
        a.border_pixel = 0;
        a.event_mask = ExposureMask | StructureNotifyMask;
        Window w0 =
            XCreateWindow(display, parent, x, y, unsigned(w), unsigned(h), 0, v.depth, InputOutput,
                          v.visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &a);
        if (visual) XFree(visual);
        // Xlib picks the id itself, so a nonzero value does not prove that the server made the
        // window; open() learns of a refusal from g_xerror.
        return w0;
    }

    // Makes what draws into drawable; false with the reason.
    bool makeDrawer(std::string *error) {
        if (drawing == Drawing::kGL) {
            // adopt() has already made the context when the adopted window's own visual would do.
            if (!context) context = PWGLXContext::create(display, drawable, error);
            if (context) context->setDrawableSize(width, height);
            return context != nullptr;
        }
        surface = PWX11PixelSurface::create(display, drawable, error);
        if (surface) surface->setDrawableSize(width, height);
        return surface != nullptr;
    }

    bool openOwn(const PWWindowPlacement &placement, std::string *error) {
        int screen = DefaultScreen(display);
        bool full = placement.kind == PWWindowPlacement::Kind::kFullscreen;
        // These are the sizes of the whole X screen, which can span several monitors. If the
        // window manager settles on another size, ConfigureNotify brings it.
        width = full ? DisplayWidth(display, screen) : placement.width;
        height = full ? DisplayHeight(display, screen) : placement.height;
        target = drawable = makeWindow(RootWindow(display, screen), 0, 0, width, height, error);
        if (!target) return false;
        ownsTarget = true;

        XStoreName(display, target, placement.title.c_str());
        XClassHint hint{const_cast<char *>("perlwing-photos"),
                        const_cast<char *>("Perlwing Photos")};
        XSetClassHint(display, target, &hint);
        // Without this protocol a window manager closes the window by cutting the connection, and
        // handleEvents() would get no message.
        deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
        XSetWMProtocols(display, target, &deleteWindow, 1);
        if (full) {
            // Set as a plain property because the window is not mapped yet: the window manager
            // reads the initial state when it is mapped, so this has to come before XMapRaised.
            Atom state = XInternAtom(display, "_NET_WM_STATE", False);
            Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
            XChangeProperty(display, target, state, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char *>(&fullscreen), 1);
            cursor = blankCursor(display, target);
            XDefineCursor(display, target, cursor);
        }
        XMapRaised(display, target);
        return true;
    }

    // On success drawable is either the window itself or a child that covers it. In both cases
    // target remains the window whose size and destruction are followed.
    bool adopt(Window window, std::string *error) {
        XWindowAttributes a;
        g_xerror = 0;
        Status ok = XGetWindowAttributes(display, window, &a);
        XSync(display, False);
        if (!ok || g_xerror) {
            if (error) {
                char text[64];
                // At most 12 characters, 16 hex digits and 17 more characters make 45, which fits
                // the buffer with its final zero.
                snprintf(text, sizeof text, "no window 0x%lx on the X display", window);
                *error = text;
            }
            return false;
        }
        target = drawable = window;
        width = a.width;
        height = a.height;
        // Our own event mask on someone else's window: sizes and exposures.
        XSelectInput(display, window, ExposureMask | StructureNotifyMask);
        if (drawing == Drawing::kGL) {
            // Making the context is itself the test of the visual. A failure here is not final, so
            // *error may hold a reason even when open() goes on to succeed with a child window.
            context = PWGLXContext::create(display, window, error);
            if (context) return true;
        } else if (PWX11PixelSurface::usable(display, a.visual, a.depth)) {
            return true;
        }

        // Its visual is not usable: cover it with a child of ours.
        drawable = makeWindow(window, 0, 0, width, height, error);
        if (!drawable) return false;
        ownsChild = true;
        XMapWindow(display, drawable);
        return true;
    }
};

PWX11Window::PWX11Window(std::unique_ptr<Private> p) : p_(std::move(p)) {}
// Defaulted here because unique_ptr needs the complete Private to delete it, and the header only
// declares it.
PWX11Window::~PWX11Window() = default;

std::unique_ptr<PWX11Window> PWX11Window::open(const PWWindowPlacement &placement, Drawing drawing,
                                               std::string *error) {
    // Xlib keeps these handlers for the whole process, so they serve every connection in it, not
    // just this window's.
    XSetErrorHandler(recordError);
    XSetIOErrorHandler(connectionLost);
    g_xerror = 0;  // an error of an earlier window is not this one's
    auto p = std::make_unique<Private>();
    p->display = XOpenDisplay(nullptr);
    if (!p->display) {
        const char *name = getenv("DISPLAY");
        if (error)
            *error = std::string("cannot open the X display ") +
                     (name && *name ? name : "(DISPLAY is not set)");
        return nullptr;
    }
    p->drawing = drawing;
    if (drawing == Drawing::kAuto) {
        // Asked before any window is made: a window's visual is for one way
        // of drawing or the other.
        auto start = std::chrono::steady_clock::now();
        p->probe = PWGLXContext::probe(p->display, DefaultScreen(p->display));
        p->probe.milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        p->drawing =
            p->probe.kind == PWGLProbe::Kind::kAccelerated ? Drawing::kGL : Drawing::kPixels;
    }
    bool made = false;
    switch (placement.kind) {
        case PWWindowPlacement::Kind::kWindow:
        case PWWindowPlacement::Kind::kFullscreen:
            made = p->openOwn(placement, error);
            break;
        case PWWindowPlacement::Kind::kRoot:
            made = p->adopt(DefaultRootWindow(p->display), error);
            break;
        case PWWindowPlacement::Kind::kWindowID:
            made = p->adopt(Window(placement.windowID), error);
            break;
    }
    // Each early return drops p, whose destructor undoes whatever was made up to that point.
    if (!made || !p->makeDrawer(error)) return nullptr;
    // Window requests are only queued until now; the round trip makes the server carry them out
    // and report any error before g_xerror is read.
    XSync(p->display, False);
    if (g_xerror) {
        if (error)
            *error = "the X server refused the window (X error " + std::to_string(g_xerror) + ")";
        return nullptr;
    }
    return std::unique_ptr<PWX11Window>(new PWX11Window(std::move(p)));
}

PWX11Window::Drawing PWX11Window::drawing() const { return p_->drawing; }
const PWGLProbe &PWX11Window::glProbe() const { return p_->probe; }
// The context is null when drawing with pixels, so callers check drawing() first.
PWGLContext &PWX11Window::context() { return *p_->context; }
std::shared_ptr<PWGLContext> PWX11Window::sharedContext() { return p_->context; }
const char *PWX11Window::swapControlName() const {
    return p_->context ? p_->context->swapControlName() : "none";
}
std::shared_ptr<PWPixelSurface> PWX11Window::sharedPixelSurface() { return p_->surface; }
const char *PWX11Window::pixelTransportName() const {
    return p_->surface ? p_->surface->transportName() : "none";
}
double PWX11Window::refreshRate() const { return PWX11RefreshRate(p_->display, p_->drawable); }
// Waiting for a reply can move events into Xlib's own queue, and then the descriptor shows nothing
// to read although handleEvents() has work to do.
int PWX11Window::connectionFd() const { return ConnectionNumber(p_->display); }
int PWX11Window::width() const { return p_->width; }
int PWX11Window::height() const { return p_->height; }
unsigned long PWX11Window::drawableID() const { return p_->drawable; }

PWX11Window::Events PWX11Window::handleEvents() {
    Events events;
    Display *d = p_->display;
    // XPending sends queued requests and counts the events at hand, so XNextEvent never blocks
    // here.
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case Expose:
                // count is the number of Expose events still to follow: three exposed rectangles
                // arrive as 2, 1, 0, and only the last sets the flag.
                if (e.xexpose.count == 0) events.exposed = true;
                break;
            case ConfigureNotify: {
                const XConfigureEvent &c = e.xconfigure;
                // A child of ours reports its own resizes here too; only the target's size leads.
                if (c.window != p_->target) break;
                // Moving a window also sends ConfigureNotify: a 1280 x 800 window dragged
                // elsewhere keeps its size and is not reported as resized.
                if (c.width == p_->width && c.height == p_->height) break;
                p_->width = c.width;
                p_->height = c.height;
                if (p_->ownsChild)
                    XResizeWindow(d, p_->drawable, unsigned(c.width), unsigned(c.height));
                if (p_->context) p_->context->setDrawableSize(c.width, c.height);
                if (p_->surface) p_->surface->setDrawableSize(c.width, c.height);
                events.resized = true;
                break;
            }
            case DestroyNotify:
                // The server destroys a child together with its parent, so ownsChild is cleared as
                // well, or the destructor would destroy a window that no longer exists.
                if (e.xdestroywindow.window == p_->target) {
                    // Someone else's window is gone; there is nothing left to destroy.
                    if (!p_->ownsTarget) p_->target = 0, p_->ownsChild = false;
                    events.closed = true;
                }
                break;
            case ClientMessage:
                // The second test matters for adopted windows: deleteWindow is 0 there, and a
                // message whose first value is 0 would otherwise count as a close.
                if (Atom(e.xclient.data.l[0]) == p_->deleteWindow && p_->deleteWindow)
                    events.closed = true;
                break;
            // The completion event's number is assigned by the server at run time, so it cannot be
            // a case label.
            default:
                // The server's word that it has read a shared segment.
                if (p_->surface) p_->surface->handleEvent(e);
                break;
        }
    }
    return events;
}
