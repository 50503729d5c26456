// The window host drives the view the way a screen-saver host does: it makes
// the view with the window's GLX context, starts its animation, and calls
// animateOneFrame once per the view's animationTimeInterval (from the frame
// rates in PWShowTimings.h) on the main thread, draining the main-thread
// queue after each frame so that the loader's slides arrive between frames.
// After, not before: a delivery's work (its caption) then fills the idle end
// of the interval instead of pushing the next frame back by as much.
//
// Renderer. The window is made for one of two ways of drawing, chosen before
// it exists (PWX11RendererChoice.h): a GLX context for the OpenGL renderer, or
// a pixel surface for the CPU renderer, whose frames go to the server with
// MIT-SHM or XPutImage and which never touches GLX.
//
// Pacing. The view sets a swap interval of 1, so where the GLX swap control
// works the buffer swap waits for the display's refresh. The host also keeps
// its own deadline, one interval after the previous one, and sleeps until it
// in ppoll: with vsync the deadline has passed by the time the swap returns
// and nothing is slept; without swap control (or a server whose swaps never
// wait, as Xvfb's) the sleep alone paces the frames. Nothing synchronises a
// pixel surface to the display, so with one the interval is at least one
// refresh of the monitor (RandR; 60 Hz when the server does not say): frames
// the monitor would never show are not drawn. A late frame moves the
// deadline on rather than running a burst of catch-up frames.
//
// Signals. SIGTERM and SIGINT only write one byte to a pipe (the self-pipe
// trick); the loop polls that pipe beside the X connection, so the stop runs
// on the main thread like every other call into the view: stopAnimation
// stops the loader, which cancels a fetch under way, the host waits a little
// for the loader's thread to end, and the program exits 0 well within a
// second, through the normal way out.

#include "PWHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PWClock.h"
#include "PWHostSupport.h"
#include "PWLog.h"
#include "PWModule.h"
#include "PWOptions.h"
#include "PWRendererChoice.h"
#include "PWX11RendererChoice.h"
#include "PWSaverView.h"
#include "PWShowRun.h"
#include "PWStopSignals.h"
#include "PWWholeNumber.h"
#include "PWX11Window.h"

namespace {

// Frames a second assumed for a monitor whose refresh the server does not say.
constexpr double kUnknownRefreshRate = 60;

// text as it may stand in a line of the log: printable ASCII, ? for the
// rest, cut at 64 characters.
std::string oneLine(const char *text) {
    constexpr size_t kMost = 64;
    std::string line;
    for (const char *p = text; *p && line.size() < kMost; p++)
        line += *p >= 0x20 && *p < 0x7f ? *p : '?';
    if (strlen(text) > kMost) line += "...";
    return line;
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
        // XScreenSaver names the window its hacks draw in this way, by the
        // same rule as --window-id.
        std::optional<unsigned long> id = PWParseWindowID(given);
        if (!id) {
            // Such as the embedding token xfce4-screensaver passes on
            // Wayland: nothing this program can draw in.
            *error = "XSCREENSAVER_WINDOW is not a window id: " + oneLine(given);
            return false;
        }
        placement->kind = K::kWindowID;
        placement->windowID = *id;
    } else if (options.placement == P::kRoot) {
        placement->kind = K::kRoot;
    } else if (options.placement == P::kFullscreen) {
        placement->kind = K::kFullscreen;
    }
    return true;
}

}  // namespace

int PWRunHost(const PWOptions &options) {
    if (!PWCatchStopSignals()) return PWFailure("cannot make the signal pipe");
    std::string error;
    std::unique_ptr<PWShowRun> run = PWShowRun::start(options, &error);
    if (!run) return PWFailure(error);

    PWWindowPlacement placement;
    if (!placementFor(options, &placement, &error)) return PWFailure(error);
    std::unique_ptr<PWX11Window> window =
        PWX11Window::open(placement, PWDrawingFor(options.renderer), &error);
    if (!window) return PWFailure(error);

    const bool pixels = window->drawing() == PWX11Window::Drawing::kPixels;
    std::unique_ptr<PWSaverView> view =
        pixels ? run->makeView(window->sharedPixelSurface(), window->width(), window->height())
               : run->makeView(window->sharedContext(), window->width(), window->height());
    double interval = view->animationTimeInterval();
    double refresh = 0;
    if (pixels) {
        refresh = window->refreshRate();
        interval = std::max(interval, 1 / (refresh > 0 ? refresh : kUnknownRefreshRate));
    }
    if (PWLogShowsDebug()) {
        PWLogRendererChoice(PWRendererOf(*window), PWX11RendererReason(options.renderer, *window));
        if (pixels)
            PWLog(PWLogLevel::kDebug, "%dx%d, frames every %.1f ms, put with %s, refresh %s",
                  window->width(), window->height(), interval * 1000, window->pixelTransportName(),
                  refresh > 0 ? (std::to_string(int(refresh + 0.5)) + " Hz").c_str() : "unknown");
        else
            PWLog(PWLogLevel::kDebug, "%dx%d, frames every %.1f ms, swap control %s",
                  window->width(), window->height(), interval * 1000, window->swapControlName());
    }

    view->startAnimation();
    if (!view->isGLReady()) {
        // The view has said why in its one log line: the renderer has no
        // rectangle textures. Nothing could ever be shown.
        view.reset();
        return 1;
    }

    double next = clock_s();
    bool stopping = false;
    while (!stopping) {
        if (clock_s() >= next) {
            view->animateOneFrame();
            run->queue().drain();
            next += interval;
            if (next < clock_s()) next = clock_s();
        }
        PWX11Window::Events events = window->handleEvents();
        if (events.resized) view->setFrameSize(float(window->width()), float(window->height()));
        if (events.exposed) view->drawRect(0, 0, float(window->width()), float(window->height()));
        stopping = events.closed || PWWaitUntil(next, window->connectionFd());
    }

    std::vector<std::unique_ptr<PWSaverView>> views;
    views.push_back(std::move(view));
    bool ended = run->end(std::move(views));
    window.reset();  // after the view, whose context it made
    if (!ended) {
        // stop cancels the loader's fetches, so its thread ends within the
        // wait whatever it waits on in the network; only work that cannot be
        // cut short (decoding one huge photo) may outlast it.
        PWExitNow(0);
    }
    return 0;
}
