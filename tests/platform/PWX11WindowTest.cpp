// The X window and its GLX context, under a virtual X server: each kind of
// placement gets a drawable that GL paints and that follows the window's
// size, and the failures a user meets read as one clear line.
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

// GoogleTest comes before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "PWGLContext.h"
#include "PWGLXContext.h"
#include "PWPixelSurface.h"
#include "PWX11Window.h"

// Mesa's DRI driver is built without frame pointers, and the sanitizer's fast
// unwinder stops inside it: its one-time allocations would then be reported
// with no frame that the suppression of Mesa's GLX library (tests/lsan.supp)
// can match, since the driver itself is unloaded by the end.
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }
#include "ScopedEnv.h"
#include "XvfbServer.h"

namespace {

class PWX11WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        server_ = XvfbServer::start(&error, "800x600x24");
        ASSERT_TRUE(server_) << error;
        displayEnv_.emplace("DISPLAY", server_->display().c_str());
        // The test's own connection, to look at windows from outside.
        display_ = XOpenDisplay(server_->display().c_str());
        ASSERT_TRUE(display_);
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    // Paints the whole drawable one colour and presents it.
    static void paint(PWX11Window &window, float r, float g, float b) {
        PWGLContext &gl = window.context();
        ASSERT_TRUE(gl.makeCurrent());
        glViewport(0, 0, gl.pixelWidth(), gl.pixelHeight());
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        gl.flushBuffer();
        glFinish();
    }

    // Fills the pixel surface's next frame with one colour, 0xRRGGBB, and
    // presents it.
    static void paintPixels(PWX11Window &window, uint32_t rgb) {
        std::shared_ptr<PWPixelSurface> surface = window.sharedPixelSurface();
        ASSERT_TRUE(surface);
        PWPixelFrame frame = surface->beginFrame();
        ASSERT_TRUE(frame.pixels);
        for (int y = 0; y < frame.height; y++)
            for (int x = 0; x < frame.width; x++)
                reinterpret_cast<uint32_t *>(frame.pixels + y * frame.stride)[x] = rgb;
        surface->present();
    }

    // The pixel at (x, y) of an X window as 0xRRGGBB, read through the
    // test's own connection. The server serves its connections in no set
    // order, so a put flushed on the window's connection may land after a
    // read on this one: the read is repeated until it gives want or a
    // deadline of 10 s passes, and the last value read is returned.
    unsigned long pixel(unsigned long window, int x, int y, unsigned long want) {
        unsigned long p = 0;
        for (int i = 0; i < 1000; i++) {
            if ((p = pixelNow(window, x, y)) == want) break;
            usleep(10000);
        }
        return p;
    }
    unsigned long pixelNow(unsigned long window, int x, int y) {
        XSync(display_, False);
        XImage *image = XGetImage(display_, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xdeadbeef;
        unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return p;
    }

    // Waits (with a deadline) until handleEvents reports a resize.
    static bool resized(PWX11Window &window) {
        for (int i = 0; i < 200; i++) {
            if (window.handleEvents().resized) return true;
            usleep(10000);
        }
        return false;
    }

    std::unique_ptr<XvfbServer> server_;
    std::optional<ScopedEnv> displayEnv_;  // DISPLAY names server_ during the test
    Display *display_ = nullptr;
};

}  // namespace

TEST_F(PWX11WindowTest, AWindowOfItsOwnIsPaintedAndFollowsItsSize) {
    std::string error;
    auto window = PWX11Window::open({}, &error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(window->width(), 1280);
    EXPECT_EQ(window->height(), 800);
    EXPECT_EQ(window->context().pixelWidth(), 1280);
    paint(*window, 1, 0, 0);
    EXPECT_EQ(pixel(window->drawableID(), 10, 10, 0xff0000u), 0xff0000u);

    XResizeWindow(display_, window->drawableID(), 300, 200);
    XSync(display_, False);
    ASSERT_TRUE(resized(*window));
    EXPECT_EQ(window->context().pixelWidth(), 300);
    EXPECT_EQ(window->context().pixelHeight(), 200);

    // The window manager's close arrives as closed.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window->drawableID();
    close.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    XSendEvent(display_, window->drawableID(), False, NoEventMask, &close);
    XSync(display_, False);
    bool closed = false;
    for (int i = 0; i < 200 && !closed; i++, usleep(10000)) closed = window->handleEvents().closed;
    EXPECT_TRUE(closed);
}

TEST_F(PWX11WindowTest, FullScreenAndRootCoverTheScreen) {
    static const PWWindowPlacement::Kind kKinds[] = {PWWindowPlacement::Kind::kFullscreen,
                                                     PWWindowPlacement::Kind::kRoot};
    for (auto kind : kKinds) {
        PWWindowPlacement placement;
        placement.kind = kind;
        std::string error;
        auto window = PWX11Window::open(placement, &error);
        ASSERT_TRUE(window) << error;
        EXPECT_EQ(window->width(), 800);
        EXPECT_EQ(window->height(), 600);
        paint(*window, 0, 0, 1);
        EXPECT_EQ(pixel(DefaultRootWindow(display_), 400, 300, 0x0000ffu), 0x0000ffu) << int(kind);
    }
}

TEST_F(PWX11WindowTest, DrawsIntoAWindowItIsGiven) {
    // Someone else's window with the default visual, mapped, 320 x 240.
    Window given =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 20, 20, 320, 240, 0, 0, 0);
    XMapWindow(display_, given);
    XSync(display_, False);

    PWWindowPlacement placement;
    placement.kind = PWWindowPlacement::Kind::kWindowID;
    placement.windowID = given;
    std::string error;
    auto window = PWX11Window::open(placement, &error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(window->width(), 320);
    EXPECT_EQ(window->height(), 240);
    paint(*window, 0, 1, 0);
    EXPECT_EQ(pixel(given, 160, 120, 0x00ff00u), 0x00ff00u);

    // The owner resizes its window: the drawable follows.
    XResizeWindow(display_, given, 200, 100);
    XSync(display_, False);
    ASSERT_TRUE(resized(*window));
    EXPECT_EQ(window->context().pixelWidth(), 200);
    EXPECT_EQ(window->context().pixelHeight(), 100);
    paint(*window, 1, 1, 0);
    EXPECT_EQ(pixel(given, 190, 90, 0xffff00u), 0xffff00u);

    // The owner destroys it: the window reports itself closed.
    XDestroyWindow(display_, given);
    XSync(display_, False);
    bool closed = false;
    for (int i = 0; i < 200 && !closed; i++, usleep(10000)) closed = window->handleEvents().closed;
    EXPECT_TRUE(closed);
}

TEST_F(PWX11WindowTest, FailuresReadAsOneLine) {
    PWWindowPlacement placement;
    placement.kind = PWWindowPlacement::Kind::kWindowID;
    placement.windowID = 0x5eed;
    std::string error;
    EXPECT_FALSE(PWX11Window::open(placement, &error));
    EXPECT_EQ(error, "no window 0x5eed on the X display");

    displayEnv_.emplace("DISPLAY", ":4099");
    EXPECT_FALSE(PWX11Window::open({}, &error));
    EXPECT_EQ(error, "cannot open the X display :4099");
    displayEnv_.emplace("DISPLAY", nullptr);
    EXPECT_FALSE(PWX11Window::open({}, &error));
    EXPECT_EQ(error, "cannot open the X display (DISPLAY is not set)");
}

// Software OpenGL (this server's llvmpipe) is not worth its cost: the
// automatic choice draws pixels, and says why.
TEST_F(PWX11WindowTest, TheAutomaticChoiceTakesPixelsOverSoftwareGL) {
    std::string error;
    auto window = PWX11Window::open({}, PWX11Window::Drawing::kAuto, &error);
    ASSERT_TRUE(window) << error;
    // Xvfb has no direct rendering: the server's extensions say so.
    EXPECT_EQ(window->glProbe().kind, PWGLProbe::Kind::kSoftware);
    EXPECT_EQ(window->glProbe().detail, "no direct rendering on the X display");
    EXPECT_EQ(window->drawing(), PWX11Window::Drawing::kPixels);
    EXPECT_FALSE(window->sharedContext());
    EXPECT_STREQ(window->pixelTransportName(), "MIT-SHM");
    paintPixels(*window, 0x3366ff);
    EXPECT_EQ(pixel(window->drawableID(), 600, 400, 0x3366ffu), 0x3366ffu);

    // Asked for, OpenGL is still there.
    auto gl = PWX11Window::open({}, PWX11Window::Drawing::kGL, &error);
    ASSERT_TRUE(gl) << error;
    EXPECT_EQ(gl->drawing(), PWX11Window::Drawing::kGL);
    EXPECT_FALSE(gl->sharedPixelSurface());
}

// Where the server has direct rendering, the driver is asked; it must see
// through llvmpipe without a context of its own.
TEST_F(PWX11WindowTest, TheDriverSaysWhetherItIsAccelerated) {
    PWGLProbe probe = PWGLXContext::askDriver(display_, DefaultScreen(display_));
    EXPECT_EQ(probe.kind, PWGLProbe::Kind::kSoftware) << probe.detail;
    EXPECT_NE(probe.detail.find("llvmpipe"), std::string::npos) << probe.detail;
    EXPECT_FALSE(probe.madeContext);
}

// A server without GLX: pixels still draw, and OpenGL fails with its reason.
TEST_F(PWX11WindowTest, WithoutGLXOnlyPixelsDraw) {
    std::string error;
    auto server = XvfbServer::start(&error, "640x480x24", {"-extension", "GLX"});
    ASSERT_TRUE(server) << error;
    ScopedEnv display("DISPLAY", server->display().c_str());

    auto window = PWX11Window::open({}, PWX11Window::Drawing::kAuto, &error);
    ASSERT_TRUE(window) << error;
    EXPECT_EQ(window->glProbe().kind, PWGLProbe::Kind::kMissing);
    EXPECT_EQ(window->glProbe().detail, "the X display has no GLX extension");
    EXPECT_EQ(window->drawing(), PWX11Window::Drawing::kPixels);

    EXPECT_FALSE(PWX11Window::open({}, PWX11Window::Drawing::kGL, &error));
    EXPECT_EQ(error, "the X display has no GLX extension");
}

// A window it is given keeps its visual when pixels suit it, and gets a
// child of the default visual when they do not; either way the frame shows
// in the given window and follows its size.
TEST_F(PWX11WindowTest, PixelsDrawIntoAWindowItIsGiven) {
    static const struct {
        const char *name;
        int visualClass;
        bool child;
    } kCases[] = {{"TrueColor", TrueColor, false}, {"DirectColor", DirectColor, true}};
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        XVisualInfo info;
        if (!XMatchVisualInfo(display_, DefaultScreen(display_), 24, c.visualClass, &info)) {
            ADD_FAILURE() << "the server offers no such visual";
            continue;
        }
        Window root = DefaultRootWindow(display_);
        XSetWindowAttributes a{};
        a.colormap = XCreateColormap(display_, root, info.visual, AllocNone);
        Window given = XCreateWindow(display_, root, 10, 10, 320, 240, 0, 24, InputOutput,
                                     info.visual, CWColormap | CWBorderPixel, &a);
        XMapWindow(display_, given);
        XSync(display_, False);

        PWWindowPlacement placement;
        placement.kind = PWWindowPlacement::Kind::kWindowID;
        placement.windowID = given;
        std::string error;
        auto window = PWX11Window::open(placement, PWX11Window::Drawing::kPixels, &error);
        ASSERT_TRUE(window) << error;
        EXPECT_EQ(window->drawableID() != given, c.child);
        paintPixels(*window, 0x00ff80);
        if (!c.child) {
            EXPECT_EQ(pixel(given, 160, 120, 0x00ff80u), 0x00ff80u);
        }
        EXPECT_EQ(pixel(window->drawableID(), 160, 120, 0x00ff80u), 0x00ff80u);

        XResizeWindow(display_, given, 400, 300);
        XSync(display_, False);
        ASSERT_TRUE(resized(*window));
        EXPECT_EQ(window->sharedPixelSurface()->pixelWidth(), 400);
        EXPECT_EQ(window->sharedPixelSurface()->pixelHeight(), 300);
        paintPixels(*window, 0xff8000);
        EXPECT_EQ(pixel(window->drawableID(), 390, 290, 0xff8000u), 0xff8000u);
        window.reset();
        XDestroyWindow(display_, given);
    }
}
