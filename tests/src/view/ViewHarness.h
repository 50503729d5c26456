#pragma once
// A saver view in simulated time, drawing into a small offscreen context
// (or, for the CPU renderer, a memory surface), with a scripted slide source
// and fake caption and note images: what the view's tests share.
//
// Time is simulated: the view's clock reads origin + t, and a test moves t
// by running frames. Deliveries and waiting notes are handed to the view as
// the main-thread queue would, between frames.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FakeDefaults.h"
#include "PWEGLContext.h"
#include "PWLog.h"
#include "PWMemorySurface.h"
#include "PWSaverView.h"
#include "PWSlide.h"
#include "PWText.h"

// Records what the view asks of its source; slides are handed in by the test.
class FakeSource : public PWSlideSource {
public:
    void setDelegate(PWLoaderDelegate *d) override { delegate = d; }
    void start() override { started = true; }
    void want() override { wants++; }
    void stop() override {
        stopped = true;
        delegate = nullptr;
    }

    PWLoaderDelegate *delegate = nullptr;
    bool started = false, stopped = false;
    int wants = 0;
    std::string feedURL;
    int width = 0, height = 0, maxTexture = 0;
};

// A slide of one colour (blue, green, red), rowBytes padded to 32 bytes as
// the loader makes them, the padding opaque black.
inline std::shared_ptr<PWSlide> MakeFlatSlide(int w, int h, uint8_t b, uint8_t g, uint8_t r,
                                              const std::string &article,
                                              const std::string &title = "") {
    auto s = std::make_shared<PWSlide>();
    s->width = w;
    s->height = h;
    s->rowBytes = (w * 4 + 31) / 32 * 32;
    s->pixels = PWPixelBuffer::allocate(size_t(s->rowBytes) * h);
    for (int y = 0; y < h; y++) {
        uint8_t *row = s->pixels.data() + size_t(y) * s->rowBytes;
        memset(row, 0, s->rowBytes);
        for (int x = 0; x < s->rowBytes / 4; x++) row[x * 4 + 3] = 255;
        for (int x = 0; x < w; x++) {
            row[x * 4] = b;
            row[x * 4 + 1] = g;
            row[x * 4 + 2] = r;
        }
    }
    s->focusX = 0.5f;
    s->focusY = 0.5f;
    s->articleID = article;
    s->title = title;
    s->subtitle = title.empty() ? "" : "May 2024 · Field Notes";
    return s;
}

// A text image of w x h pixels, all one premultiplied colour, margin pad.
inline std::shared_ptr<PWText> MakeFlatText(int w, int h, int pad, uint8_t b, uint8_t g, uint8_t r,
                                            uint8_t a) {
    auto t = std::make_shared<PWText>();
    t->width = w;
    t->height = h;
    t->pad = pad;
    t->pixels.reset(new uint8_t[size_t(w) * h * 4]);
    for (int i = 0; i < w * h; i++) {
        t->pixels[i * 4] = b;
        t->pixels[i * 4 + 1] = g;
        t->pixels[i * 4 + 2] = r;
        t->pixels[i * 4 + 3] = a;
    }
    return t;
}

class ViewHarness {
public:
    static constexpr double kOrigin = 1000;  // the clock at simulated time 0

    enum class Draw { kGL, kCPU };

    explicit ViewHarness(int width = 96, int height = 60, Draw draw = Draw::kGL)
        : width(width), height(height) {
        if (draw == Draw::kCPU) {
            surface = std::make_shared<PWMemorySurface>(width, height);
        } else {
            std::string error;
            gl = PWEGLContext::create(width, height, &error);
            if (!gl) ADD_FAILURE() << "no offscreen context: " << error;
            context = gl;
        }
        defaults = std::make_shared<FakeDefaults>();
    }

    PWViewEnvironment environment() {
        PWViewEnvironment env;
        env.gl = context;
        env.surface = surface;
        env.defaults = defaults;
        env.clock = [this] { return origin + t; };
        env.makeSource = [this](const std::string &feed, int w, int h, int maxTexture) {
            auto s = std::make_shared<FakeSource>();
            s->feedURL = feed;
            s->width = w;
            s->height = h;
            s->maxTexture = maxTexture;
            sources.push_back(s);
            return s;
        };
        env.makeCaption = [this](const std::string &title, const std::string &, float, float) {
            captionsMade.push_back(title);
            return MakeFlatText(24, 10, 2, 255, 255, 255, 255);
        };
        env.makeNote = [this](const std::string &why, float) {
            notesMade.push_back(why);
            return MakeFlatText(30, 10, 3, 255, 255, 255, 255);
        };
        return env;
    }

    // Makes the view and starts it at simulated time 0. Its debug lines are
    // written as a host's would be: while the "Debug" setting is on.
    PWSaverView &start(bool preview = false) {
        t = 0;
        PWLogShowDebug(defaults->boolForKey("Debug"));
        view = std::make_unique<PWSaverView>(float(width), float(height), preview, environment());
        view->startAnimation();
        return *view;
    }

    FakeSource &source() { return *sources.back(); }

    void deliver(std::shared_ptr<PWSlide> slide) {
        view->loaderDidLoad(sources.back().get(), slide);
    }
    void waiting(const std::string &why) { view->loaderIsWaiting(sources.back().get(), why); }

    // One frame at simulated time `at`.
    void frameAt(double at) {
        t = at;
        view->animateOneFrame();
    }

    // Frames at k x interval (by multiplication) from the first k whose time
    // is after the current one, until `until` (included).
    template <typename Each>
    void runUntil(double until, Each each) {
        double interval = view->animationTimeInterval();
        long k = long(t / interval) + 1;
        for (; k * interval <= until + 1e-9; k++) {
            frameAt(k * interval);
            each();
        }
    }
    void runUntil(double until) {
        runUntil(until, [] {});
    }

    std::vector<uint8_t> pixels() {
        if (surface) return surface->readPixels();
        gl->makeCurrent();
        return gl->readPixels();
    }
    // Blue, green, red, alpha of the pixel at column x, row y (top row 0).
    const uint8_t *at(const std::vector<uint8_t> &p, int x, int y) const {
        return &p[(size_t(y) * width + x) * 4];
    }

    int width, height;
    double origin = kOrigin;                   // what the clock reads at simulated time 0
    double t = 0;                              // simulated seconds since the view's start
    std::shared_ptr<PWEGLContext> gl;          // the offscreen context (GL)
    std::shared_ptr<PWGLContext> context;      // what the view draws with: gl unless replaced
    std::shared_ptr<PWMemorySurface> surface;  // the CPU renderer's surface (CPU)
    std::shared_ptr<FakeDefaults> defaults;
    std::vector<std::shared_ptr<FakeSource>> sources;
    std::vector<std::string> captionsMade, notesMade;
    std::unique_ptr<PWSaverView> view;
};
