/*
 * Connects to a Wayland compositor, gives each described output a surface, and tells the host when
 * a surface can be drawn on or is gone. Setup runs in two steps: the first roundtrip collects the
 * registry's globals, and the second brings the outputs' own events, whose done event makes the
 * surfaces, so EGL or wl_shm has to be settled in between. After that handleEvents drives
 * everything: listeners change State while events are dispatched, and a walk over the outputs then
 * turns those changes into the host's callbacks. Removal of an output is the exception, as it
 * reaches the host from within the dispatch.
 */
#include "PWWaylandScreen.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "PWWaylandGlobals.h"
#include "PWWaylandSurface.h"
#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace {

// Closed or failed: the surface is done with for good.
bool over(const PWWaylandSurface &surface) {
    return surface.state() == PWWaylandSurface::State::kClosed ||
           surface.state() == PWWaylandSurface::State::kFailed;
}

// eglGetError reports on the latest EGL call of this thread and resets the error, so this has to
// run before any other EGL call. A call that succeeded but found nothing shows as 0x3000
// (EGL_SUCCESS).
std::string eglFailure(const char *what) {
    char line[128];
    snprintf(line, sizeof line, "%s (EGL error 0x%04x)", what, unsigned(eglGetError()));
    return line;
}

}  // namespace

// One wl_output as the registry announced it, and its surface once made.
struct PWWaylandOutput {
    PWWaylandScreen::State *screen = nullptr;
    // The registry's number for the global, which removeOutput matches; it is not the output's
    // readable name, which goes into id.
    uint32_t name = 0;  // the registry's
    wl_output *output = nullptr;
    // The version bound, not the one announced: it decides between wl_output_release (3 and up)
    // and plain wl_output_destroy.
    uint32_t version = 0;
    std::string id;  // wl_output.name (version 4), "" before
    int scale = 1;
    bool done = false;  // its first done event has come
    std::shared_ptr<PWWaylandSurface> surface;
    bool handedOut = false;  // the surface went to the host (onSurfaceReady)
};

struct PWWaylandScreen::State {
    // Not owned; State reaches the host's callbacks through it.
    PWWaylandScreen *owner = nullptr;
    Globals globals;
    wl_registry *registry = nullptr;
    // Held by pointer because each wl_output listener keeps the raw address of its
    // PWWaylandOutput, which must not move when the vector grows or an entry is erased.
    std::vector<std::unique_ptr<PWWaylandOutput>> outputs;
    // Outputs found unable to draw while dispatching, with the reason, for
    // handleEvents to report: output name, why.
    std::vector<std::pair<std::string, std::string>> failures;

    void outputDone(PWWaylandOutput &output);
    void removeOutput(uint32_t name);
};

namespace {

// The empty handlers have to be there: libwayland aborts the process when an event arrives whose
// listener slot is null.
void outputGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                    const char *, int32_t) {}
void outputMode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}
void outputDone(void *data, wl_output *) {
    auto *o = static_cast<PWWaylandOutput *>(data);
    o->screen->outputDone(*o);
}
// The factor is just stored here and takes effect with the done event that ends the batch, in
// State::outputDone. Values below 1 become 1.
void outputScale(void *data, wl_output *, int32_t factor) {
    static_cast<PWWaylandOutput *>(data)->scale = std::max(1, int(factor));
}
// Copied into a std::string, since the event's text lasts no longer than this call.
void outputName(void *data, wl_output *, const char *name) {
    static_cast<PWWaylandOutput *>(data)->id = name;
}
void outputDescription(void *, wl_output *, const char *) {}
const wl_output_listener kOutputListener = {
    .geometry = outputGeometry,
    .mode = outputMode,
    .done = outputDone,
    .scale = outputScale,
    .name = outputName,
    .description = outputDescription,
};

// The pong must carry the ping's serial; a compositor that gets no answer may treat the client as
// hung.
void wmBasePing(void *, xdg_wm_base *base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {.ping = wmBasePing};

void registryGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                    uint32_t version) {
    auto *state = static_cast<PWWaylandScreen::State *>(data);
    PWWaylandScreen::Globals &g = state->globals;
    // Binding above the announced version is a protocol error, and binding above what the
    // listeners here handle would bring events they have no slot for, hence the smaller of the
    // two. A wl_output announced at 3 is bound at 3, one announced at 5 at 4.
    auto bind = [&](const wl_interface *type, uint32_t most) {
        return wl_registry_bind(registry, name, type, std::min(version, most));
    };
    if (!strcmp(interface, wl_compositor_interface.name) && version >= 3) {
        g.compositor = static_cast<wl_compositor *>(bind(&wl_compositor_interface, 4));
    } else if (!strcmp(interface, zwlr_layer_shell_v1_interface.name)) {
        g.layerShell = static_cast<zwlr_layer_shell_v1 *>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (!strcmp(interface, xdg_wm_base_interface.name)) {
        g.wmBase = static_cast<xdg_wm_base *>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(g.wmBase, &kWmBaseListener, nullptr);
    } else if (!strcmp(interface, wl_shm_interface.name)) {
        g.shm = static_cast<wl_shm *>(bind(&wl_shm_interface, 1));
    } else if (!strcmp(interface, wp_viewporter_interface.name)) {
        g.viewporter = static_cast<wp_viewporter *>(bind(&wp_viewporter_interface, 1));
    } else if (!strcmp(interface, wp_fractional_scale_manager_v1_interface.name)) {
        g.fractionalScale = static_cast<wp_fractional_scale_manager_v1 *>(
            bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else if (!strcmp(interface, wl_output_interface.name) && version >= 2) {
        auto output = std::make_unique<PWWaylandOutput>();
        output->screen = state;
        output->name = name;
        output->version = std::min(version, 4u);
        output->output = static_cast<wl_output *>(bind(&wl_output_interface, 4));
        wl_output_add_listener(output->output, &kOutputListener, output.get());
        state->outputs.push_back(std::move(output));
    }
}

void registryGlobalRemove(void *data, wl_registry *, uint32_t name) {
    static_cast<PWWaylandScreen::State *>(data)->removeOutput(name);
}

const wl_registry_listener kRegistryListener = {
    .global = registryGlobal,
    .global_remove = registryGlobalRemove,
};

}  // namespace

// Runs at the end of each batch of output events, when scale and id hold their new values. An
// output whose surface cannot be made stays in the list with done set and no surface, so
// anyWaiting does not count it and later done events pass it by.
void PWWaylandScreen::State::outputDone(PWWaylandOutput &output) {
    // Only the first done makes the surface: later ones bring new modes or
    // a new scale, which the surface follows.
    if (output.done) {
        if (output.surface) output.surface->setOutputScale(output.scale);
        return;
    }
    output.done = true;
    if (!globals.compositor || (!globals.layerShell && !globals.wmBase)) return;
    std::string why;
    output.surface =
        PWWaylandSurface::create(&globals, output.output, output.id, output.scale, &why);
    if (!output.surface) failures.emplace_back(output.id, why);
}

// The registry reports the removal of any global here, so a name that belongs to no output is
// ignored. The entry leaves the list before the host is called, and the local pointer keeps it
// alive until its wl_output, whose listener points at it, has been destroyed. A surface that was
// not handed out goes without a callback.
void PWWaylandScreen::State::removeOutput(uint32_t name) {
    auto it = std::find_if(outputs.begin(), outputs.end(),
                           [&](const auto &o) { return o->name == name; });
    if (it == outputs.end()) return;
    std::unique_ptr<PWWaylandOutput> output = std::move(*it);
    outputs.erase(it);
    if (output->surface && output->handedOut && owner->onSurfaceGone)
        owner->onSurfaceGone(output->surface);
    output->surface.reset();
    if (output->version >= 3)
        wl_output_release(output->output);
    else
        wl_output_destroy(output->output);
}

namespace {

// The buffer format, among the configurations EGL offers (deepest colour
// first): opaque, since with alpha the compositor would blend the frame with
// what lies below wherever alpha is not full; and 8 bits a channel, as the
// photos are, since a compositor that takes 10-bit buffers (weston) would
// otherwise get them, at four bytes a pixel all the same but converted on
// every composite, and weston's own screenshots of them come out black.
EGLConfig chooseConfig(EGLDisplay egl, const EGLConfig *configs, EGLint count) {
    // An attribute that cannot be read counts as 0, which passes for opaque but not for 8 bits.
    auto size = [egl](EGLConfig config, EGLint attribute) {
        EGLint value = 0;
        eglGetConfigAttrib(egl, config, attribute, &value);
        return value;
    };
    auto opaque = [&](EGLConfig config) { return size(config, EGL_ALPHA_SIZE) == 0; };
    auto eightBits = [&](EGLConfig config) {
        return size(config, EGL_RED_SIZE) == 8 && size(config, EGL_GREEN_SIZE) == 8 &&
               size(config, EGL_BLUE_SIZE) == 8;
    };
    // With red/green/blue/alpha of 10/10/10/0, 8/8/8/8 and 8/8/8/0 on offer, this pass takes the
    // third. Without the third, the next pass takes the first, as being opaque matters more than
    // the depth. The last resort, configs[0], needs a count of at least 1, which open checks.
    for (EGLint i = 0; i < count; i++)
        if (opaque(configs[i]) && eightBits(configs[i])) return configs[i];
    for (EGLint i = 0; i < count; i++)
        if (opaque(configs[i])) return configs[i];
    return configs[0];
}

}  // namespace

std::unique_ptr<PWWaylandScreen> PWWaylandScreen::open(Layer layer, Drawing drawing,
                                                       std::string *error) {
    auto fail = [error](const std::string &text) -> std::unique_ptr<PWWaylandScreen> {
        if (error) *error = text;
        return nullptr;
    };
    // libwayland takes WAYLAND_SOCKET first, and out of the environment,
    // whether the connection works or not.
    const char *socket = getenv("WAYLAND_SOCKET");
    // A copy, because the variable is gone by the time the error text needs it. An empty value
    // counts as unset.
    const std::string handed = socket && *socket ? socket : "";
    wl_display *display = wl_display_connect(nullptr);
    if (!display) {
        const char *name = getenv("WAYLAND_DISPLAY");
        if (!handed.empty())
            return fail("cannot connect to the Wayland compositor through WAYLAND_SOCKET " +
                        handed);
        return fail(name && *name
                        ? std::string("cannot connect to the Wayland compositor ") + name
                        : "cannot connect to the Wayland compositor (WAYLAND_DISPLAY is not set)");
    }
    // From here the screen owns the connection: each failing return below destroys it, and the
    // destructor takes down whatever has been set up so far. That is why the display goes into
    // globals before anything else can fail.
    std::unique_ptr<PWWaylandScreen> screen(new PWWaylandScreen);
    screen->state_ = std::make_unique<State>();
    State &s = *screen->state_;
    s.owner = screen.get();
    s.globals.display = display;
    s.globals.pixels = drawing == Drawing::kPixels;
    s.globals.layer = layer == Layer::kBackground ? ZWLR_LAYER_SHELL_V1_LAYER_BACKGROUND
                                                  : ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY;
    s.registry = wl_display_get_registry(display);
    // The listener keeps the address of State, which is on the heap and so stays put when the
    // screen is returned to the caller.
    wl_registry_add_listener(s.registry, &kRegistryListener, &s);
    // The globals, then the outputs' first events (which make the surfaces).
    if (wl_display_roundtrip(display) < 0) return fail("the Wayland compositor hung up");
    // Checked after the whole first roundtrip, since the registry may announce its globals in any
    // order, outputs before the compositor included.
    if (!s.globals.compositor)
        return fail("the Wayland compositor has no wl_compositor of version 3");
    if (!s.globals.layerShell && !s.globals.wmBase)
        return fail("the Wayland compositor has neither layer shell nor xdg-shell");
    if (s.globals.pixels) {
        // No EGL at all: the outputs' first events make the surfaces.
        if (!s.globals.shm) return fail("the Wayland compositor has no wl_shm");
        if (wl_display_roundtrip(display) < 0) return fail("the Wayland compositor hung up");
        return screen;
    }

    // The platform call names Wayland outright; the fallback, eglGetDisplay, leaves EGL to work
    // out what kind of display the pointer is.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    s.globals.egl = getPlatformDisplay
                        ? getPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, display, nullptr)
                        : eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(display));
    if (s.globals.egl == EGL_NO_DISPLAY)
        return fail(eglFailure("no EGL display on the Wayland compositor"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(s.globals.egl, &major, &minor))
        return fail(eglFailure("EGL cannot start on Wayland"));
    // The bound API is a setting of the calling thread, so it covers contexts created later on
    // this thread.
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(eglFailure("EGL offers no OpenGL"));
    // The sizes are minimums, not exact values: 10-bit configurations match too and may sort
    // first, which is why chooseConfig goes over the list again.
    const EGLint attributes[] = {EGL_SURFACE_TYPE,
                                 EGL_WINDOW_BIT,
                                 EGL_RENDERABLE_TYPE,
                                 EGL_OPENGL_BIT,
                                 EGL_RED_SIZE,
                                 8,
                                 EGL_GREEN_SIZE,
                                 8,
                                 EGL_BLUE_SIZE,
                                 8,
                                 EGL_NONE};
    EGLConfig configs[64];
    EGLint count = 0;
    if (!eglChooseConfig(s.globals.egl, attributes, configs, 64, &count) || count < 1)
        return fail(eglFailure("no EGL configuration for OpenGL in a Wayland window"));
    // Must come before the roundtrip below, whose done events create surfaces from these globals.
    s.globals.config = chooseConfig(s.globals.egl, configs, count);
    if (wl_display_roundtrip(display) < 0) return fail("the Wayland compositor hung up");
    return screen;
}

// The order matters: the screen's references to the surfaces go before EGL ends, and the proxies
// before the connection they belong to. The null checks let this run after an open that failed
// halfway. The host gets no onSurfaceGone from here. The flush sends the queued destroy requests,
// since disconnecting does not.
PWWaylandScreen::~PWWaylandScreen() {
    if (!state_) return;
    State &s = *state_;
    for (auto &output : s.outputs) {
        output->surface.reset();
        if (output->version >= 3)
            wl_output_release(output->output);
        else
            wl_output_destroy(output->output);
    }
    s.outputs.clear();
    if (s.globals.egl != EGL_NO_DISPLAY) eglTerminate(s.globals.egl);
    if (s.globals.fractionalScale)
        wp_fractional_scale_manager_v1_destroy(s.globals.fractionalScale);
    if (s.globals.shm) wl_shm_destroy(s.globals.shm);
    if (s.globals.viewporter) wp_viewporter_destroy(s.globals.viewporter);
    if (s.globals.wmBase) xdg_wm_base_destroy(s.globals.wmBase);
    if (s.globals.layerShell) zwlr_layer_shell_v1_destroy(s.globals.layerShell);
    if (s.globals.compositor) wl_compositor_destroy(s.globals.compositor);
    if (s.registry) wl_registry_destroy(s.registry);
    wl_display_flush(s.globals.display);
    wl_display_disconnect(s.globals.display);
}

int PWWaylandScreen::connectionFd() const { return wl_display_get_fd(state_->globals.display); }

bool PWWaylandScreen::handleEvents() {
    wl_display *display = state_->globals.display;
    // prepare_read refuses while events are still queued, so those are dispatched until it
    // succeeds. From then on the read must be either carried out or cancelled, which the two
    // branches below do.
    while (wl_display_prepare_read(display) != 0)
        if (wl_display_dispatch_pending(display) < 0) return false;
    wl_display_flush(display);
    pollfd fd{wl_display_get_fd(display), POLLIN, 0};
    // A timeout of 0 keeps this from blocking. A hang-up or an error on the descriptor also makes
    // poll return more than 0, so it comes out as a failed read.
    if (poll(&fd, 1, 0) > 0) {
        if (wl_display_read_events(display) < 0) return false;
    } else {
        wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) return false;
    // Surfaces the compositor has sized since: the host's to draw. Closed
    // ones, and those EGL could not draw on: the host's to let go.
    std::vector<std::pair<std::string, std::string>> failures = std::move(state_->failures);
    // A moved-from vector is valid but its contents are unspecified, so it is emptied explicitly.
    state_->failures.clear();
    for (auto &output : state_->outputs) {
        // A copy of the pointer, so that the surface outlives the reset below and can still be
        // given to onSurfaceGone and asked for its failure. The callbacks run in the middle of
        // this walk, so they must not dispatch the connection's events, which could change
        // outputs.
        auto surface = output->surface;
        if (!surface) continue;
        if (over(*surface)) {
            // With the reference dropped, the next call skips this output, so the host hears of
            // the loss once.
            output->surface.reset();
            if (output->handedOut && onSurfaceGone) onSurfaceGone(surface);
            if (surface->state() == PWWaylandSurface::State::kFailed)
                failures.emplace_back(output->id, surface->failure());
        } else if (surface->state() == PWWaylandSurface::State::kReady && !output->handedOut) {
            output->handedOut = true;
            if (onSurfaceReady) onSurfaceReady(surface);
        }
    }
    // Reported after the walk, so for a surface that had been handed out onSurfaceGone comes
    // before onOutputFailed.
    for (const auto &[output, why] : failures)
        if (onOutputFailed) onOutputFailed(output, why);
    // EAGAIN means that the socket is full, not that the connection is lost: the rest stays queued
    // for a later flush.
    return wl_display_flush(display) >= 0 || errno == EAGAIN;
}

// An output counts until its first done event, and then while its surface has been neither handed
// out nor closed or failed. Since handedOut is set in handleEvents, a surface that is already
// sized still counts until that runs.
bool PWWaylandScreen::anyWaiting() const {
    return std::any_of(state_->outputs.begin(), state_->outputs.end(), [](const auto &output) {
        const auto &surface = output->surface;
        return !output->done || (surface && !output->handedOut && !over(*surface));
    });
}

const char *PWWaylandScreen::shellName() const {
    return state_->globals.layerShell ? "layer shell" : "xdg-shell";
}
