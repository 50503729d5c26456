#pragma once
// PWCPURenderer: the view's frames drawn by the CPU into the host's
// PWPixelSurface, for machines where OpenGL would itself draw in software
// (no GPU driver: VMs, remote desktops, thin clients), at a fraction of the
// CPU time.
//
// Slides and texts are read in place, from the memory the loader and the
// caption maker filled: nothing is uploaded and nothing is copied, so their
// pixels stay alive for as long as the view holds them (and in the view's
// graveyard until the frame's present). The draw calls of a frame only
// collect the scene; present() composes it in one pass over the rows
// (PWCompositor.h) and hands the frame to the surface.

#include <memory>

#include "PWCompositor.h"
#include "PWPixelSurface.h"
#include "PWRenderer.h"

class PWCPURenderer final : public PWRenderer {
public:
    // The largest slide side the renderer asks of the loader.
    static constexpr int kMaxSlideSide = 8192;

    explicit PWCPURenderer(std::shared_ptr<PWPixelSurface> surface,
                           PWKernelPath path = PWBestKernelPath());

    int pixelWidth() const override { return surface_->pixelWidth(); }
    int pixelHeight() const override { return surface_->pixelHeight(); }
    bool setUp(int *maxTexture) override;
    // The pixels stay with the slide or text; the renderer reads them there.
    void slideArrived(PWSlide &) override {}
    void textArrived(PWText &) override {}
    void slideLeaving(PWSlide &) override {}
    void textLeaving(PWText &) override {}
    // false when the surface has no buffer to give.
    bool beginFrame(float width, float height) override;
    void drawSlide(PWSlide &slide, float alpha, double now, float width, float height) override;
    // Nothing to get ready: the slide's pixels are read where they are.
    void warmSlide(PWSlide &) override {}
    void drawShade(float ca, float width, float height) override;
    void drawText(PWText &text, float x, float y, float alpha) override;
    void present() override;
    // Before the first frame is shown: the whole frame is painted black and
    // shown (a surface's frame has no earlier content to keep). After it:
    // nothing, the next frame paints the whole view again.
    void clearRect(float x, float y, float width, float height) override;
    // Drawing ends within present(): nothing is left reading.
    void finish() override {}

private:
    std::shared_ptr<PWPixelSurface> surface_;
    PWPixelFrame frame_;  // between beginFrame and present; pixels nullptr otherwise
    PWCompositeScene scene_;
    PWCompositor compositor_;
    bool shown_ = false;  // a frame has been presented: an expose paints no black
};
