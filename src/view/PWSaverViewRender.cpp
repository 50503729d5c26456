// The view's renderer methods: making the renderer for the host's surface,
// setting it up once, and the draws of one frame. The drawing itself is the
// renderer's (PWRenderer.h).
#include <cmath>

#include "PWCPURenderer.h"
#include "PWGLRenderer.h"
#include "PWMotion.h"
#include "PWSaverView.h"
#include "PWSlide.h"
#include "PWText.h"

std::unique_ptr<PWRenderer> PWSaverView::makeRenderer(const PWViewEnvironment &env) {
    if (env.gl) return std::make_unique<PWGLRenderer>(env.gl);
    if (env.surface) return std::make_unique<PWCPURenderer>(env.surface);
    return nullptr;
}

void PWSaverView::setUpGL() {
    if (glReady_ || !renderer_) return;
    glReady_ = renderer_->setUp(&maxTexture_);
}

// Drawing order: base, incoming, the invisible warm-up, caption band,
// caption, note.
void PWSaverView::drawFrame(double t, float W, float H) {
    if (base_) renderer_->drawSlide(*base_, 1, t, W, H);
    if (incoming_)
        renderer_->drawSlide(*incoming_, ease(float((t - incoming_->start) / incoming_->fadeIn)), t,
                             W, H);
    if (pending_ && !pending_->warm) {
        // Invisible: the renderer takes the slide into use before the fade-in.
        renderer_->warmSlide(*pending_);
        pending_->warm = true;
        lastEvent_ = "an upload";
    }
    if (caption_ && captionAlpha_ > 0) {
        float ca = ease(captionAlpha_);
        renderer_->drawShade(ca, W, H);
        renderer_->drawText(*caption_, std::floor(W * 0.055f), std::floor(H * 0.07f), ca);
    }
    if (note_ && noteAlpha_ > 0) {
        float na = ease(noteAlpha_);
        // The text less its margins, centred; its lower-left corner at 48 %.
        float textWidth = float(note_->width - 2 * note_->pad);
        renderer_->drawText(*note_, std::floor((W - textWidth) * 0.5f), std::floor(H * 0.48f), na);
    }
}
