// The view's life, its renderer and its frame loop with the draws of one
// frame. The sequencing (what is on screen when) is in
// PWSaverViewSequencing.cpp, the motion in PWMotion.cpp, and the drawing
// itself is the renderer's (PWRenderer.h).
#include "PWSaverView.h"

#include <algorithm>
#include <cmath>

#include "PWCPURenderer.h"
#include "PWCaption.h"
#include "PWClock.h"
#include "PWDefaults.h"
#include "PWGLRenderer.h"
#include "PWLog.h"
#include "PWMemoryDefaults.h"
#include "PWMotion.h"
#include "PWRenderer.h"
#include "PWSheet.h"
#include "PWShowTimings.h"
#include "PWSlide.h"
#include "PWText.h"

#ifndef PW_DEFAULT_FEED_URL
#error "PW_DEFAULT_FEED_URL names the built-in feed"
#endif

const char *const kPWDefaultFeedURL = PW_DEFAULT_FEED_URL;

std::string PWFeedURL(PWDefaults &defaults) {
    std::string url = PWReadString(defaults, PWSettings::kFeedURL);
    return url.empty() ? std::string(kPWDefaultFeedURL) : url;
}

PWSaverView::PWSaverView(float width, float height, bool preview, PWViewEnvironment environment)
    : env_(std::move(environment)),
      renderer_(makeRenderer(env_)),
      frameWidth_(width),
      frameHeight_(height) {
    if (!env_.defaults) env_.defaults = std::make_shared<PWMemoryDefaults>();
    if (!env_.clock) env_.clock = clock_s;
    if (!env_.makeCaption) env_.makeCaption = make_caption;
    if (!env_.makeNote) env_.makeNote = make_note;
    PWRegisterDefaults(*env_.defaults);
    readDefaults();
    interval_ = preview ? 1.0 / kPWPreviewFramesPerSecond : 1.0 / kPWFramesPerSecond;
}

PWSaverView::~PWSaverView() {
    // The renderer outlives dropAll, which hands it the slides and texts.
    if (loader_) {
        loader_->stop();
        loader_.reset();
    }
    dropAll();
}

void PWSaverView::readDefaults() {
    // A photo starts every "Seconds": its fade over the last one, then the hold.
    hold_ = double(PWReadInteger(*env_.defaults, PWSettings::kSeconds)) - kPWFadeOverBaseSeconds;
    showTitles_ = PWReadBool(*env_.defaults, PWSettings::kShowTitles);
    debug_ = PWReadBool(*env_.defaults, PWSettings::kDebug);
}

void PWSaverView::setFrameSize(float width, float height) {
    frameWidth_ = width;
    frameHeight_ = height;
}

// The drawing surface covers the whole view; without one, the frame.
float PWSaverView::boundsWidth() const {
    return renderer_ ? float(renderer_->pixelWidth()) : frameWidth_;
}
float PWSaverView::boundsHeight() const {
    return renderer_ ? float(renderer_->pixelHeight()) : frameHeight_;
}

std::unique_ptr<PWRenderer> PWSaverView::makeRenderer(const PWViewEnvironment &env) {
    if (env.gl) return std::make_unique<PWGLRenderer>(env.gl);
    if (env.surface) return std::make_unique<PWCPURenderer>(env.surface);
    return nullptr;
}

void PWSaverView::setUpGL() {
    if (glReady_ || !renderer_) return;
    glReady_ = renderer_->setUp(&maxTexture_);
}

void PWSaverView::startAnimation() {
    float W = boundsWidth(), H = boundsHeight();
    std::string url = PWFeedURL(*env_.defaults);
    setUpGL();
    began_ = now();
    lastFrame_ = 0;
    if (loader_ || !glReady_) return;
    if (!env_.makeSource) return;
    loader_ = env_.makeSource(url, int(W), int(H), maxTexture_);
    if (!loader_) return;
    loader_->setDelegate(this);
    loader_->start();
    loader_->want();
}

void PWSaverView::stopAnimation() {
    if (loader_) {
        loader_->stop();
        loader_.reset();
    }
    dropAll();
}

void PWSaverView::drawRect(float x, float y, float width, float height) {
    if (renderer_) renderer_->clearRect(x, y, width, height);
}

void PWSaverView::plan(PWSlide &slide, double at) {
    plan_slide(slide, at, boundsWidth(), boundsHeight(), base_ != nullptr, hold_);
}

void PWSaverView::animateOneFrame() {
    float W = boundsWidth(), H = boundsHeight();
    double t = now();
    double dt = lastFrame_ > 0 ? t - lastFrame_ : 0;
    if (!glReady_) return;
    // A frame that cannot begin is skipped whole: nothing advances, so the
    // next frame's dt covers the time and every fade keeps its pace.
    if (!renderer_->beginFrame(W, H)) return;
    if (debug_) frameStatistics(t, dt);
    lastFrame_ = t;

    advance(t, dt);
    drawFrame(t, W, H);
    renderer_->present();
    // Released only now: the renderer may have read their pixels until the present.
    graveyard_.clear();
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
    if (caption_.text && caption_.level > 0) {
        float ca = ease(caption_.level);
        renderer_->drawShade(ca, W, H);
        renderer_->drawText(*caption_.text, std::floor(W * 0.055f), std::floor(H * 0.07f), ca);
    }
    if (note_ && noteAlpha_ > 0) {
        float na = ease(noteAlpha_);
        // The text less its margins, centred; its lower-left corner at 48 %.
        float textWidth = float(note_->width - 2 * note_->pad);
        renderer_->drawText(*note_, std::floor((W - textWidth) * 0.5f), std::floor(H * 0.48f), na);
    }
}

void PWSaverView::frameStatistics(double t, double dt) {
    if (dt > 0.04)
        PWLog(PWLogLevel::kDebug, "a frame took %.0f ms (%s)", dt * 1000,
              lastEvent_ ? lastEvent_ : "");
    lastEvent_ = nullptr;
    if (dt > worstGap_) worstGap_ = dt;
    if (dt > 0) frameTimes_.push_back(dt);
    frames_ += 1;
    if (framesSince_ == 0) {
        framesSince_ = t;
    } else if (t - framesSince_ >= 10) {
        PWLog(PWLogLevel::kDebug, "%.1f frames a second, longest %.0f ms",
              frames_ / (t - framesSince_), worstGap_ * 1000);
        logFrameTimes();
        frames_ = 0;
        framesSince_ = t;
        worstGap_ = 0;
    }
}

// The spread the mean above hides: a steady 50 fps and one that alternates
// 10 and 30 ms gaps log the same rate.
void PWSaverView::logFrameTimes() {
    if (frameTimes_.empty()) return;
    auto at = [this](double fraction) {
        // Nearest rank: the smallest time that many of the frames do not exceed.
        size_t rank = size_t(std::ceil(fraction * double(frameTimes_.size())));
        auto nth = frameTimes_.begin() + long(std::max<size_t>(rank, 1) - 1);
        std::nth_element(frameTimes_.begin(), nth, frameTimes_.end());
        return *nth * 1000;
    };
    double median = at(0.5);
    double p99 = at(0.99);
    PWLog(PWLogLevel::kDebug, "frame times: median %.1f ms, 99th percentile %.1f ms", median, p99);
    frameTimes_.clear();
}
