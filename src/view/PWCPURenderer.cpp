#include "PWCPURenderer.h"

#include <cmath>
#include <cstring>

#include "PWLog.h"
#include "PWSlide.h"
#include "PWText.h"

PWCPURenderer::PWCPURenderer(std::shared_ptr<PWPixelSurface> surface, PWKernelPath path)
    : surface_(std::move(surface)), compositor_(path) {}

bool PWCPURenderer::setUp(int *maxTexture) {
    *maxTexture = kMaxSlideSide;
    PWLog(PWLogLevel::kDebug, "drawing on the CPU (%s), %dx%d", compositor_.kernels().name,
          surface_->pixelWidth(), surface_->pixelHeight());
    return true;
}

bool PWCPURenderer::beginFrame(float width, float height) {
    frame_ = surface_->beginFrame();
    if (!frame_.pixels) return false;
    scene_.width = width;
    scene_.height = height;
    scene_.slides.clear();
    scene_.texts.clear();
    scene_.shade = 0;
    return true;
}

void PWCPURenderer::drawSlide(PWSlide &s, float alpha, double now, float W, float H) {
    if (!frame_.pixels || !s.pixels.data()) return;
    PWCompositeSlide slide;
    slide.pixels = s.pixels.data();
    slide.width = s.width;
    slide.height = s.height;
    slide.rowBytes = s.rowBytes;
    slide.window = evaluate_plan(s, now, W, H);
    slide.alpha = alpha;
    scene_.slides.push_back(slide);
}

void PWCPURenderer::drawShade(float ca, float, float) { scene_.shade = ca; }

void PWCPURenderer::drawText(PWText &t, float x, float y, float alpha) {
    if (!frame_.pixels || !t.pixels) return;
    PWCompositeText text;
    text.pixels = t.pixels.get();
    text.width = t.width;
    text.height = t.height;
    // (x, y) from the bottom left is the inner lower-left corner; rows here
    // count from the top.
    text.left = int(std::lround(x)) - t.pad;
    text.top = int(std::lround(scene_.height - y)) + t.pad - t.height;
    text.alpha = alpha;
    scene_.texts.push_back(text);
}

void PWCPURenderer::present() {
    if (!frame_.pixels) return;
    compositor_.compose(scene_, frame_);
    surface_->present();
    shown_ = true;
    frame_ = {};
    scene_.slides.clear();
    scene_.texts.clear();
}

// An expose after a frame has been shown leaves the picture to the next
// frame, which writes every pixel of the view within one interval: a black
// frame would blank the whole picture over a small exposed part. Nor can the
// last frame be shown again: the surface's next buffer holds no earlier
// frame, and the slides it was composed from may be gone with the graveyard.
void PWCPURenderer::clearRect(float, float, float, float) {
    if (shown_) return;
    PWPixelFrame frame = surface_->beginFrame();
    if (!frame.pixels) return;
    for (int y = 0; y < frame.height; y++)
        memset(frame.pixels + ptrdiff_t(y) * frame.stride, 0, size_t(frame.width) * 4);
    surface_->present();
}
