// The CPU renderer against the GL renderer: the same view, the same slides,
// captions and note at the same simulated times, drawn by both; the pictures
// agree within a mean of 2 levels a channel. And what the CPU renderer does
// with its surface: a frame the surface cannot give is skipped, the slides'
// and texts' pixels stay with them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PWMotion.h"
#include "PWShowTimings.h"
#include "ViewHarness.h"

namespace {

long g_draws = 0;
long scripted() {
    // A fixed spread of draws, the same for both renderers.
    g_draws = (g_draws * 1103515245 + 12345) & 0x7fffffff;
    return g_draws;
}

// A photo with smooth gradients and a few hard edges.
std::shared_ptr<PWSlide> MakePatternSlide(int w, int h, int seed, const std::string &article,
                                          const std::string &title = "") {
    auto s = MakeFlatSlide(w, h, 0, 0, 0, article, title);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *p = s->pixels.data() + size_t(y) * s->rowBytes + size_t(x) * 4;
            p[0] = uint8_t(x * 255 / (w - 1));
            p[1] = uint8_t((y * 255 / (h - 1) + seed * 70) % 256);
            p[2] = ((x / 16 + y / 16 + seed) % 2) ? 220 : 40;
        }
    return s;
}

// A caption-like text: a soft-edged block, premultiplied.
std::shared_ptr<PWText> MakeSoftText(int w, int h, int pad) {
    auto t = MakeFlatText(w, h, pad, 0, 0, 0, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
            int a = std::min(255, edge * 80);
            uint8_t *p = &t->pixels[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(a * 230 / 255), p[1] = uint8_t(a * 240 / 255), p[2] = uint8_t(a);
            p[3] = uint8_t(a);
        }
    return t;
}

struct Comparison {
    double mean[3] = {0, 0, 0};  // mean absolute difference, blue, green, red
    int largest = 0;
};

Comparison compare(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b) {
    Comparison c;
    size_t n = a.size() / 4;
    for (size_t i = 0; i < n; i++)
        for (int ch = 0; ch < 3; ch++) {
            int d = std::abs(int(a[i * 4 + ch]) - int(b[i * 4 + ch]));
            c.mean[ch] += d;
            c.largest = std::max(c.largest, d);
        }
    for (double &m : c.mean) m /= double(n);
    return c;
}

// Runs the same show through one renderer and keeps the frames at `times`:
// the waiting note for 5 s, then a slide for each want, each of its own
// article with a title.
std::vector<std::vector<uint8_t>> show(ViewHarness::Draw draw, const std::vector<double> &times) {
    g_draws = 0;
    PWSetMotionRandom(scripted);
    ViewHarness h(160, 100, draw);
    PWViewEnvironment env = h.environment();
    env.makeCaption = [](const std::string &, const std::string &, float, float) {
        return MakeSoftText(60, 16, 4);
    };
    env.makeNote = [](const std::string &, float) { return MakeSoftText(50, 14, 3); };
    h.view = std::make_unique<PWSaverView>(160.0f, 100.0f, false, env);
    h.view->startAnimation();
    h.waiting("offline");
    std::vector<std::vector<uint8_t>> frames;
    int delivered = 0;
    h.runUntil(times.back(), [&] {
        while (h.t >= 5 && delivered < h.source().wants) {
            delivered++;
            h.deliver(MakePatternSlide(delivered % 2 ? 300 : 230, delivered % 2 ? 170 : 190,
                                       delivered, "a" + std::to_string(delivered), "Title"));
        }
        if (frames.size() < times.size() && h.t >= times[frames.size()] - 1e-9)
            frames.push_back(h.pixels());
    });
    PWSetMotionRandom(nullptr);
    return frames;
}

TEST(CPURenderer, DrawsWhatTheGLRendererDraws) {
    // The note alone; the first fade half way; a hold with the caption; a
    // fade over the base with the caption leaving.
    static const struct {
        const char *what;
        double at;
    } kScenes[] = {
        {"the waiting note", 4.9},
        {"the first fade", 5 + kPWFirstFadeSeconds / 2},
        {"a hold with its caption", 12},
        {"a fade over a slide", 19.25},
    };
    std::vector<double> times;
    for (const auto &s : kScenes) times.push_back(s.at);
    auto gl = show(ViewHarness::Draw::kGL, times);
    auto cpu = show(ViewHarness::Draw::kCPU, times);
    ASSERT_EQ(gl.size(), times.size());
    ASSERT_EQ(cpu.size(), times.size());
    for (size_t i = 0; i < times.size(); i++) {
        Comparison c = compare(gl[i], cpu[i]);
        printf("%s: mean difference %.2f %.2f %.2f, largest %d\n", kScenes[i].what, c.mean[0],
               c.mean[1], c.mean[2], c.largest);
        for (double m : c.mean) EXPECT_LE(m, 2.0) << kScenes[i].what;
        EXPECT_LE(c.largest, 24) << kScenes[i].what;
    }
}

// A surface with no buffer to give: the frame is skipped whole (nothing
// advances); slides and texts keep their pixels, read in place.
class NoBufferSurface : public PWPixelSurface {
public:
    explicit NoBufferSurface(std::shared_ptr<PWMemorySurface> real) : real(std::move(real)) {}
    PWPixelFrame beginFrame() override { return full ? PWPixelFrame() : real->beginFrame(); }
    void present() override { real->present(); }
    int pixelWidth() const override { return real->pixelWidth(); }
    int pixelHeight() const override { return real->pixelHeight(); }
    std::shared_ptr<PWMemorySurface> real;
    bool full = false;
};

TEST(CPURenderer, SkipsAFrameTheSurfaceCannotGive) {
    ViewHarness h(96, 60, ViewHarness::Draw::kCPU);
    auto surface = std::make_shared<NoBufferSurface>(h.surface);
    PWViewEnvironment env = h.environment();
    env.surface = surface;
    h.view = std::make_unique<PWSaverView>(96.0f, 60.0f, false, env);
    PWSaverView &v = *h.view;
    v.startAnimation();
    ASSERT_TRUE(v.isGLReady());
    EXPECT_GE(v.maxTextureSize(), 4096);
    h.deliver(MakeFlatSlide(150, 100, 30, 90, 220, "heron", "Grey Heron"));
    ASSERT_TRUE(v.pendingSlide());
    EXPECT_NE(v.pendingSlide()->pixels.data(), nullptr);
    ASSERT_TRUE(v.pendingSlide()->caption);
    EXPECT_TRUE(v.pendingSlide()->caption->pixels);

    surface->full = true;
    h.runUntil(1);
    EXPECT_EQ(h.surface->presents(), 0);
    EXPECT_TRUE(v.pendingSlide()) << "skipped frames do not advance";
    surface->full = false;
    h.runUntil(1 + kPWFirstFadeSeconds + 0.5);
    ASSERT_TRUE(v.baseSlide());
    EXPECT_GT(h.surface->presents(), 0);
    std::vector<uint8_t> p = h.pixels();
    const uint8_t *q = h.at(p, h.width / 2, 5);
    EXPECT_EQ((std::array<int, 3>{q[0], q[1], q[2]}), (std::array<int, 3>{30, 90, 220}));
}

// Records the centre pixel of every frame presented. Like a window's
// buffers, a frame handed out holds none of the picture: it is filled with
// a colour no frame of the show has, so a frame presented without being
// drawn shows as such.
class RecordingSurface : public PWPixelSurface {
public:
    explicit RecordingSurface(std::shared_ptr<PWMemorySurface> real) : real(std::move(real)) {}
    PWPixelFrame beginFrame() override {
        frame = real->beginFrame();
        for (int y = 0; y < frame.height; y++)
            for (int x = 0; x < frame.width; x++)
                memcpy(frame.pixels + y * frame.stride + x * 4, kUndrawn.data(), 4);
        return frame;
    }
    void present() override {
        const uint8_t *q = frame.pixels + frame.height / 2 * frame.stride + frame.width / 2 * 4;
        shown.push_back({q[0], q[1], q[2]});
        real->present();
    }
    int pixelWidth() const override { return real->pixelWidth(); }
    int pixelHeight() const override { return real->pixelHeight(); }

    static constexpr std::array<uint8_t, 4> kUndrawn = {1, 2, 3, 255};
    std::shared_ptr<PWMemorySurface> real;
    PWPixelFrame frame;
    std::vector<std::array<int, 3>> shown;  // blue, green, red at the centre, per present
};

// The host's expose: black is shown only before the first frame (the
// window's first paint); once a picture is on screen an expose shows
// nothing but that picture (no black, no undrawn frame), also after a stop.
TEST(CPURenderer, AnExposeNeverShowsBlackOverAShownFrame) {
    ViewHarness h(48, 30, ViewHarness::Draw::kCPU);
    auto surface = std::make_shared<RecordingSurface>(h.surface);
    PWViewEnvironment env = h.environment();
    env.surface = surface;
    h.view = std::make_unique<PWSaverView>(48.0f, 30.0f, true, env);
    PWSaverView &v = *h.view;
    v.startAnimation();
    auto expose = [&] { v.drawRect(0, 0, float(h.width), float(h.height)); };
    const std::array<int, 3> kBlack = {0, 0, 0}, kPhoto = {30, 90, 220};

    expose();
    ASSERT_EQ(surface->shown, (std::vector<std::array<int, 3>>{kBlack})) << "the first paint";
    h.deliver(MakeFlatSlide(150, 100, 30, 90, 220, "heron"));
    h.runUntil(kPWFirstFadeSeconds + 0.5);
    ASSERT_EQ(surface->shown.back(), kPhoto);
    size_t from = surface->shown.size();
    expose();
    h.runUntil(h.t + 0.1, expose);  // a window dragged across the saver's
    v.stopAnimation();
    expose();
    v.startAnimation();
    expose();
    ASSERT_GT(surface->shown.size(), from);
    for (size_t i = from; i < surface->shown.size(); i++)
        EXPECT_EQ(surface->shown[i], kPhoto) << "present " << i;
}

}  // namespace
