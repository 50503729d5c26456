#pragma once
// What every window host sets up the same way for one run of the saver: the
// demo site when --demo asks for it, the run's settings (the stored ones with
// the command line's over them), the main-thread queue the loaders post to,
// and a view for each drawable, each with a loader of its own (all loaders
// share the cache folder, as several XScreenSaver windows do). And the end of
// the run: each view stopped, its loader's thread given a little time.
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

    // Stops the views, waits for their loaders' threads (together, a part
    // of the second a signal leaves), and destroys the views. false when a
    // thread is still inside a fetch.
    bool end(std::vector<std::unique_ptr<PWSaverView>> views);

    PWMainQueue &queue() { return *queue_; }

private:
    PWShowRun() = default;
    std::unique_ptr<PWSaverView> makeView(PWViewEnvironment environment, int width, int height);

    std::unique_ptr<PWDemoSite> site_;
    PWLoaderEnvironment loaderEnvironment_;
    std::shared_ptr<PWRunDefaults> defaults_;
    std::shared_ptr<PWMainQueue> queue_ = std::make_shared<PWMainQueue>();
    bool preview_ = false;
    // The last loader each view made, by view, for the wait at its end.
    std::vector<std::pair<const PWSaverView *, std::shared_ptr<std::weak_ptr<PWLoader>>>> loaders_;
};
