/*
 * Carries one run of the saver from its settings to its end. Starting fixes the feed and the
 * loader environment, which each view's source factory then uses whenever the view asks for a
 * loader. Views are paired with their latest loader through a shared weak pointer, so that
 * stopping a view and waiting for its loader can happen at different times.
 */
#include "PWShowRun.h"

#include <algorithm>

#include "PWClock.h"
#include "PWDefaultsFile.h"
#include "PWModule.h"
#include "PWOptions.h"
#include "PWSaverView.h"
#include "PWSettings.h"

namespace {

// How long the end waits for a loader's thread; the rest of the second is
// for taking down the views, the windows and the demo site.
constexpr double kLoaderEndSeconds = 0.6;

}  // namespace

std::unique_ptr<PWShowRun> PWShowRun::start(const PWOptions &options, std::string *error) {
    std::unique_ptr<PWShowRun> run(new PWShowRun);
    auto stored = std::make_shared<PWDefaultsFile>(PWModule::kDomain);
    if (options.demo) {
        run->site_ = PWDemoSite::start(PWDemoSite::demoFolder(), {}, error);
        if (!run->site_) return nullptr;
        run->loaderEnvironment_ = PWDemoSite::loaderEnvironment();
    } else {
        // A cache of the old layout is the stored feed's, never --feed's.
        run->loaderEnvironment_.storedFeed = PWFeedURL(*stored);
    }
    // Comes after the site has started, because its feed URL must be known to be laid over the
    // settings.
    run->defaults_ =
        PWRunDefaults::forRun(stored, options, run->site_ ? run->site_->feedURL() : "");
    run->preview_ = options.preview;
    return run;
}

PWShowRun::~PWShowRun() = default;

std::unique_ptr<PWSaverView> PWShowRun::makeView(std::shared_ptr<PWGLContext> gl, int width,
                                                 int height) {
    PWViewEnvironment environment;
    environment.gl = std::move(gl);
    return makeView(std::move(environment), width, height);
}

std::unique_ptr<PWSaverView> PWShowRun::makeView(std::shared_ptr<PWPixelSurface> surface, int width,
                                                 int height) {
    PWViewEnvironment environment;
    environment.surface = std::move(surface);
    return makeView(std::move(environment), width, height);
}

std::unique_ptr<PWSaverView> PWShowRun::makeView(PWViewEnvironment environment, int width,
                                                 int height) {
    // The factory and loaders_ share this cell, so a loader made after this method returns is
    // still found. Another start overwrites it, and being weak it keeps no loader alive.
    auto last = std::make_shared<std::weak_ptr<PWLoader>>();
    environment.defaults = defaults_;
    // Captures this, so the run must outlive any use of the factory by the view.
    environment.makeSource = [this, last](const std::string &feedURL, int w, int h,
                                          int maxTexture) {
        // Like the feed, the cache's limit is read at every start.
        loaderEnvironment_.cacheLimitMB = PWReadInteger(*defaults_, PWSettings::kCacheLimitMB);
        auto loader =
            std::make_shared<PWLoader>(feedURL, w, h, maxTexture, queue_, loaderEnvironment_);
        *last = loader;
        return std::shared_ptr<PWSlideSource>(loader);
    };
    auto view = std::make_unique<PWSaverView>(float(width), float(height), preview_,
                                              std::move(environment));
    loaders_.emplace_back(view.get(), last);
    return view;
}

std::weak_ptr<PWLoader> PWShowRun::forget(const PWSaverView *view) {
    auto it = std::find_if(loaders_.begin(), loaders_.end(),
                           [&](const auto &entry) { return entry.first == view; });
    // A view without an entry gives an empty pointer, which the wait in end skips.
    if (it == loaders_.end()) return {};
    std::weak_ptr<PWLoader> loader = *it->second;
    loaders_.erase(it);
    return loader;
}

void PWShowRun::letGo(std::unique_ptr<PWSaverView> view) {
    // stopAnimation sends stop, which cancels a fetch under way; the thread
    // ends on its own, holding the loader until then.
    view->stopAnimation();
    // Drops loaders already gone, so the list does not grow with each output unplugged.
    std::erase_if(windingDown_, [](const auto &loader) { return loader.expired(); });
    // Must precede the reset, since the entry is looked up by the view's address.
    windingDown_.push_back(forget(view.get()));
    view.reset();
}

bool PWShowRun::end(std::vector<std::unique_ptr<PWSaverView>> views) {
    for (auto &view : views) view->stopAnimation();
    std::vector<std::weak_ptr<PWLoader>> waiting = std::move(windingDown_);
    windingDown_.clear();
    for (auto &view : views) waiting.push_back(forget(view.get()));
    // One deadline for all loaders: if the first takes 0.4 s, the others share the remaining 0.2
    // s.
    const double deadline = clock_s() + kLoaderEndSeconds;
    bool ended = true;
    // The wait stands left of &&, so one loader running late does not keep the next from being
    // asked. Past the deadline the time left is clamped to 0.
    for (auto &weak : waiting)
        if (auto loader = weak.lock())
            ended = loader->waitUntilEnded(std::max(0.0, deadline - clock_s())) && ended;
    views.clear();
    return ended;
}
