// The window host drives the view the way a screen-saver host does: it makes
// the view with the window's GLX context, starts its animation, and calls
// animateOneFrame once per interval (1/120 s, 1/30 s in the preview) on the
// main thread, draining the main-thread queue before each frame so that the
// loader's slides arrive between frames.
//
// Pacing. The view sets a swap interval of 1, so where the GLX swap control
// works the buffer swap waits for the display's refresh. The host also keeps
// its own deadline, one interval after the previous one, and sleeps until it
// in ppoll: with vsync the deadline has passed by the time the swap returns
// and nothing is slept; without swap control (or a server whose swaps never
// wait, as Xvfb's) the sleep alone paces the frames. A late frame moves the
// deadline on rather than running a burst of catch-up frames.
//
// Signals. SIGTERM and SIGINT only write one byte to a pipe (the self-pipe
// trick); the loop polls that pipe beside the X connection, so the stop runs
// on the main thread like every other call into the view: stopAnimation
// stops the loader, the host waits a little for the loader's thread to end
// (its files are written atomically, so a cut cannot leave half a file
// behind), and the program exits 0 well within a second.

#include "PWHost.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "PWClock.h"
#include "PWDefaultsFile.h"
#include "PWDemoSite.h"
#include "PWLoader.h"
#include "PWLog.h"
#include "PWMainQueue.h"
#include "PWModule.h"
#include "PWOptions.h"
#include "PWRunDefaults.h"
#include "PWSaverView.h"
#include "PWX11Window.h"

namespace {

// How long the stop waits for the loader's thread; the rest of the second
// is for taking down the view, the window and the demo site.
constexpr double kLoaderEndSeconds = 0.6;

int g_signalPipe[2] = {-1, -1};

void onSignal(int) {
    int saved = errno;
    char byte = 1;
    if (write(g_signalPipe[1], &byte, 1) < 0) {}  // a full pipe already says stop
    errno = saved;
}

bool catchSignals() {
    if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);  // a peer that hangs up is an error value, not a death
    return true;
}

int failure(const std::string &line) {
    fprintf(stderr, "perlwing-photos: %s\n", line.c_str());
    return 1;
}

// The window the options and XScreenSaver ask for. false with the reason.
bool placementFor(const PWOptions &options, PWWindowPlacement *placement, std::string *error) {
    using P = PWOptions::Placement;
    using K = PWWindowPlacement::Kind;
    placement->title = PWModule::kName;
    const char *given = getenv("XSCREENSAVER_WINDOW");
    if (options.placement == P::kWindowID) {
        placement->kind = K::kWindowID;
        placement->windowID = options.windowID;
    } else if (given && *given) {
        // XScreenSaver names the window its hacks draw in this way.
        char *end = nullptr;
        errno = 0;
        unsigned long id = strtoul(given, &end, 0);
        if (errno || *end || id == 0) {
            *error = std::string("XSCREENSAVER_WINDOW is not a window id: ") + given;
            return false;
        }
        placement->kind = K::kWindowID;
        placement->windowID = id;
    } else if (options.placement == P::kRoot) {
        placement->kind = K::kRoot;
    } else if (options.placement == P::kFullscreen) {
        placement->kind = K::kFullscreen;
    }
    return true;
}

// Waits for X events or a signal until the clock reaches deadline; true when
// a signal asks to stop.
bool waitUntil(double deadline, int xfd) {
    double left = deadline - clock_s();
    if (left < 0) left = 0;
    timespec timeout{time_t(left), long((left - double(time_t(left))) * 1e9)};
    pollfd fds[2] = {{g_signalPipe[0], POLLIN, 0}, {xfd, POLLIN, 0}};
    if (ppoll(fds, 2, &timeout, nullptr) <= 0) return false;
    return fds[0].revents != 0;
}

}  // namespace

int PWRunHost(const PWOptions &options) {
    if (!catchSignals()) return failure("cannot make the signal pipe");

    std::unique_ptr<PWDemoSite> site;
    PWLoaderEnvironment loaderEnvironment;
    if (options.demo) {
        std::string error;
        site = PWDemoSite::start(PWDemoSite::demoFolder(), {}, &error);
        if (!site) return failure(error);
        loaderEnvironment.cacheDir = PWDemoSite::cacheFolder();
    }

    PWWindowPlacement placement;
    std::string error;
    if (!placementFor(options, &placement, &error)) return failure(error);
    std::unique_ptr<PWX11Window> window = PWX11Window::open(placement, &error);
    if (!window) return failure(error);

    auto defaults = PWRunDefaults::forRun(std::make_shared<PWDefaultsFile>(PWModule::kDomain), options,
                                          site ? site->feedURL() : "");
    auto queue = std::make_shared<PWMainQueue>();
    // The loaders the view makes; the host waits for the last one's thread
    // at the stop.
    std::weak_ptr<PWLoader> lastLoader;
    PWViewEnvironment environment;
    environment.gl = window->sharedContext();
    environment.defaults = defaults;
    environment.makeSource = [&](const std::string &feedURL, int width, int height, int maxTexture) {
        // Like the feed, the cache's limit is read at every start.
        loaderEnvironment.cacheLimitMB = defaults->integerForKey(kPWCacheLimitKey);
        auto loader = std::make_shared<PWLoader>(feedURL, width, height, maxTexture, queue,
                                                 loaderEnvironment);
        lastLoader = loader;
        return std::shared_ptr<PWSlideSource>(loader);
    };
    auto view = std::make_unique<PWSaverView>(float(window->width()), float(window->height()),
                                              options.preview, environment);
    if (options.debug)
        PWLog("Perlwing Photos: %dx%d, frames every %.1f ms, swap control %s", window->width(),
              window->height(), view->animationTimeInterval() * 1000, window->swapControlName());

    view->startAnimation();
    if (!view->isGLReady()) {
        // The view has said why in its one log line: the renderer has no
        // rectangle textures. Nothing could ever be shown.
        view.reset();
        environment = {};
        return 1;
    }

    const double interval = view->animationTimeInterval();
    double next = clock_s();
    bool stopping = false;
    while (!stopping) {
        if (clock_s() >= next) {
            queue->drain();
            view->animateOneFrame();
            next += interval;
            if (next < clock_s()) next = clock_s();
        }
        PWX11Window::Events events = window->handleEvents();
        if (events.resized) view->setFrameSize(float(window->width()), float(window->height()));
        if (events.exposed) view->drawRect(0, 0, float(window->width()), float(window->height()));
        stopping = events.closed || waitUntil(next, window->connectionFd());
    }

    view->stopAnimation();
    bool ended = true;
    if (auto loader = lastLoader.lock()) ended = loader->waitUntilEnded(kLoaderEndSeconds);
    view.reset();
    environment = {};  // its context must go before the window's display
    queue.reset();
    window.reset();
    if (!ended) {
        // The loader's thread is inside a fetch that does not end soon; its
        // files are written atomically, so ending the process cannot leave
        // half of one. Exit without running destructors under its feet.
        fflush(nullptr);
        _exit(0);
    }
    site.reset();
    return 0;
}
