// The view's state machine over its slides and texts.
//
// Three slots form a pipeline: pending (delivered and given to the
// renderer, not yet shown; at most one, a newer delivery replaces it) ->
// incoming (fading in over base) -> base (fully on screen) -> dropped. Each
// frame, advance() first ends a finished fade-in (the old base is dropped),
// then promotes the pending slide once the base has had its time (fadeIn +
// hold after it began), asking the source for the next slide the moment one
// starts to show. So one slide is asked for per promotion, and a new photo starts every
// "Seconds".
//
// The caption belongs to an article and goes through three phases
// (CaptionPhase, PWSaverView.h). It waits while its slide fades in, and for
// kPWCaptionDelaySeconds after; it then shows, fading in, or out while titles
// are off. On an article change it leaves, fading out so that it is gone
// kPWCaptionLeadSeconds before the next fade-in is due, and a promotion
// waits while it is still visible; the promotion then brings the next
// article's caption, waiting. The waiting note shows only while no slide is
// held, not in the first kPWNoteDelaySeconds after a start, and leaves when a
// slide arrives. The durations and the fades' lengths are PWShowTimings.h's.
//
// Dropped slides and texts leave the renderer at once (the GL renderer
// deletes their textures) but are kept in the graveyard until the frame is
// presented (or the renderer finished, in dropAll): the CPU renderer reads a
// slide's own memory while it draws.
#include <algorithm>
#include <cstdio>

#include "PWLog.h"
#include "PWRenderer.h"
#include "PWSaverView.h"
#include "PWShowTimings.h"
#include "PWSlide.h"
#include "PWText.h"

void PWSaverView::loaderDidLoad(PWSlideSource *l, std::shared_ptr<PWSlide> s) {
    float W = boundsWidth(), H = boundsHeight();
    double t0 = now();
    if (l != loader_.get() || !l || !glReady_ || !s) return;
    renderer_->slideArrived(*s);
    if (showTitles_ && !s->title.empty() && s->articleID != lastDelivered_) {
        std::shared_ptr<PWText> text = env_.makeCaption(s->title, s->subtitle, W, H);
        if (text) {
            renderer_->textArrived(*text);
            s->caption = std::move(text);
        }
    }
    lastDelivered_ = s->articleID;
    PWLog(PWLogLevel::kDebug, "%dx%d%s, subject at %.2f %.2f, ready in %.0f ms", s->width,
          s->height, s->caption ? " with a title" : "", double(s->focusX), double(s->focusY),
          (now() - t0) * 1000);
    lastEvent_ = "a delivery";
    drop(pending_);
    pending_ = std::move(s);
}

void PWSaverView::loaderIsWaiting(PWSlideSource *l, const std::string &why) {
    if (l != loader_.get() || !l || note_ || !glReady_) return;
    note_ = env_.makeNote(why, boundsHeight());
    if (note_) renderer_->textArrived(*note_);
    noteAlpha_ = 0;
}

void PWSaverView::advance(double t, double dt) {
    // Fade end: the incoming slide covers the base, which goes.
    if (incoming_ && t - incoming_->start >= incoming_->fadeIn) {
        drop(base_);
        base_ = std::move(incoming_);
        incoming_ = nullptr;
        lastEvent_ = "a fade's end";
    }
    if (!incoming_ && pending_) {
        bool change = !base_ || pending_->articleID != base_->articleID;
        double due = base_ ? base_->start + base_->fadeIn + hold_ : t;
        // The caption starts to leave so that it is gone just before due.
        if (change && caption_.text && t >= due - kPWCaptionFadeOutSeconds - kPWCaptionLeadSeconds)
            caption_.phase = CaptionPhase::kLeaving;
        if (t >= due && !(change && caption_.text && caption_.level > 0)) {
            incoming_ = std::move(pending_);
            pending_ = nullptr;
            lastEvent_ = "a fade-in";
            plan(*incoming_, t);
            if (loader_) loader_->want();
            if (change) {
                dropText(caption_.text);
                caption_ = {std::move(incoming_->caption), CaptionPhase::kWaiting, 0,
                            t + incoming_->fadeIn + kPWCaptionDelaySeconds};
            }
        }
    }
    if (caption_.text) {
        if (caption_.phase == CaptionPhase::kWaiting && t >= caption_.from)
            caption_.phase = CaptionPhase::kShowing;
        double level = caption_.level;
        if (caption_.phase == CaptionPhase::kLeaving || !showTitles_)
            level -= dt / kPWCaptionFadeOutSeconds;
        else if (caption_.phase == CaptionPhase::kShowing)
            level += dt / kPWCaptionFadeInSeconds;
        caption_.level = float(std::clamp(level, 0.0, 1.0));
    }
    if (note_) {
        bool held = base_ || incoming_ || pending_;
        if (held)
            noteAlpha_ = float(noteAlpha_ - dt / kPWNoteFadeOutSeconds);
        else if (t - began_ > kPWNoteDelaySeconds)
            noteAlpha_ = float(noteAlpha_ + dt / kPWNoteFadeInSeconds);
        noteAlpha_ = std::clamp(noteAlpha_, 0.0f, 1.0f);
        if (noteAlpha_ <= 0 && held) {
            dropText(note_);
            note_ = nullptr;
        }
    }
}

void PWSaverView::drop(std::shared_ptr<PWSlide> &s) {
    if (!s) return;
    renderer_->slideLeaving(*s);
    dropText(s->caption);
    graveyard_.push_back(std::move(s));
    s = nullptr;
}

void PWSaverView::dropText(std::shared_ptr<PWText> &t) {
    if (!t) return;
    renderer_->textLeaving(*t);
    graveyard_.push_back(std::move(t));
    t = nullptr;
}

void PWSaverView::dropAll() {
    drop(base_);
    drop(incoming_);
    drop(pending_);
    dropText(caption_.text);
    caption_ = {};
    dropText(note_);
    noteAlpha_ = 0;
    lastDelivered_.reset();
    if (glReady_) renderer_->finish();
    graveyard_.clear();
}
