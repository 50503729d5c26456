// The saver view at 1920 x 1080 in the offscreen context (Mesa llvmpipe):
//
//   frame_work       main-thread work of one frame with base + incoming +
//                    pending + caption (advance and every draw call, up to
//                    but not including the present); manual timing, the
//                    renderer is finished outside the timed part
//   draw_calls_note  the renderer's calls of a frame holding base, incoming,
//                    the warm-up, the caption band, a caption and the note
//                    (a view never shows the note with slides; this is the
//                    most it could ever draw)
//   frame_present    a whole frame with the present: what llvmpipe itself
//                    costs to draw the frame (a figure to watch)
//   delivery         make_texture of a 2150 x 1434 slide (copy path)
//   bare_teximage    glTexImage2D of the same buffer, the peer of delivery
//   soak             10,000 frames at 1/120 s with a delivery on each want
//                    (one every 12 s), drawn at 480 x 270: texture names alive at the end against
//                    slides and texts held, resident memory after 2,000,
//                    6,000 and 10,000 frames
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

#include "PWEGLContext.h"
#include "PWMemoryDefaults.h"
#include "PWGLRenderer.h"
#include "PWSaverView.h"
#include "PWSlide.h"
#include "PWText.h"

namespace {

constexpr int kW = 1920, kH = 1080;
constexpr int kSlideW = 2150, kSlideH = 1434;

std::shared_ptr<PWSlide> slide(const std::string &article, uint8_t shade) {
    auto s = std::make_shared<PWSlide>();
    s->width = kSlideW;
    s->height = kSlideH;
    s->rowBytes = (kSlideW * 4 + 31) / 32 * 32;
    s->pixels = PWPixelBuffer::allocate(size_t(s->rowBytes) * kSlideH);
    for (int y = 0; y < kSlideH; y++) {
        uint8_t *row = s->pixels.data() + size_t(y) * s->rowBytes;
        for (int x = 0; x < s->rowBytes / 4; x++) {
            row[x * 4] = uint8_t(x + shade);
            row[x * 4 + 1] = uint8_t(y);
            row[x * 4 + 2] = shade;
            row[x * 4 + 3] = 255;
        }
    }
    s->focusX = 0.6f;
    s->focusY = 0.4f;
    s->articleID = article;
    s->title = "Grey Heron";
    s->subtitle = "May 2024";
    return s;
}

std::shared_ptr<PWText> text(int w, int h) {
    auto t = std::make_shared<PWText>();
    t->width = w;
    t->height = h;
    t->pad = 12;
    t->pixels.reset(new uint8_t[size_t(w) * h * 4]);
    memset(t->pixels.get(), 0x80, size_t(w) * h * 4);
    return t;
}

class Source : public PWSlideSource {
public:
    void setDelegate(PWLoaderDelegate *) override {}
    void start() override {}
    void want() override { wants++; }
    void stop() override {}
    int wants = 0;
};

// The offscreen context, with a present that can be switched off so a
// frame's own work is measured apart from llvmpipe's drawing.
class BenchContext : public PWGLContext {
public:
    explicit BenchContext(std::shared_ptr<PWEGLContext> gl) : gl(std::move(gl)) {}
    bool makeCurrent() override { return gl->makeCurrent(); }
    void flushBuffer() override {
        if (present) gl->flushBuffer();
    }
    void setSwapInterval(int) override {}
    int pixelWidth() const override { return gl->pixelWidth(); }
    int pixelHeight() const override { return gl->pixelHeight(); }
    std::shared_ptr<PWEGLContext> gl;
    bool present = true;
};

struct Rig {
    explicit Rig(int width = kW, int height = kH) {
        std::string error;
        auto egl = PWEGLContext::create(width, height, &error);
        if (!egl) {
            fprintf(stderr, "no offscreen context: %s\n", error.c_str());
            exit(1);
        }
        gl = std::make_shared<BenchContext>(std::shared_ptr<PWEGLContext>(std::move(egl)));
        PWViewEnvironment env;
        env.gl = gl;
        env.defaults = std::make_shared<PWMemoryDefaults>();
        env.clock = [this] { return 1 + t; };
        env.makeSource = [this](const std::string &, int, int, int) {
            source = std::make_shared<Source>();
            return source;
        };
        env.makeCaption = [](const std::string &, const std::string &, float, float) {
            return text(700, 160);
        };
        env.makeNote = [](const std::string &, float) { return text(900, 90); };
        view = std::make_unique<PWSaverView>(float(width), float(height), false, env);
        view->startAnimation();
    }
    void deliver(std::shared_ptr<PWSlide> s) { view->loaderDidLoad(source.get(), std::move(s)); }
    void frame(double at) {
        t = at;
        view->animateOneFrame();
    }
    // Base + incoming + pending + caption on screen: three articles, the
    // third delivered during the second's fade-in, at full caption level.
    void fill() {
        deliver(slide("a", 10));
        frame(0.01);  // promoted
        frame(4);     // the caption fades in fully
        frame(8);
        deliver(slide("a", 20));  // same article: the caption stays
        frame(13.5);              // promoted (due at 13.01)
        deliver(slide("b", 30));
        frame(14.0);  // pending warmed
    }

    double t = 0;
    std::shared_ptr<BenchContext> gl;
    std::shared_ptr<Source> source;
    std::unique_ptr<PWSaverView> view;
};

using Clock = std::chrono::steady_clock;

void frame_work(benchmark::State &state) {
    Rig rig;
    rig.fill();
    rig.gl->present = false;
    double at = 14.0;
    for (auto _ : state) {
        at += 1e-6;  // time stands nearly still: the same slides every frame
        auto begin = Clock::now();
        rig.frame(at);
        auto end = Clock::now();
        glFinish();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    state.counters["base"] = rig.view->baseSlide() != nullptr;
    state.counters["incoming"] = rig.view->incomingSlide() != nullptr;
    state.counters["pending"] = rig.view->pendingSlide() != nullptr;
    state.counters["caption"] = rig.view->captionLevel();
}
// Fixed iterations: the manual time is a small part of each iteration's wall time.
BENCHMARK(frame_work)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void draw_calls_note(benchmark::State &state) {
    Rig rig;
    rig.fill();
    auto base = rig.view->baseSlide(), incoming = rig.view->incomingSlide();
    auto pending = rig.view->pendingSlide();
    auto caption = rig.view->captionText();
    auto note = text(900, 90);
    note->texture = make_texture(note->pixels.get(), note->width, note->height, note->width * 4);
    for (auto _ : state) {
        auto begin = Clock::now();
        begin_frame(kW, kH);
        draw_slide(*base, 1, 1 + 14, kW, kH);
        draw_slide(*incoming, 0.5f, 1 + 14, kW, kH);
        warm_texture(*pending);
        draw_shade(1, kW, kH);
        draw_text(*caption, 105, 75, 1);
        draw_text(*note, 510, 518, 1);
        auto end = Clock::now();
        glFinish();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
    }
    delete_texture(&note->texture);
}
BENCHMARK(draw_calls_note)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(300);

void frame_present(benchmark::State &state) {
    Rig rig;
    rig.fill();
    double at = 14.0;
    for (auto _ : state) {
        at += 1e-6;
        rig.frame(at);
    }
}
BENCHMARK(frame_present)->Unit(benchmark::kMillisecond)->Iterations(100);

void delivery(benchmark::State &state) {
    Rig rig;
    auto s = slide("a", 10);
    for (auto _ : state) {
        uint32_t name = make_texture(s->pixels.data(), s->width, s->height, s->rowBytes);
        glFinish();
        delete_texture(&name);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSlideW * kSlideH * 4);
}
BENCHMARK(delivery)->Unit(benchmark::kMillisecond)->MinTime(3);

void bare_teximage(benchmark::State &state) {
    Rig rig;
    auto s = slide("a", 10);
    for (auto _ : state) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, name);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, s->rowBytes / 4);
        glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, s->width, s->height, 0, GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, s->pixels.data());
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glFinish();
        glDeleteTextures(1, &name);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSlideW * kSlideH * 4);
}
BENCHMARK(bare_teximage)->Unit(benchmark::kMillisecond)->MinTime(3);

double residentMB() {
    long pages = 0, resident = 0;
    FILE *f = fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The soak draws at a quarter of the size in each direction: llvmpipe's
// drawing time scales with the area, and what is counted here (textures,
// slides, texts, memory) does not; the slides are still 2150 x 1434.
constexpr int kSoakW = 480, kSoakH = 270;

void soak(benchmark::State &state) {
    for (auto _ : state) {
        Rig rig(kSoakW, kSoakH);
        int delivered = 0;
        double rssAt2000 = 0, rssAt6000 = 0;
        for (long k = 1; k <= 10000; k++) {
            while (delivered < rig.source->wants) {
                rig.deliver(slide("article-" + std::to_string(delivered), uint8_t(delivered * 40)));
                delivered++;
            }
            rig.frame(k / 120.0);
            if (k == 2000) rssAt2000 = residentMB();
            if (k == 6000) rssAt6000 = residentMB();
        }
        double rssAt10000 = residentMB();
        // Every texture name the renderer may have handed out.
        int alive = 0;
        for (GLuint name = 1; name < 4096; name++) alive += glIsTexture(name) == GL_TRUE;
        const PWSaverView &v = *rig.view;
        int held =
            (v.baseSlide() ? 1 : 0) + (v.incomingSlide() ? 1 : 0) + (v.pendingSlide() ? 1 : 0);
        int texts = (v.captionText() ? 1 : 0) + (v.noteText() ? 1 : 0);
        for (auto *s : {v.baseSlide().get(), v.incomingSlide().get(), v.pendingSlide().get()})
            if (s && s->caption) texts++;
        state.counters["delivered"] = delivered;
        state.counters["textures_alive"] = alive;
        state.counters["slides_held"] = held;
        state.counters["texts_held"] = texts;
        state.counters["rss_2000_MB"] = rssAt2000;
        state.counters["rss_6000_MB"] = rssAt6000;
        state.counters["rss_10000_MB"] = rssAt10000;
    }
}
BENCHMARK(soak)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
