// Caption images: the cost of one caption for a 1920x1200 view (measure,
// shrink loop, drawing, the shadow's blur), broken into its parts, beside
// the floor of drawing the same lines with Cairo and no shadow at all.
// Target: a caption under 4 ms with its blur.
//
// And the whole main-thread cost of a delivery that brings a caption, as the
// view spends it: the slide's texture, the caption, the caption's texture
// (offscreen context, Mesa), beside the same delivery without a caption.
// Target: under one frame at 60 Hz (16.7 ms).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PWCaption.h"
#include "PWEGLContext.h"
#include "PWPixelBuffer.h"
#include "PWGLRenderer.h"
#include "PWShadowBlur.h"
#include "PWTextDrawing.h"

namespace {

const char kTitle[] = "Eurasian Blue Tit";
const char kSubtitle[] = "May 2021 \u00b7 perlwing.eth";
const char kLongTitle[] =
    "The Eurasian Blue Tit at the Feeder in the Early Morning Light of a Winter Day, Seen from the "
    "Kitchen Window";

void BM_Caption(benchmark::State &state, const char *title, float width, float height) {
    for (auto _ : state) {
        auto t = make_caption(title, kSubtitle, width, height);
        if (!t) state.SkipWithError("no caption");
        benchmark::DoNotOptimize(t);
    }
    auto t = make_caption(title, kSubtitle, width, height);
    if (t) {
        state.counters["img_w"] = t->width;
        state.counters["img_h"] = t->height;
    }
}
BENCHMARK_CAPTURE(BM_Caption, view_1920x1200, kTitle, 1920, 1200)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Caption, view_3840x2160, kTitle, 3840, 2160)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Caption, long_title_1920x1200, kLongTitle, 1920, 1200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Caption, preview_400x250, kTitle, 400, 250)->Unit(benchmark::kMillisecond);

void BM_Note(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(make_note("Waiting for the network", 1200));
}
BENCHMARK(BM_Note)->Unit(benchmark::kMillisecond);

// The parts of the 1920x1200 caption.
void BM_CaptionStyle(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(caption_style(kTitle, kSubtitle, 1920, 1200));
}
BENCHMARK(BM_CaptionStyle)->Unit(benchmark::kMillisecond);

// Drawing the caption's lines with and without the shadow: the difference is
// the shadow (mask, blur, composite); without it, the floor of any caption.
void BM_DrawLines(benchmark::State &state) {
    bool shadow = state.range(0) != 0;
    PWTextStyle s = caption_style(kTitle, kSubtitle, 1920, 1200);
    PWTextSize sa = PWMeasureText(s.a), sb = PWMeasureText(*s.b);
    int pad = 17, w = int(std::max(sa.width, sb.width)) + 2 * pad + 1,
        h = int(sa.height + sb.height + 4) + 2 * pad + 1;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    PWPlacedText lines[2] = {{&*s.b, float(pad), h - pad - sb.height},
                             {&s.a, float(pad), float(pad)}};
    PWTextShadow sh{0, 1, s.blur, 0.6f};
    for (auto _ : state) {
        std::fill(pixels.begin(), pixels.end(), 0);
        if (!PWDrawTexts(pixels.data(), w, h, lines, 2, shadow ? &sh : nullptr))
            state.SkipWithError("no surface");
    }
    state.counters["img_w"] = w;
    state.counters["img_h"] = h;
}
BENCHMARK(BM_DrawLines)->Arg(0)->Arg(1)->ArgName("shadow")->Unit(benchmark::kMillisecond);

// The blur alone on a mask of the 1920x1200 caption's size.
void BM_Blur(benchmark::State &state) {
    const int w = 560, h = 130;
    const float sigma = float(state.range(0)) / 10;
    std::vector<uint8_t> mask(size_t(w) * h);
    for (size_t i = 0; i < mask.size(); i++) mask[i] = (i * 7919) % 13 < 4 ? 255 : 0;
    for (auto _ : state) PWBlurMask(mask.data(), w, h, w, sigma);
    state.counters["Mpx/s"] =
        benchmark::Counter(double(w) * h, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Blur)->Arg(9)->Arg(36)->Arg(65)->ArgName("sigma_x10")->Unit(benchmark::kMillisecond);

// A slide as the loader makes it for a 1920x1200 view: a 3:2 photo covering
// the view with room to move, rows padded to 32 bytes.
struct Delivery {
    std::unique_ptr<PWEGLContext> gl;
    int width = 2150, height = 1434, rowBytes = (2150 * 4 + 31) / 32 * 32;
    PWPixelBuffer pixels;

    Delivery() {
        std::string error;
        gl = PWEGLContext::create(1920, 1200, &error);
        if (!gl || !gl->makeCurrent()) {
            fprintf(stderr, "no offscreen context: %s\n", error.c_str());
            exit(1);
        }
        pixels = PWPixelBuffer::allocate(size_t(rowBytes) * height);
        for (size_t i = 0; i < pixels.size(); i++) pixels.data()[i] = uint8_t(i * 31 >> 3);
    }
};

void BM_Delivery(benchmark::State &state) {
    bool withCaption = state.range(0) != 0;
    Delivery d;
    for (auto _ : state) {
        uint32_t slide = make_texture(d.pixels.data(), d.width, d.height, d.rowBytes);
        uint32_t caption = 0;
        if (withCaption) {
            auto t = make_caption(kTitle, kSubtitle, 1920, 1200);
            if (t) caption = make_texture(t->pixels.get(), t->width, t->height, t->width * 4);
        }
        glFinish();
        delete_texture(&slide);
        delete_texture(&caption);
    }
}
BENCHMARK(BM_Delivery)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("caption")
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
