#pragma once
// What every window host sets up the same way for one run of the saver: the
// demo site when --demo asks for it, the run's settings (the stored ones with
// the command line's over them), the main-thread queue the loaders post to,
// and a view for each drawable, each with a loader of its own (all loaders
// share the cache folder, as several XScreenSaver windows do). And the end of
// the run: each view stopped, its loader's thread given a little time.
//
// A view let go while the run goes on (its output unplugged) is stopped at
// once and its loader left to wind down by itself: stop cancels the loader's
// fetches and its thread holds the loader until it ends, so nothing waits
// for it on the frame loop, where every other view would stand still
// meanwhile. Only the run's end waits for those loaders, with the rest.
//
// Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "PWDemoSite.h"
#include "PWLoader.h"
#include "PWMainQueue.h"
#include "PWRunDefaults.h"

class PWGLContext;
class PWPixelSurface;
struct PWViewEnvironment;
class PWSaverView;
struct PWOptions;

class PWShowRun {
public:
    // nullptr and *error (one line) when the demo site cannot start.
    static std::unique_ptr<PWShowRun> start(const PWOptions &options, std::string *error);
    ~PWShowRun();
    PWShowRun(const PWShowRun &) = delete;
    PWShowRun &operator=(const PWShowRun &) = delete;

    // A view of width x height pixels drawing with gl (the OpenGL renderer)
    // or into surface (the CPU renderer), not yet started.
    std::unique_ptr<PWSaverView> makeView(std::shared_ptr<PWGLContext> gl, int width, int height);
    std::unique_ptr<PWSaverView> makeView(std::shared_ptr<PWPixelSurface> surface, int width,
                                          int height);

    // Stops the view and destroys it without waiting for its loader's
    // thread, which end waits for later.
    void letGo(std::unique_ptr<PWSaverView> view);

    // Stops the views, waits for their loaders' threads and those of the
    // views let go before (together, a part of the second a signal leaves),
    // and destroys the views. false when a thread is still inside a fetch.
    bool end(std::vector<std::unique_ptr<PWSaverView>> views);

    PWMainQueue &queue() { return *queue_; }

private:
    PWShowRun() = default;

    std::unique_ptr<PWSaverView> makeView(PWViewEnvironment environment, int width, int height);

    // Takes view's entry off loaders_; its last loader, if any.
    std::weak_ptr<PWLoader> forget(const PWSaverView *view);

    std::unique_ptr<PWDemoSite> site_;
    PWLoaderEnvironment loaderEnvironment_;
    std::shared_ptr<PWRunDefaults> defaults_;
    std::shared_ptr<PWMainQueue> queue_ = std::make_shared<PWMainQueue>();
    bool preview_ = false;
    // The last loader each view made, by view, for the wait at its end.
    std::vector<std::pair<const PWSaverView *, std::shared_ptr<std::weak_ptr<PWLoader>>>> loaders_;
    // The loaders of the views let go, still winding down (or gone: expired).
    std::vector<std::weak_ptr<PWLoader>> windingDown_;
};
