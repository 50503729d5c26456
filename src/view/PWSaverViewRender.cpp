// The view's renderer methods: setting up the renderer once a context is
// there, and drawing a slide or a text. The OpenGL calls themselves are the
// renderer's free functions (PWRenderer.h).
#include "PWGLContext.h"
#include "PWLog.h"
#include "PWRenderer.h"
#include "PWSaverView.h"

void PWSaverView::setUpGL() {
    if (glReady || !env.gl) return;
    if (!env.gl->makeCurrent()) return;
    env.gl->setSwapInterval(1);
    PWGLCaps caps = probe_extensions(gl_extensions());
    if (!caps.rectangle) {
        PWLog("Perlwing Photos: this renderer has no rectangle textures");
        return;
    }
    // Client storage also needs the texture-range entry point itself.
    void *textureRange = caps.clientStorage ? env.gl->procAddress("glTextureRangeAPPLE") : nullptr;
    set_texture_range_function(textureRange);
    clientStorage = textureRange != nullptr;
    int size = max_rectangle_texture_size();
    maxTexture = size < 256 ? 2048 : size;
    if (debug)
        PWLog("Perlwing Photos: %s, %s; textures up to %d, client storage %s", gl_renderer(),
              gl_version(), maxTexture, clientStorage ? "yes" : "no");
    glReady = true;
}

void PWSaverView::drawSlide(const PWSlide &s, float alpha, double now, float W, float H) {
    draw_slide(s, alpha, now, W, H);
}

void PWSaverView::drawText(const PWText &t, float x, float y, float alpha) {
    draw_text(t, x, y, alpha);
}
