// The view's state machine over its slides and texts.
//
// Three slots form a pipeline: pending (delivered and textured, not yet
// shown; at most one, a newer delivery replaces it) -> incoming (fading in
// over base) -> base (fully on screen) -> dropped. Each frame, advance()
// first ends a finished fade-in (the old base is dropped), then promotes the
// pending slide once the base has had its time (fadeIn + hold after it
// began), asking the source for the next slide the moment one starts to
// show. So one slide is asked for per promotion, and a new photo starts every
// "Seconds".
//
// The caption belongs to an article: on an article change it leaves 1.3 s
// before the next fade-in (fading out over 1.2 s), and a promotion waits while
// it is still visible; the new caption fades in 0.4 s after the new slide's
// fade-in has ended. The waiting note shows only while no slide is held, not
// in the first 4 s after a start, and leaves when a slide arrives. Every
// duration here is named in PWShowTimings.h.
//
// Dropped slides and texts lose their texture at once but are kept in the
// graveyard until the frame is presented (or the renderer finished, in
// dropAll): with client storage the renderer reads a slide's own memory.
#include <cstdio>

#include "PWGLContext.h"
#include "PWLog.h"
#include "PWRenderer.h"
#include "PWSaverView.h"
#include "PWShowTimings.h"
#include "PWSlide.h"
#include "PWText.h"

namespace {

// Gives a text image its texture. Text textures always hold their own copy
// (never client storage), so the image's buffer goes at once.
void upload(PWText &text) {
    text.texture = make_texture(text.pixels.get(), text.width, text.height, text.width * 4, false);
    text.pixels.reset();
}

}  // namespace

void PWSaverView::loaderDidLoad(PWSlideSource *l, std::shared_ptr<PWSlide> s) {
    float W = boundsWidth(), H = boundsHeight();
    double t0 = now();
    if (l != loader.get() || !l || !glReady || !s) return;
    env.gl->makeCurrent();
    s->texture = make_texture(s->pixels.data(), s->width, s->height, s->rowBytes, clientStorage);
    // Without client storage the texture holds its own copy, and the slide's
    // buffer (some 10 MB for a full-screen photo) would only double each
    // slide the view holds.
    if (!clientStorage) s->pixels = {};
    if (showTitles && !s->title.empty() && !(hasLastDelivered && s->articleID == lastDelivered)) {
        std::shared_ptr<PWText> text = env.makeCaption(s->title, s->subtitle, W, H);
        if (text) {
            upload(*text);
            s->caption = std::move(text);
        }
    }
    lastDelivered = s->articleID;
    hasLastDelivered = true;
    if (debug)
        PWLog("Perlwing Photos: %dx%d%s, subject at %.2f %.2f, ready in %.0f ms", s->width,
              s->height, s->caption ? " with a title" : "", double(s->focusX), double(s->focusY),
              (now() - t0) * 1000);
    lastEvent = "a delivery";
    drop(pending);
    pending = std::move(s);
}

void PWSaverView::loaderIsWaiting(PWSlideSource *l, const std::string &why) {
    if (l != loader.get() || !l || note || !glReady) return;
    env.gl->makeCurrent();
    note = env.makeNote(why, boundsHeight());
    if (note) upload(*note);
    noteAlpha = 0;
}

void PWSaverView::advance(double t, double dt) {
    // Fade end: the incoming slide covers the base, which goes.
    if (incoming && t - incoming->start >= incoming->fadeIn) {
        drop(base);
        base = std::move(incoming);
        incoming = nullptr;
        lastEvent = "a fade's end";
    }
    if (!incoming && pending) {
        bool change = !base || pending->articleID != base->articleID;
        double due = base ? base->start + base->fadeIn + hold : t;
        // The caption starts to leave so that it is gone just before due.
        if (change && caption && t >= due - kPWCaptionFadeOutSeconds - kPWCaptionLeadSeconds)
            captionOut = true;
        if (t >= due && !(change && caption && captionAlpha > 0)) {
            incoming = std::move(pending);
            pending = nullptr;
            lastEvent = "a fade-in";
            plan(*incoming, t);
            if (loader) loader->want();
            if (change) {
                dropText(caption);
                caption = std::move(incoming->caption);
                incoming->caption = nullptr;
                captionAlpha = 0;
                captionOut = false;
                captionFrom = t + incoming->fadeIn + kPWCaptionDelaySeconds;
            }
        }
    }
    if (caption) {
        double level = captionAlpha;
        if (captionOut || !showTitles)
            level -= dt / kPWCaptionFadeOutSeconds;
        else if (t >= captionFrom)
            level += dt / kPWCaptionFadeInSeconds;
        if (level < 0) level = 0;
        if (level > 1) level = 1;
        captionAlpha = float(level);
    }
    if (note) {
        bool held = base || incoming || pending;
        if (held)
            noteAlpha = float(noteAlpha - dt / kPWNoteFadeOutSeconds);
        else if (t - began > kPWNoteDelaySeconds)
            noteAlpha = float(noteAlpha + dt / kPWNoteFadeInSeconds);
        if (noteAlpha > 1) noteAlpha = 1;
        if (noteAlpha <= 0 && held) {
            dropText(note);
            note = nullptr;
        }
        if (noteAlpha < 0) noteAlpha = 0;
    }
}

void PWSaverView::drop(std::shared_ptr<PWSlide> &s) {
    if (!s) return;
    delete_texture(&s->texture);
    dropText(s->caption);
    graveyard.push_back(std::move(s));
    s = nullptr;
}

void PWSaverView::dropText(std::shared_ptr<PWText> &t) {
    if (!t) return;
    delete_texture(&t->texture);
    graveyard.push_back(std::move(t));
    t = nullptr;
}

void PWSaverView::dropAll() {
    if (glReady) env.gl->makeCurrent();
    drop(base);
    drop(incoming);
    drop(pending);
    dropText(caption);
    dropText(note);
    noteAlpha = 0;
    captionAlpha = 0;
    lastDelivered.clear();
    hasLastDelivered = false;
    if (glReady) finish_gl();
    graveyard.clear();
}
