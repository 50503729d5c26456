// The X window's pixel surface, under a virtual X server: what the CPU
// renderer writes is what the window shows, read back with XGetImage, over
// shared memory, over XPutImage where the server has no MIT-SHM, and where
// it has MIT-SHM but cannot attach our segment (a TCP connection: the
// server cannot tell who we are, so it refuses a segment only we may read).
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// GoogleTest comes before Xlib, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "PWX11PixelSurface.h"
#include "XvfbServer.h"

namespace {

struct Transport {
    const char *name;
    std::vector<std::string> serverArguments;  // beyond XvfbServer's own
    bool overTCP;                              // connect as 127.0.0.1:N
    const char *want;                          // transportName()
};

const Transport kTransports[] = {
    {"SharedMemory", {}, false, "MIT-SHM"},
    {"NoMITSHM", {"-extension", "MIT-SHM"}, false, "XPutImage"},
    {"AttachRefused", {"-listen", "tcp", "-ac"}, true, "XPutImage"},
};

void PrintTo(const Transport &transport, std::ostream *out) { *out << transport.name; }

// A frame whose every pixel says where it is, different for each seed; the
// fourth byte is 0, as the renderer may leave it.
uint32_t patternAt(int x, int y, int seed) {
    uint32_t r = uint32_t(x * 7 + y * 3 + seed * 50) & 0xff;
    uint32_t g = uint32_t(y + seed * 30) & 0xff;
    uint32_t b = uint32_t(x + seed) & 0xff;
    return r << 16 | g << 8 | b;
}

void fill(const PWPixelFrame &frame, int seed) {
    for (int y = 0; y < frame.height; y++) {
        auto *row = reinterpret_cast<uint32_t *>(frame.pixels + y * frame.stride);
        for (int x = 0; x < frame.width; x++) row[x] = patternAt(x, y, seed);
    }
}

class PWX11PixelSurfaceTest : public ::testing::TestWithParam<Transport> {
protected:
    void SetUp() override {
        std::string error;
        server_ = XvfbServer::start(&error, "640x480x24", GetParam().serverArguments);
        ASSERT_TRUE(server_) << error;
        std::string name = (GetParam().overTCP ? "127.0.0.1" : "") + server_->display();
        display_ = XOpenDisplay(name.c_str());
        ASSERT_TRUE(display_) << "cannot connect to " << name;
    }
    void TearDown() override {
        if (display_) XCloseDisplay(display_);
    }

    // A mapped window of the visual (the default one when null).
    Window makeWindow(int width, int height, Visual *visual = nullptr, int depth = 0) {
        int screen = DefaultScreen(display_);
        Window root = RootWindow(display_, screen);
        XSetWindowAttributes a{};
        unsigned long mask = CWBackPixel | CWBorderPixel;
        if (visual) {
            a.colormap = XCreateColormap(display_, root, visual, AllocNone);
            mask |= CWColormap;
        } else {
            visual = DefaultVisual(display_, screen);
            depth = DefaultDepth(display_, screen);
        }
        Window window = XCreateWindow(display_, root, 0, 0, unsigned(width), unsigned(height), 0,
                                      depth, InputOutput, visual, mask, &a);
        XMapWindow(display_, window);
        XSync(display_, False);
        return window;
    }

    // Presents a frame of the pattern and reads the window back: the count of
    // pixels that differ (colour, and alpha for a 32-bit window).
    int presentAndCompare(PWX11PixelSurface &surface, Window window, int seed) {
        PWPixelFrame frame = surface.beginFrame();
        EXPECT_TRUE(frame.pixels);
        if (!frame.pixels) return -1;
        EXPECT_EQ(frame.width, surface.pixelWidth());
        EXPECT_EQ(frame.height, surface.pixelHeight());
        EXPECT_EQ(frame.stride % 16, 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.pixels) % 16, 0u);
        fill(frame, seed);
        surface.present();
        XSync(display_, False);  // the put is done before the read on the same connection

        XWindowAttributes attributes;
        XGetWindowAttributes(display_, window, &attributes);
        XImage *image = XGetImage(display_, window, 0, 0, unsigned(frame.width),
                                  unsigned(frame.height), AllPlanes, ZPixmap);
        EXPECT_TRUE(image);
        if (!image) return -1;
        unsigned long opaque = attributes.depth == 32 ? 0xff000000ul : 0;
        int wrong = 0;
        for (int y = 0; y < frame.height; y++)
            for (int x = 0; x < frame.width; x++)
                if ((XGetPixel(image, x, y) & (0xffffff | opaque)) !=
                    (patternAt(x, y, seed) | opaque))
                    wrong++;
        XDestroyImage(image);
        return wrong;
    }

    std::unique_ptr<XvfbServer> server_;
    Display *display_ = nullptr;
};

// Several frames, so both shared segments are handed out and taken back, and
// a width whose rows need padding to 16 bytes.
TEST_P(PWX11PixelSurfaceTest, ShowsEveryPixelOfEachFrame) {
    Window window = makeWindow(101, 37);
    std::string error;
    auto surface = PWX11PixelSurface::create(display_, window, &error);
    ASSERT_TRUE(surface) << error;
    EXPECT_EQ(surface->pixelWidth(), 101);
    EXPECT_EQ(surface->pixelHeight(), 37);
    for (int seed = 0; seed < 5; seed++)
        EXPECT_EQ(presentAndCompare(*surface, window, seed), 0) << "frame " << seed;
    EXPECT_STREQ(surface->transportName(), GetParam().want);
}

TEST_P(PWX11PixelSurfaceTest, FollowsTheWindowsSize) {
    Window window = makeWindow(64, 48);
    auto surface = PWX11PixelSurface::create(display_, window);
    ASSERT_TRUE(surface);
    EXPECT_EQ(presentAndCompare(*surface, window, 1), 0);
    static const struct { int width, height; } kSizes[] = {{203, 130}, {30, 20}, {203, 20}};
    int seed = 2;
    for (const auto &size : kSizes) {
        XResizeWindow(display_, window, unsigned(size.width), unsigned(size.height));
        surface->setDrawableSize(size.width, size.height);
        // Twice: once into each segment, both of the new size.
        for (int i = 0; i < 2; i++, seed++)
            EXPECT_EQ(presentAndCompare(*surface, window, seed), 0)
                << size.width << "x" << size.height << ", frame " << i;
    }
}

// A compositing manager's ARGB visual: the window shows the colours, and
// alpha is 255 whatever the renderer left in the fourth byte.
TEST_P(PWX11PixelSurfaceTest, MakesA32BitWindowOpaque) {
    XVisualInfo info;
    if (!XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &info))
        GTEST_SKIP() << "the server offers no 32-bit visual";
    Window window = makeWindow(70, 40, info.visual, 32);
    std::string error;
    auto surface = PWX11PixelSurface::create(display_, window, &error);
    ASSERT_TRUE(surface) << error;
    for (int seed = 0; seed < 3; seed++)
        EXPECT_EQ(presentAndCompare(*surface, window, seed), 0) << "frame " << seed;
}

// A put into a window that is gone is never answered: the surface must not
// wait for that answer for ever.
TEST_P(PWX11PixelSurfaceTest, GoesOnAfterTheWindowIsDestroyed) {
    Window window = makeWindow(64, 48);
    auto surface = PWX11PixelSurface::create(display_, window);
    ASSERT_TRUE(surface);
    XErrorHandler previous = XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    XDestroyWindow(display_, window);
    XSync(display_, False);
    int frames = 0;
    for (int i = 0; i < 20; i++) {
        PWPixelFrame frame = surface->beginFrame();
        if (!frame.pixels) continue;
        fill(frame, i);
        surface->present();
        frames++;
    }
    XSync(display_, False);
    XSetErrorHandler(previous);
    EXPECT_GT(frames, 4);
}

INSTANTIATE_TEST_SUITE_P(Transports, PWX11PixelSurfaceTest, ::testing::ValuesIn(kTransports),
                         [](const auto &info) { return std::string(info.param.name); });

// Visuals whose pixels are not 8-bit BGRX words are refused with a reason.
TEST(PWX11PixelSurfaceVisualTest, RefusesOtherVisuals) {
    std::string error;
    auto server = XvfbServer::start(&error, "320x240x24");
    ASSERT_TRUE(server) << error;
    Display *display = XOpenDisplay(server->display().c_str());
    ASSERT_TRUE(display);
    XVisualInfo info;
    if (!XMatchVisualInfo(display, DefaultScreen(display), 24, DirectColor, &info)) {
        XCloseDisplay(display);
        GTEST_SKIP() << "the server offers no DirectColor visual";
    }
    Window root = DefaultRootWindow(display);
    XSetWindowAttributes a{};
    a.colormap = XCreateColormap(display, root, info.visual, AllocNone);
    Window window = XCreateWindow(display, root, 0, 0, 40, 30, 0, 24, InputOutput, info.visual,
                                  CWColormap | CWBorderPixel, &a);
    EXPECT_FALSE(PWX11PixelSurface::usable(display, info.visual, 24));
    EXPECT_FALSE(PWX11PixelSurface::create(display, window, &error));
    EXPECT_EQ(error, "the window's visual is not 24- or 32-bit true colour");
    EXPECT_TRUE(PWX11PixelSurface::usable(display, DefaultVisual(display, DefaultScreen(display)),
                                          DefaultDepth(display, DefaultScreen(display))));
    XCloseDisplay(display);
}

}  // namespace
