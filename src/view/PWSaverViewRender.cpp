// The view's renderer methods: setting up the renderer once a context is
// there, and drawing a slide or a text. The OpenGL calls themselves are the
// renderer's free functions (PWRenderer.h).
#include "PWGLContext.h"
#include "PWLog.h"
#include "PWRenderer.h"
#include "PWSaverView.h"

void PWSaverView::setUpGL() {
    if (glReady_ || !env_.gl) return;
    if (!env_.gl->makeCurrent()) return;
    env_.gl->setSwapInterval(1);
    PWGLCaps caps = probe_extensions(gl_extensions());
    if (!caps.rectangle) {
        PWLog("Perlwing Photos: this renderer has no rectangle textures");
        return;
    }
    // Client storage also needs the texture-range entry point itself.
    void *textureRange = caps.clientStorage ? env_.gl->procAddress("glTextureRangeAPPLE") : nullptr;
    set_texture_range_function(textureRange);
    clientStorage_ = textureRange != nullptr;
    int size = max_rectangle_texture_size();
    maxTexture_ = size < 256 ? 2048 : size;
    if (debug_)
        PWLog("Perlwing Photos: %s, %s; textures up to %d, client storage %s", gl_renderer(),
              gl_version(), maxTexture_, clientStorage_ ? "yes" : "no");
    glReady_ = true;
}

void PWSaverView::drawSlide(const PWSlide &s, float alpha, double now, float W, float H) {
    draw_slide(s, alpha, now, W, H);
}

void PWSaverView::drawText(const PWText &t, float x, float y, float alpha) {
    draw_text(t, x, y, alpha);
}
