#pragma once
// PWSaverView: the screen saver's view, the one object a host talks to.
//
// A host (the X11 window, the offscreen snapshot, a test) makes the view with
// its frame size, the preview flag and an environment: the GL context or the
// pixel surface to draw into, the settings store, how to make a slide source
// (the photo loader) and the clock. It then calls startAnimation, animateOneFrame at
// animationTimeInterval() and stopAnimation, all on its main thread, and
// drains the main-thread queue between frames: that is where the source's
// deliveries (loaderDidLoad) and waiting notes (loaderIsWaiting) arrive.
//
// Each frame starts with the renderer (PWRenderer.h: OpenGL into the context,
// or the CPU renderer into the pixel surface; a frame it cannot begin is
// skipped whole), moves the sequencing on by one step (advance), then draws
// the base slide, the incoming slide at its fade level, the invisible warm-up
// of the pending slide, the caption band and caption, and the waiting note,
// then presents the frame. Objects dropped during the frame are released only
// after the present (the graveyard), because the renderer may still read
// their pixels until then.
//
// The view is not thread-safe and takes no locks; the source's thread never
// touches it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PWSlideSource.h"

class PWDefaults;
class PWGLContext;
class PWPixelSurface;
class PWRenderer;
class PWSlide;
class PWText;

// What the view draws with and talks to. Every member may be left empty:
// with neither a context nor a pixel surface nothing is ever drawn; the other
// members fall back to the real ones where there is one.
struct PWViewEnvironment {
    // The OpenGL drawing surface (the GL renderer); nullptr = none.
    std::shared_ptr<PWGLContext> gl;
    // The memory drawing surface (the CPU renderer), used when gl is nullptr;
    // nullptr = none.
    std::shared_ptr<PWPixelSurface> surface;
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
    // (kPWPreviewFramesPerSecond instead of kPWFramesPerSecond,
    // PWShowTimings.h). Registers the settings' defaults
    // (PWRegisterDefaults, PWSettings.h) and reads them.
    PWSaverView(float width, float height, bool preview, PWViewEnvironment environment);
    ~PWSaverView();
    PWSaverView(const PWSaverView &) = delete;
    PWSaverView &operator=(const PWSaverView &) = delete;

    // ---- Called by the host, on its main thread.

    // Sets up the renderer (once it succeeds, never again) and, when it can
    // draw and no source runs yet, makes the source with the
    // "FeedURL" setting (read at every start), starts it and wants one slide.
    void startAnimation();
    // Stops and lets go of the source; drops every slide, caption and note.
    void stopAnimation();
    // One frame: sequencing step, drawing, present, graveyard emptied.
    void animateOneFrame();
    // The host's expose of the rectangle (pixels, origin at the bottom
    // left): black where nothing has been shown yet (the CPU renderer, whose
    // surface keeps no earlier frame, paints the whole frame black before its
    // first frame). A picture already shown is left to the next frame, which
    // draws the whole view. Nothing without a drawing surface.
    void drawRect(float x, float y, float width, float height);
    bool isOpaque() const { return true; }
    // Seconds between two calls of animateOneFrame.
    double animationTimeInterval() const { return interval_; }
    // The view's frame changed; the next start hands the new size to the
    // source. Frames follow the drawing surface's size on their own.
    void setFrameSize(float width, float height);

    // ---- Settings.

    // Reads "Seconds" (within its range in PWSettings.h, less
    // kPWFadeOverBaseSeconds) into hold, "ShowTitles" and "Debug". Called at
    // creation and by the configuration sheet's OK.
    void readDefaults();
    // The settings store the view reads (never nullptr).
    PWDefaults &defaults() const { return *env_.defaults; }

    // ---- The source's calls, posted to the main thread.

    void loaderDidLoad(PWSlideSource *loader, std::shared_ptr<PWSlide> slide) override;
    void loaderIsWaiting(PWSlideSource *loader, const std::string &why) override;

    // ---- Read-only state, for hosts and tests.

    // The renderer (whichever it is) is set up and draws.
    bool isGLReady() const { return glReady_; }
    int maxTextureSize() const { return maxTexture_; }
    double holdSeconds() const { return hold_; }
    bool showsTitles() const { return showTitles_; }
    bool isDebug() const { return debug_; }
    PWSlideSource *currentLoader() const { return loader_.get(); }
    const std::shared_ptr<PWSlide> &baseSlide() const { return base_; }
    const std::shared_ptr<PWSlide> &incomingSlide() const { return incoming_; }
    const std::shared_ptr<PWSlide> &pendingSlide() const { return pending_; }
    const std::shared_ptr<PWText> &captionText() const { return caption_.text; }
    const std::shared_ptr<PWText> &noteText() const { return note_; }
    float captionLevel() const { return caption_.level; }
    float noteLevel() const { return noteAlpha_; }
    double captionStart() const { return caption_.from; }
    bool captionLeaving() const { return caption_.phase == CaptionPhase::kLeaving; }
    const std::optional<std::string> &lastDeliveredArticle() const { return lastDelivered_; }

private:
    // Where the caption is in its life: which way advance moves its level.
    enum class CaptionPhase {
        kWaiting,  // its slide is fading in: the level stays 0 until `from`
        kShowing,  // the level rises to 1 (and falls while titles are off)
        kLeaving,  // an article change is due: the level falls to 0 and stays
    };
    // The caption on screen. A promotion with an article change replaces it
    // whole, a stop clears it.
    struct Caption {
        std::shared_ptr<PWText> text;  // nullptr = none: nothing below applies
        CaptionPhase phase = CaptionPhase::kWaiting;
        float level = 0;  // 0..1, before easing
        double from = 0;  // clock seconds: the end of kWaiting
    };

    // ---- Private: sequencing (PWSaverViewSequencing.cpp).
    void advance(double now, double dt);
    void drop(std::shared_ptr<PWSlide> &slide);
    void dropText(std::shared_ptr<PWText> &text);
    void dropAll();

    // ---- Private: motion (PWSaverView.cpp, with PWMotion.h).
    void plan(PWSlide &slide, double now);

    // ---- Private: renderer (PWSaverView.cpp, with PWRenderer.h).
    static std::unique_ptr<PWRenderer> makeRenderer(const PWViewEnvironment &env);
    void setUpGL();
    void drawFrame(double now, float width, float height);

    // ---- Private: frame loop (PWSaverView.cpp).
    void frameStatistics(double now, double dt);
    void logFrameTimes();
    double now() const { return env_.clock(); }
    float boundsWidth() const;
    float boundsHeight() const;

    PWViewEnvironment env_;
    std::unique_ptr<PWRenderer> renderer_;  // for env_.gl or env_.surface; nullptr = neither
    float frameWidth_, frameHeight_;        // the view's frame in pixels
    double interval_;                       // seconds between frames (PWShowTimings.h)

    std::shared_ptr<PWSlideSource> loader_;  // only while animating
    std::shared_ptr<PWSlide> base_;          // fully on screen
    std::shared_ptr<PWSlide> incoming_;      // fading in over base
    std::shared_ptr<PWSlide> pending_;       // delivered, waiting for its turn
    // Dropped slides and texts, kept alive until the current frame is presented.
    std::vector<std::shared_ptr<void>> graveyard_;
    // articleID of the newest delivery; nullopt = none since the last start.
    std::optional<std::string> lastDelivered_;
    bool glReady_ = false;  // renderer set up; nothing loads or draws while false
    int maxTexture_ = 0;    // largest texture side in pixels
    double hold_ = 0;       // seconds a slide stays alone after its fade-in
    bool showTitles_ = false;
    bool debug_ = false;               // frame statistics and per-slide log lines
    Caption caption_;                  // the caption on screen
    std::shared_ptr<PWText> note_;     // the waiting note
    float noteAlpha_ = 0;              // 0..1, before easing
    double began_ = 0;                 // clock seconds of the last start
    double lastFrame_ = 0;             // clock seconds of the last frame; 0 = none since start
    int frames_ = 0;                   // frames counted since framesSince_ (debug)
    double framesSince_ = 0;           // clock seconds; 0 = counting not started
    double worstGap_ = 0;              // seconds, longest gap in the period
    std::vector<double> frameTimes_;   // seconds between the period's frames (debug)
    const char *lastEvent_ = nullptr;  // not owned: what may have made a frame late
};
