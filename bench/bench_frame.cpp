// One frame of the saver drawn by the CPU renderer, beside the same frame
// drawn by the GL renderer through EGL (Mesa llvmpipe here):
//
//   cpu_fade/W/H   a cross-fade: the base slide, the incoming slide at 0.5,
//                  the caption band and a caption, composed into memory and
//                  presented (PWCPURenderer with a PWMemorySurface)
//   cpu_hold/W/H   the same without the incoming slide
//   gl_fade/W/H    the fade frame through PWGLRenderer, finished (glFinish)
//   gl_hold/W/H    the hold frame likewise
//
// Slides are 2150 x 1434 (what the loader makes of a camera photo for a
// 1920 x 1080 screen), panned and zoomed by a plan; the caption is a real
// one (Pango). Times are CPU time of the whole process per frame (llvmpipe
// draws on threads of its own), in the "CPU" column.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "PWCPURenderer.h"
#include "PWCaption.h"
#include "PWEGLContext.h"
#include "PWGLRenderer.h"
#include "PWMemorySurface.h"
#include "PWMotion.h"
#include "PWSlide.h"
#include "PWText.h"
#include "bench_scene.h"

namespace {

constexpr int kSlideW = 2150, kSlideH = 1434;
constexpr double kNow = 4;  // seconds into both slides' plans

std::shared_ptr<PWSlide> slide(const std::vector<uint8_t> &scene, double start) {
    auto s = std::make_shared<PWSlide>();
    s->width = kSlideW;
    s->height = kSlideH;
    s->rowBytes = (kSlideW * 4 + 31) / 32 * 32;
    s->pixels = PWPixelBuffer::allocate(size_t(s->rowBytes) * kSlideH);
    for (int y = 0; y < kSlideH; y++)
        memcpy(s->pixels.data() + size_t(y) * s->rowBytes, &scene[size_t(y) * kSlideW * 4],
               size_t(kSlideW) * 4);
    s->focusX = 0.6f;
    s->focusY = 0.4f;
    s->articleID = "heron";
    s->start = start;
    return s;
}

// The scene of one frame at W x H: two planned slides and a caption.
struct Scene {
    std::shared_ptr<PWSlide> base, incoming;
    std::shared_ptr<PWText> caption;
    float W, H;

    Scene(int width, int height) : W(float(width)), H(float(height)) {
        static const std::vector<uint8_t> pixels = BenchScene(kSlideW, kSlideH);
        srandom(5);
        base = slide(pixels, -8);
        plan_slide(*base, -8, W, H, false, 9.5);
        incoming = slide(pixels, 3);
        plan_slide(*incoming, 3, W, H, true, 9.5);
        caption = make_caption("Grey Heron", "May 2024 · Field Notes", W, H);
    }

    void draw(PWRenderer &r, bool fade) {
        if (!r.beginFrame(W, H)) return;
        r.drawSlide(*base, 1, kNow, W, H);
        if (fade) r.drawSlide(*incoming, 0.5f, kNow, W, H);
        r.drawShade(0.9f, W, H);
        r.drawText(*caption, std::floor(W * 0.055f), std::floor(H * 0.07f), 0.9f);
        r.present();
    }
};

void cpuFrame(benchmark::State &state, bool fade) {
    int w = int(state.range(0)), h = int(state.range(1));
    Scene scene(w, h);
    PWCPURenderer renderer(std::make_shared<PWMemorySurface>(w, h));
    int maxTexture = 0;
    renderer.setUp(&maxTexture);
    for (auto _ : state) scene.draw(renderer, fade);
    state.SetLabel(PWKernelsFor(PWBestKernelPath()).name);
}

void glFrame(benchmark::State &state, bool fade) {
    int w = int(state.range(0)), h = int(state.range(1));
    std::string error;
    std::shared_ptr<PWEGLContext> gl = PWEGLContext::create(w, h, &error);
    if (!gl) {
        state.SkipWithError(error.c_str());
        return;
    }
    PWGLRenderer renderer(gl);
    int maxTexture = 0;
    if (!renderer.setUp(&maxTexture)) {
        state.SkipWithError("no rectangle textures");
        return;
    }
    Scene scene(w, h);
    renderer.slideArrived(*scene.base);
    renderer.slideArrived(*scene.incoming);
    renderer.textArrived(*scene.caption);
    scene.draw(renderer, fade);  // the textures' first use, outside the timing
    for (auto _ : state) scene.draw(renderer, fade);
    state.SetLabel(gl_renderer());
    renderer.slideLeaving(*scene.base);
    renderer.slideLeaving(*scene.incoming);
    renderer.textLeaving(*scene.caption);
}

void cpu_fade(benchmark::State &state) { cpuFrame(state, true); }
void cpu_hold(benchmark::State &state) { cpuFrame(state, false); }
void gl_fade(benchmark::State &state) { glFrame(state, true); }
void gl_hold(benchmark::State &state) { glFrame(state, false); }

}  // namespace

BENCHMARK(cpu_fade)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(cpu_hold)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(gl_fade)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(gl_hold)->Args({1920, 1080})->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
