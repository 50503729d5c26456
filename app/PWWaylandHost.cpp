// The Wayland host drives one view per output the way the X host drives its
// one: the views are made as the compositor sizes their surfaces, each
// draws with its surface's own context (or, with the CPU renderer, into its
// surface's own wl_shm buffers), and animateOneFrame runs on the main thread
// with the main-thread queue drained after the frames due, so the loaders'
// slides arrive between frames and a delivery's work does not delay a frame.
//
// The renderer is chosen once, before the connection is made, as for the
// snapshot (PWRendererChoice.h): --renderer gl or cpu as asked; auto takes
// the CPU renderer where EGL's driver is a software rasteriser or there is
// no EGL, since llvmpipe costs far more CPU a frame than the CPU renderer.
// With the CPU renderer no EGL display is opened at all.
//
// Pacing. A surface draws its next frame when two things hold: the
// compositor has shown its last one (the frame callback came), and the
// view's interval has passed since the last. A hidden surface gets no
// callbacks and is not drawn. The loop sleeps in ppoll on the compositor's
// connection and the signal pipe until the next surface is due, or for good
// while none is waiting only for time.
//
// Outputs come and go: a new one gets a view once its surface is sized; a
// view whose output leaves, or whose surface the compositor closes, is
// stopped and destroyed, and the others go on. Its loader winds down on its
// own thread: waiting for it here would hold every other output's frames
// (only the run's end waits for the loaders). An output that cannot be
// drawn on (no EGL window, or no pixels for wl_shm buffers) gets one line
// with the reason and no view.
//
// The run ends with status 0 on SIGTERM or SIGINT, when the compositor goes
// away, or when every surface it had is closed; with status 1 when an output
// could not be drawn on and none is left that can, nor any on its way (as
// the X host does when its window cannot be drawn in).

#include "PWWaylandHost.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "PWClock.h"
#include "PWHostSupport.h"
#include "PWLog.h"
#include "PWOptions.h"
#include "PWRendererChoice.h"
#include "PWSaverView.h"
#include "PWShowRun.h"
#include "PWStopSignals.h"
#include "PWWaylandScreen.h"
#include "PWWaylandSurface.h"

namespace {

// One output's surface and the view that draws on it.
struct Shown {
    std::shared_ptr<PWWaylandSurface> surface;
    std::unique_ptr<PWSaverView> view;
    double next = 0;  // clock seconds: the earliest time of its next frame
};

// "HEADLESS-1: 2560x1440 pixels, 1280x720 at scale 2.00": a surface's size
// for the debug log.
std::string sizeLine(const PWWaylandSurface &surface) {
    char line[160];
    snprintf(line, sizeof line, "%s: %dx%d pixels, %dx%d at scale %.2f",
             surface.outputName().c_str(), surface.pixelWidth(), surface.pixelHeight(),
             surface.logicalWidth(), surface.logicalHeight(), surface.scale120() / 120.0);
    return line;
}

}  // namespace

int PWRunWaylandHost(const PWOptions &options) {
    if (!PWCatchStopSignals()) return PWFailure("cannot make the signal pipe");
    std::string error;
    std::unique_ptr<PWShowRun> run = PWShowRun::start(options, &error);
    if (!run) return PWFailure(error);
    std::string why;
    const PWOptions::Renderer renderer = PWChooseRenderer(options.renderer, &why);
    PWLogRendererChoice(renderer, why);
    const bool cpu = renderer == PWOptions::Renderer::kCPU;
    std::unique_ptr<PWWaylandScreen> screen = PWWaylandScreen::open(
        options.background ? PWWaylandScreen::Layer::kBackground : PWWaylandScreen::Layer::kOverlay,
        cpu ? PWWaylandScreen::Drawing::kPixels : PWWaylandScreen::Drawing::kGL, &error);
    if (!screen) return PWFailure(error);

    std::vector<Shown> shown;
    std::vector<std::unique_ptr<PWSaverView>> leaving;  // views whose surfaces went
    bool noGL = false;
    bool hadSurfaces = false;
    int failedOutputs = 0;  // outputs that could not be drawn on
    screen->onSurfaceReady = [&](const std::shared_ptr<PWWaylandSurface> &surface) {
        if (noGL) return;  // the run is ending; one line has said why
        const int width = surface->pixelWidth(), height = surface->pixelHeight();
        Shown s{surface,
                cpu ? run->makeView(std::shared_ptr<PWPixelSurface>(surface), width, height)
                    : run->makeView(std::shared_ptr<PWGLContext>(surface), width, height),
                clock_s()};
        PWLog(PWLogLevel::kDebug, "%s with the %s, frames every %.1f ms",
              sizeLine(*surface).c_str(), screen->shellName(),
              s.view->animationTimeInterval() * 1000);
        surface->takeResized();
        s.view->startAnimation();
        // The view has said why in its one log line: no rectangle textures.
        if (!s.view->isGLReady()) noGL = true;
        shown.push_back(std::move(s));
        hadSurfaces = true;
    };
    screen->onSurfaceGone = [&](const std::shared_ptr<PWWaylandSurface> &surface) {
        auto it = std::find_if(shown.begin(), shown.end(),
                               [&](const Shown &s) { return s.surface == surface; });
        if (it == shown.end()) return;
        PWLog(PWLogLevel::kDebug, "%s is gone", surface->outputName().c_str());
        leaving.push_back(std::move(it->view));
        shown.erase(it);
    };
    screen->onOutputFailed = [&](const std::string &output, const std::string &why) {
        PWLog(PWLogLevel::kWarning, "%s cannot be drawn on (%s)",
              output.empty() ? "an output" : output.c_str(), why.c_str());
        failedOutputs++;
    };

    int status = 0;
    for (;;) {
        if (!screen->handleEvents()) {
            PWLog(PWLogLevel::kError, "the Wayland compositor went away");
            break;
        }
        for (auto &view : leaving) run->letGo(std::move(view));
        leaving.clear();
        if (noGL) {
            status = 1;
            break;
        }
        if (shown.empty() && !screen->anyWaiting()) {
            if (failedOutputs > 0) {
                PWLog(PWLogLevel::kError, "no output is left that can be drawn on");
                status = 1;
                break;
            }
            if (hadSurfaces) {
                PWLog(PWLogLevel::kInfo, "the compositor closed the saver's surfaces");
                break;
            }
        }

        const double now = clock_s();
        double wake = -1;  // none due at a time: wait for the compositor
        bool drew = false;
        for (Shown &s : shown) {
            if (!s.surface->wantsFrame()) continue;
            if (now < s.next) {
                wake = wake < 0 ? s.next : std::min(wake, s.next);
                continue;
            }
            drew = true;
            if (s.surface->takeResized()) {
                s.view->setFrameSize(float(s.surface->pixelWidth()),
                                     float(s.surface->pixelHeight()));
                PWLog(PWLogLevel::kDebug, "%s", sizeLine(*s.surface).c_str());
            }
            s.view->animateOneFrame();
            s.next = std::max(s.next + s.view->animationTimeInterval(), now);
        }
        if (drew) run->queue().drain();
        // After frames, only a look at the signal pipe (the frames' requests
        // go out with the next handleEvents); else sleep until the next
        // surface is due or the compositor sends something.
        if (PWWaitUntil(drew ? clock_s() : wake, screen->connectionFd())) break;
    }

    std::vector<std::unique_ptr<PWSaverView>> views;
    for (Shown &s : shown) views.push_back(std::move(s.view));
    const bool ended = run->end(std::move(views));
    shown.clear();  // the surfaces, after their views
    screen.reset();
    if (!ended) {
        // As on X: a loader's thread still at work that cannot be cut short.
        PWExitNow(status);
    }
    return status;
}
