#pragma once
// PWSaverView: the screen saver's view, the one object a host talks to.
//
// A host (the X11 window, the offscreen snapshot, a test) makes the view with
// its frame size, the preview flag and an environment: the GL context to draw
// with, the settings store, how to make a slide source (the photo loader) and
// the clock. It then calls startAnimation, animateOneFrame at
// animationTimeInterval() and stopAnimation, all on its main thread, and
// drains the main-thread queue between frames: that is where the source's
// deliveries (loaderDidLoad) and waiting notes (loaderIsWaiting) arrive.
//
// Each frame moves the sequencing on by one step (advance), then draws the
// base slide, the incoming slide at its fade level, the invisible warm-up of
// the pending slide, the caption band and caption, and the waiting note, then
// presents the frame. Objects dropped during the frame are released only
// after the present (the graveyard), because the renderer may still read
// their pixels until then.
//
// The view is not thread-safe and takes no locks; the source's thread never
// touches it.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PWSlideSource.h"

class PWDefaults;
class PWGLContext;
class PWSlide;
class PWText;

// What the view draws with and talks to. Every member may be left empty:
// no context means nothing is ever drawn (only drawRect's black); the other
// members fall back to the real ones where there is one.
struct PWViewEnvironment {
    // The drawing surface; nullptr = none could be made.
    std::shared_ptr<PWGLContext> gl;
    // The module's settings domain; nullptr = an empty store in memory.
    std::shared_ptr<PWDefaults> defaults;
    // Makes the photo loader at each start; empty = no source (nothing loads).
    PWSlideSourceFactory makeSource;
    // The view's clock in seconds (monotonic, origin above 0); empty = clock_s.
    std::function<double()> clock;
    // Caption and note images (PWCaption.h); empty = make_caption, make_note.
    std::function<std::shared_ptr<PWText>(const std::string &title, const std::string &subtitle,
                                           float width, float height)>
        makeCaption;
    std::function<std::shared_ptr<PWText>(const std::string &why, float height)> makeNote;
};

// The built-in feed, used when the "FeedURL" setting is missing or empty.
extern const char *const kPWDefaultFeedURL;

// The feed the saver shows: the "FeedURL" setting, or the built-in feed.
std::string PWFeedURL(PWDefaults &defaults);

class PWSaverView final : public PWLoaderDelegate {
public:
    // width x height: the view's frame in pixels. preview: the small view
    // (an interval of 1/30 s instead of 1/120 s). Registers the settings'
    // defaults ("Seconds" 12, "ShowTitles" YES) and reads them.
    PWSaverView(float width, float height, bool preview, PWViewEnvironment environment);
    ~PWSaverView();
    PWSaverView(const PWSaverView &) = delete;
    PWSaverView &operator=(const PWSaverView &) = delete;

    // ---- Called by the host, on its main thread.

    // Probes the renderer (once it succeeds, never again) and, when it has
    // rectangle textures and no source runs yet, makes the source with the
    // "FeedURL" setting (read at every start), starts it and wants one slide.
    void startAnimation();
    // Stops and lets go of the source; drops every slide, caption and note.
    void stopAnimation();
    // One frame: sequencing step, drawing, present, graveyard emptied.
    void animateOneFrame();
    // Paints the rectangle (pixels, origin at the bottom left) black.
    void drawRect(float x, float y, float width, float height);
    bool isOpaque() const { return true; }
    // Seconds between two calls of animateOneFrame.
    double animationTimeInterval() const { return interval; }
    // The view's frame changed; the next start hands the new size to the
    // source. Frames follow the context's drawable size on their own.
    void setFrameSize(float width, float height);

    // ---- Settings.

    // Reads "Seconds" (clamped to 5..30, less kPWFadeOverBaseSeconds) into
    // hold, "ShowTitles" and "Debug". Called at creation and by the configuration sheet's OK.
    void readDefaults();
    // The settings store the view reads (never nullptr).
    PWDefaults &defaults() const { return *env.defaults; }

    // ---- The source's calls, posted to the main thread.

    void loaderDidLoad(PWSlideSource *loader, std::shared_ptr<PWSlide> slide) override;
    void loaderIsWaiting(PWSlideSource *loader, const std::string &why) override;

    // ---- Read-only state, for hosts and tests.

    bool isGLReady() const { return glReady; }
    bool hasClientStorage() const { return clientStorage; }
    int maxTextureSize() const { return maxTexture; }
    double holdSeconds() const { return hold; }
    bool showsTitles() const { return showTitles; }
    bool isDebug() const { return debug; }
    PWSlideSource *currentLoader() const { return loader.get(); }
    const std::shared_ptr<PWSlide> &baseSlide() const { return base; }
    const std::shared_ptr<PWSlide> &incomingSlide() const { return incoming; }
    const std::shared_ptr<PWSlide> &pendingSlide() const { return pending; }
    const std::shared_ptr<PWText> &captionText() const { return caption; }
    const std::shared_ptr<PWText> &noteText() const { return note; }
    float captionLevel() const { return captionAlpha; }
    float noteLevel() const { return noteAlpha; }
    double captionStart() const { return captionFrom; }
    bool captionLeaving() const { return captionOut; }
    const std::string *lastDeliveredArticle() const { return hasLastDelivered ? &lastDelivered : nullptr; }

private:
    // ---- Private: sequencing (PWSaverViewSequencing.cpp).
    void advance(double now, double dt);
    void drop(std::shared_ptr<PWSlide> &slide);
    void dropText(std::shared_ptr<PWText> &text);
    void dropAll();

    // ---- Private: motion (PWSaverView.cpp, with PWMotion.h).
    void plan(PWSlide &slide, double now);

    // ---- Private: renderer (PWSaverViewRender.cpp, with PWRenderer.h).
    void setUpGL();
    void drawSlide(const PWSlide &slide, float alpha, double now, float width, float height);
    void drawText(const PWText &text, float x, float y, float alpha);

    // ---- Private: frame loop.
    void frameStatistics(double now, double dt);
    double now() const { return env.clock(); }
    float boundsWidth() const;
    float boundsHeight() const;

    PWViewEnvironment env;
    float frameWidth, frameHeight;  // the view's frame in pixels
    double interval;                // seconds between frames: 1/30 preview, 1/120 else

    std::shared_ptr<PWSlideSource> loader;  // only while animating
    std::shared_ptr<PWSlide> base;          // fully on screen
    std::shared_ptr<PWSlide> incoming;      // fading in over base
    std::shared_ptr<PWSlide> pending;       // delivered, waiting for its turn
    // Dropped slides and texts, kept alive until the current frame is presented.
    std::vector<std::shared_ptr<void>> graveyard;
    std::string lastDelivered;      // articleID of the newest delivery
    bool hasLastDelivered = false;  // false = none since the last start
    bool glReady = false;           // renderer set up; nothing loads or draws while false
    bool clientStorage = false;     // textures may read straight from slide memory
    int maxTexture = 0;             // largest texture side in pixels
    double hold = 0;                // seconds a slide stays alone after its fade-in
    bool showTitles = false;
    bool debug = false;             // frame statistics and per-slide log lines
    std::shared_ptr<PWText> caption;  // the caption on screen
    float captionAlpha = 0;           // 0..1, before easing
    double captionFrom = 0;           // clock seconds: earliest caption fade-in
    bool captionOut = false;          // the caption is fading out
    std::shared_ptr<PWText> note;     // the waiting note
    float noteAlpha = 0;              // 0..1, before easing
    double began = 0;                 // clock seconds of the last start
    double lastFrame = 0;             // clock seconds of the last frame; 0 = none since start
    int frames = 0;                   // frames counted since framesSince (debug)
    double framesSince = 0;           // clock seconds; 0 = counting not started
    double worstGap = 0;              // seconds, longest gap in the period
    const char *lastEvent = nullptr;  // not owned: what may have made a frame late
};
