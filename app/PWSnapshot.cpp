#include "PWSnapshot.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "PWAtomicFile.h"
#include "PWDefaultsFile.h"
#include "PWDemoSite.h"
#include "PWEGLContext.h"
#include "PWHostSupport.h"
#include "PWImageWriter.h"
#include "PWLoader.h"
#include "PWMainQueue.h"
#include "PWMemorySurface.h"
#include "PWModule.h"
#include "PWRendererChoice.h"
#include "PWRunDefaults.h"
#include "PWSaverView.h"
#include "PWSettings.h"
#include "PWShowTimings.h"

namespace {

// Stands between the view and the loader to know when the loader still owes
// an answer: each want is owed until a slide comes, and a waiting note
// settles them all (the loader has nothing to give for now). Main thread.
class CountingSource : public PWSlideSource, public PWLoaderDelegate {
public:
    explicit CountingSource(std::shared_ptr<PWSlideSource> loader) : loader(std::move(loader)) {}
    void setDelegate(PWLoaderDelegate *d) override {
        delegate = d;
        loader->setDelegate(d ? this : nullptr);
    }
    void start() override { loader->start(); }
    void want() override {
        owed++;
        loader->want();
    }
    void stop() override {
        delegate = nullptr;
        owed = 0;
        loader->stop();
    }
    void loaderDidLoad(PWSlideSource *, std::shared_ptr<PWSlide> slide) override {
        if (owed > 0) owed--;
        if (delegate) delegate->loaderDidLoad(this, std::move(slide));
    }
    void loaderIsWaiting(PWSlideSource *, const std::string &why) override {
        owed = 0;
        if (delegate) delegate->loaderIsWaiting(this, why);
    }

    int owed = 0;  // wants not yet answered by a delivery or a note run so far

private:
    std::shared_ptr<PWSlideSource> loader;
    PWLoaderDelegate *delegate = nullptr;  // not owned: the view
};

std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int PWSnapshot(const PWOptions &options) {
    if (options.badSize || options.width < 1 || options.height < 1)
        return PWFailure("--size needs WIDTHxHEIGHT in pixels, for example 1920x1200");
    const std::string &out = options.snapshot;
    // Refused before the run, so a long run does not end in nothing.
    if (access(folderOf(out).c_str(), W_OK) != 0 ||
        (access(out.c_str(), F_OK) == 0 && access(out.c_str(), W_OK) != 0))
        return PWFailure("cannot write " + out);

    std::string error;
    // The GL renderer draws into an offscreen EGL context; the CPU renderer
    // into memory, with no EGL at all.
    std::string why;
    PWOptions::Renderer renderer = PWChooseRenderer(options.renderer, &why);
    std::shared_ptr<PWEGLContext> gl;
    std::shared_ptr<PWMemorySurface> surface;
    if (renderer == PWOptions::Renderer::kGL) {
        gl = PWEGLContext::create(options.width, options.height, &error);
        if (!gl) return PWFailure("no offscreen OpenGL context: " + error);
    } else {
        surface = std::make_shared<PWMemorySurface>(options.width, options.height);
        if (!surface->ok()) return PWFailure("no memory for a frame of that size");
    }

    // --demo: the site inside the program, and the demo's own cache.
    std::unique_ptr<PWDemoSite> site;
    auto stored = std::make_shared<PWDefaultsFile>(PWModule::kDomain);
    PWLoaderEnvironment cacheEnv;
    if (options.demo) {
        site = PWDemoSite::start(PWDemoSite::demoFolder(), {}, &error);
        if (!site) return PWFailure(error);
        cacheEnv = PWDemoSite::loaderEnvironment();
    } else {
        // A cache of the old layout is the stored feed's, never --feed's.
        cacheEnv.storedFeed = PWFeedURL(*stored);
    }

    auto queue = std::make_shared<PWMainQueue>();
    auto defaults = PWRunDefaults::forRun(stored, options, site ? site->feedURL() : "");

    const double interval = 1 / (options.preview ? kPWPreviewFramesPerSecond : kPWFramesPerSecond);
    const double origin = 1;  // the clock at simulated time 0: above 0, so 0 can mean none
    double simulated = 0;
    std::shared_ptr<CountingSource> source;
    std::shared_ptr<PWLoader> loader;

    PWLogRendererChoice(renderer, why);

    PWViewEnvironment env;
    env.gl = gl;
    env.surface = surface;
    env.defaults = defaults;
    env.clock = [&] { return origin + simulated; };
    env.makeSource = [&](const std::string &feed, int w, int h, int maxTexture) {
        PWLoaderEnvironment loaderEnv = cacheEnv;
        loaderEnv.seed = options.seed;
        loaderEnv.cacheLimitMB = PWReadInteger(*defaults, PWSettings::kCacheLimitMB);
        loader = std::make_shared<PWLoader>(feed, w, h, maxTexture, queue, loaderEnv);
        source = std::make_shared<CountingSource>(loader);
        return source;
    };
    PWSaverView view(float(options.width), float(options.height), options.preview, env);
    view.startAnimation();
    if (!view.isGLReady()) return 1;  // the view has said why in the log

    std::vector<uint8_t> frame;
    for (long k = 0;; k++) {
        simulated = double(k) * interval;
        // Wait while the loader still owes a slide or a note.
        auto waitStart = std::chrono::steady_clock::now();
        while (source && size_t(source->owed) > queue->size()) {
            if (queue->size() == 0)
                queue->waitForTask(0.5);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (std::chrono::steady_clock::now() - waitStart > std::chrono::minutes(10)) {
                view.stopAnimation();
                if (loader) loader->waitUntilEnded(30);
                return PWFailure("the loader gave no slide for 10 minutes");
            }
        }
        queue->drain();
        view.animateOneFrame();
        if (simulated >= options.at) {
            if (gl) {
                gl->makeCurrent();
                frame = gl->readPixels();
            } else {
                frame = surface->readPixels();
            }
            break;
        }
    }
    view.stopAnimation();
    // Let the loader's thread finish what it is doing before the program ends.
    if (loader) loader->waitUntilEnded(30);

    // Written beside the file and renamed over it, so no half file is left;
    // a PNG whatever the file is called.
    bool imageFailed = false;  // the image writer's failure, whose text is worth showing
    auto writePNG = [&](const std::string &temporary, std::string *why) {
        imageFailed = !PWWriteImage(temporary, frame.data(), options.width, options.height,
                                    options.width * 4, PWImageWriteOptions(), why);
        return !imageFailed;
    };
    if (!PWAtomicFile::writeWith(out, ".png", writePNG, &error))
        return PWFailure(imageFailed ? "cannot write " + out + ": " + error
                                     : "cannot write " + out);
    return 0;
}
