// The view's life and its frame loop. The sequencing (what is on screen when)
// is in PWSequencing.cpp, the motion in PWMotion.cpp and every OpenGL call in
// PWRenderer.cpp.
#include "PWSaverView.h"

#include <cmath>

#include "PWCaption.h"
#include "PWClock.h"
#include "PWDefaults.h"
#include "PWGLContext.h"
#include "PWLog.h"
#include "PWMemoryDefaults.h"
#include "PWMotion.h"
#include "PWRenderer.h"
#include "PWSheet.h"
#include "PWSlide.h"
#include "PWText.h"

#ifndef PW_DEFAULT_FEED_URL
#error "PW_DEFAULT_FEED_URL names the built-in feed"
#endif

const char *const kPWDefaultFeedURL = PW_DEFAULT_FEED_URL;

std::string PWFeedURL(PWDefaults &defaults) {
    std::optional<std::string> url = defaults.stringForKey(PWSettings::kFeedURL.key);
    return url && !url->empty() ? *url : std::string(kPWDefaultFeedURL);
}

PWSaverView::PWSaverView(float width, float height, bool preview, PWViewEnvironment environment)
    : env(std::move(environment)), frameWidth(width), frameHeight(height) {
    if (!env.defaults) env.defaults = std::make_shared<PWMemoryDefaults>();
    if (!env.clock) env.clock = clock_s;
    if (!env.makeCaption) env.makeCaption = make_caption;
    if (!env.makeNote) env.makeNote = make_note;
    PWRegisterDefaults(*env.defaults);
    readDefaults();
    interval = preview ? 1.0 / 30 : 1.0 / 120;
}

PWSaverView::~PWSaverView() {
    if (loader) {
        loader->stop();
        loader.reset();
    }
    dropAll();
}

void PWSaverView::readDefaults() {
    long long seconds = env.defaults->integerForKey(PWSettings::kSeconds.key);
    if (seconds < PWSettings::kSeconds.min) seconds = PWSettings::kSeconds.min;
    if (seconds > PWSettings::kSeconds.max) seconds = PWSettings::kSeconds.max;
    hold = double(seconds) - 2.5;
    showTitles = env.defaults->boolForKey(PWSettings::kShowTitles.key);
    debug = env.defaults->boolForKey(PWSettings::kDebug.key);
}

void PWSaverView::setFrameSize(float width, float height) {
    frameWidth = width;
    frameHeight = height;
}

// The drawing surface covers the whole view; without one, the frame.
float PWSaverView::boundsWidth() const { return env.gl ? float(env.gl->pixelWidth()) : frameWidth; }
float PWSaverView::boundsHeight() const {
    return env.gl ? float(env.gl->pixelHeight()) : frameHeight;
}

void PWSaverView::startAnimation() {
    float W = boundsWidth(), H = boundsHeight();
    std::string url = PWFeedURL(*env.defaults);
    setUpGL();
    began = now();
    lastFrame = 0;
    if (loader || !glReady) return;
    if (!env.makeSource) return;
    loader = env.makeSource(url, int(W), int(H), maxTexture);
    if (!loader) return;
    loader->setDelegate(this);
    loader->start();
    loader->want();
}

void PWSaverView::stopAnimation() {
    if (loader) {
        loader->stop();
        loader.reset();
    }
    dropAll();
}

void PWSaverView::drawRect(float x, float y, float width, float height) {
    if (!env.gl || !env.gl->makeCurrent()) return;
    clear_rect(x, y, width, height);
}

void PWSaverView::plan(PWSlide &slide, double at) {
    plan_slide(slide, at, boundsWidth(), boundsHeight(), base != nullptr, hold);
}

void PWSaverView::animateOneFrame() {
    float W = boundsWidth(), H = boundsHeight();
    double t = now();
    double dt = lastFrame > 0 ? t - lastFrame : 0;
    if (!glReady) return;
    if (debug) frameStatistics(t, dt);
    lastFrame = t;
    env.gl->makeCurrent();

    advance(t, dt);

    begin_frame(W, H);
    if (base) drawSlide(*base, 1, t, W, H);
    if (incoming) drawSlide(*incoming, ease(float((t - incoming->start) / incoming->fadeIn)), t, W, H);
    if (pending && !pending->warm) {
        // Invisible: the renderer takes the texture into use before the fade-in.
        warm_texture(*pending);
        pending->warm = true;
        lastEvent = "an upload";
    }
    if (caption && captionAlpha > 0) {
        float ca = ease(captionAlpha);
        draw_shade(ca, W, H);
        drawText(*caption, std::floor(W * 0.055f), std::floor(H * 0.07f), ca);
    }
    if (note && noteAlpha > 0) {
        float na = ease(noteAlpha);
        // The text less its margins, centred; its lower-left corner at 48 %.
        float textWidth = float(note->width - 2 * note->pad);
        drawText(*note, std::floor((W - textWidth) * 0.5f), std::floor(H * 0.48f), na);
    }
    env.gl->flushBuffer();
    // Released only now: the renderer may have read their pixels until the present.
    graveyard.clear();
}

void PWSaverView::frameStatistics(double t, double dt) {
    if (dt > 0.04)
        PWLog("Perlwing Photos: a frame took %.0f ms (%s)", dt * 1000, lastEvent ? lastEvent : "");
    lastEvent = nullptr;
    if (dt > worstGap) worstGap = dt;
    frames += 1;
    if (framesSince == 0) {
        framesSince = t;
    } else if (t - framesSince >= 10) {
        PWLog("Perlwing Photos: %.1f frames a second, longest %.0f ms", frames / (t - framesSince),
              worstGap * 1000);
        frames = 0;
        framesSince = t;
        worstGap = 0;
    }
}
