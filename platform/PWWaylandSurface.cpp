/*
 * Ties one Wayland surface to its drawing target and keeps the two at the same pixel size.
 * Creation sets up the role and commits without a buffer; the listeners then turn compositor
 * events into state changes, and the first configure with a real size makes the surface ready.
 * Configures, preferred scales and output scale changes all end in applySize, which works out the
 * pixels and sizes the EGL window or leaves the size for the shm pool. Each presented frame sets
 * framePending_, and the frame callback clears it, which lets the next frame be drawn.
 */
#include "PWWaylandSurface.h"

#include <wayland-egl.h>

#include <cmath>
#include <cstdio>

#include "PWWaylandGlobals.h"
#include "PWWaylandShmPool.h"
#include "fractional-scale-v1-client.h"
#include "viewporter-client.h"
#include "wlr-layer-shell-unstable-v1-client.h"
#include "xdg-shell-client.h"

// The compositor's events for one surface; data is the PWWaylandSurface.
struct PWWaylandSurface::Events {
    static PWWaylandSurface *of(void *data) { return static_cast<PWWaylandSurface *>(data); }

    static void layerConfigure(void *data, zwlr_layer_surface_v1 *layer, uint32_t serial,
                               uint32_t width, uint32_t height) {
        PWWaylandSurface *s = of(data);
        // The serial is acknowledged before any commit made in answer to this configure, as the
        // protocol demands.
        zwlr_layer_surface_v1_ack_configure(layer, serial);
        s->configure(int(width), int(height));
    }
    static void layerClosed(void *data, zwlr_layer_surface_v1 *) {
        of(data)->moveTo(State::kClosed);
    }

    // xdg_surface.configure ends a batch of events, so the size that toplevelConfigure stored is
    // applied only here, not when it arrives.
    static void xdgConfigure(void *data, xdg_surface *surface, uint32_t serial) {
        PWWaylandSurface *s = of(data);
        xdg_surface_ack_configure(surface, serial);
        s->configure(s->pendingWidth_, s->pendingHeight_);
    }
    static void toplevelConfigure(void *data, xdg_toplevel *, int32_t width, int32_t height,
                                  wl_array *) {
        PWWaylandSurface *s = of(data);
        s->pendingWidth_ = width;
        s->pendingHeight_ = height;
    }
    static void toplevelClose(void *data, xdg_toplevel *) { of(data)->moveTo(State::kClosed); }
    // Events of xdg_wm_base versions above the one PWWaylandScreen binds
    // (2): never sent.
    static void toplevelBounds(void *, xdg_toplevel *, int32_t, int32_t) {}
    static void toplevelCapabilities(void *, xdg_toplevel *, wl_array *) {}

    // Before the first configure the scale is only stored, because there is no logical size to
    // multiply yet; configure picks it up through applySize. Once ready, the present logical size
    // is applied again at the new scale.
    static void preferredScale(void *data, wp_fractional_scale_v1 *, uint32_t scale) {
        PWWaylandSurface *s = of(data);
        s->preferred120_ = int(scale);
        if (s->state_ == State::kReady) s->applySize(s->logicalWidth_, s->logicalHeight_);
    }

    static void frameDone(void *data, wl_callback *callback, uint32_t) {
        PWWaylandSurface *s = of(data);
        // A done callback is spent. Clearing frame_ as well keeps the destructor from destroying
        // it a second time.
        wl_callback_destroy(callback);
        s->frame_ = nullptr;
        s->framePending_ = false;
    }

    // libwayland keeps the pointer to a listener rather than a copy, so these tables are static
    // and outlive every proxy.
    static constexpr zwlr_layer_surface_v1_listener kLayerListener = {
        .configure = layerConfigure,
        .closed = layerClosed,
    };
    static constexpr xdg_surface_listener kXdgSurfaceListener = {.configure = xdgConfigure};
    static constexpr xdg_toplevel_listener kToplevelListener = {
        .configure = toplevelConfigure,
        .close = toplevelClose,
        .configure_bounds = toplevelBounds,
        .wm_capabilities = toplevelCapabilities,
    };
    static constexpr wp_fractional_scale_v1_listener kFractionalListener = {
        .preferred_scale = preferredScale,
    };
    static constexpr wl_callback_listener kFrameListener = {.done = frameDone};
};

std::shared_ptr<PWWaylandSurface> PWWaylandSurface::create(const PWWaylandScreen::Globals *globals,
                                                           wl_output *output,
                                                           const std::string &outputName,
                                                           int outputScale, std::string *error) {
    std::shared_ptr<PWWaylandSurface> s(new PWWaylandSurface);
    // Set before anything can fail: the early return below runs the destructor, which reads
    // globals_->egl.
    s->globals_ = globals;
    s->outputName_ = outputName;
    s->outputScale_ = outputScale;
    // Exactly one of pool_ and eglContext_ is made here, and the other methods tell the two ways
    // of drawing apart by which is set.
    if (globals->pixels) {
        s->pool_ = std::make_unique<PWWaylandShmPool>(globals->shm);
    } else if ((s->eglContext_ = eglCreateContext(globals->egl, globals->config, EGL_NO_CONTEXT,
                                                  nullptr)) == EGL_NO_CONTEXT) {
        if (error) {
            char why[96];
            snprintf(why, sizeof why, "no OpenGL context, EGL error 0x%04x",
                     unsigned(eglGetError()));
            *error = why;
        }
        s->eglContext_ = nullptr;
        return nullptr;
    }
    s->surface_ = wl_compositor_create_surface(globals->compositor);
    // Both are needed: one tells the scale, the other maps a buffer of that many pixels back to
    // the logical size.
    if (globals->viewporter && globals->fractionalScale) {
        s->viewport_ = wp_viewporter_get_viewport(globals->viewporter, s->surface_);
        s->fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(
            globals->fractionalScale, s->surface_);
        wp_fractional_scale_v1_add_listener(s->fractional_, &Events::kFractionalListener, s.get());
    }
    if (globals->layerShell) {
        s->layer_ = zwlr_layer_shell_v1_get_layer_surface(globals->layerShell, s->surface_, output,
                                                          globals->layer, "perlwing-photos");
        zwlr_layer_surface_v1_set_anchor(
            s->layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                           ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
        // Size 0 x 0 asks the compositor to choose, which the protocol allows only with opposite
        // edges anchored, as all four are above.
        zwlr_layer_surface_v1_set_size(s->layer_, 0, 0);
        // With -1 the surface stretches to the output's edges instead of being moved clear of
        // panels that reserve space.
        zwlr_layer_surface_v1_set_exclusive_zone(s->layer_, -1);
        zwlr_layer_surface_v1_set_keyboard_interactivity(
            s->layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
        zwlr_layer_surface_v1_add_listener(s->layer_, &Events::kLayerListener, s.get());
    } else {
        s->xdgSurface_ = xdg_wm_base_get_xdg_surface(globals->wmBase, s->surface_);
        xdg_surface_add_listener(s->xdgSurface_, &Events::kXdgSurfaceListener, s.get());
        s->toplevel_ = xdg_surface_get_toplevel(s->xdgSurface_);
        xdg_toplevel_add_listener(s->toplevel_, &Events::kToplevelListener, s.get());
        xdg_toplevel_set_title(s->toplevel_, "Perlwing Photos");
        xdg_toplevel_set_app_id(s->toplevel_, "perlwing-photos");
        xdg_toplevel_set_fullscreen(s->toplevel_, output);
    }
    // This commit, with no buffer attached, is what makes the compositor send the first configure;
    // attaching a buffer before that is a protocol error.
    wl_surface_commit(s->surface_);
    return s;
}

// Takes things down from the user to the used: EGL surface, then its wl_egl_window, then the role
// objects, then the wl_surface. The toplevel must go before its xdg_surface. The globals must
// still be alive here.
PWWaylandSurface::~PWWaylandSurface() {
    EGLDisplay egl = globals_->egl;
    // EGL puts off destroying a context that is current, so it is unbound first.
    if (eglContext_ && eglGetCurrentContext() == eglContext_)
        eglMakeCurrent(egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (eglSurface_) eglDestroySurface(egl, eglSurface_);
    if (eglContext_) eglDestroyContext(egl, eglContext_);
    pool_.reset();  // its buffers before the surface
    if (eglWindow_) wl_egl_window_destroy(eglWindow_);
    if (frame_) wl_callback_destroy(frame_);
    if (fractional_) wp_fractional_scale_v1_destroy(fractional_);
    if (viewport_) wp_viewport_destroy(viewport_);
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
    if (toplevel_) xdg_toplevel_destroy(toplevel_);
    if (xdgSurface_) xdg_surface_destroy(xdgSurface_);
    if (surface_) wl_surface_destroy(surface_);
}

void PWWaylandSurface::moveTo(State next, std::string why) {
    // The first final state wins: a close that arrives after a failure leaves the failure and its
    // reason as they are.
    if (state_ == State::kClosed || state_ == State::kFailed) return;
    state_ = next;
    failure_ = std::move(why);
}

void PWWaylandSurface::configure(int width, int height) {
    // A compositor that leaves the size to the client has not fullscreened
    // the toplevel yet; the next configure brings the output's size.
    if (width <= 0 || height <= 0) return;
    // A late configure for a closed or failed surface must not build or resize anything.
    if (state_ != State::kWaitingForConfigure && state_ != State::kReady) return;
    // On false, applySize has already moved the surface to kFailed.
    if (applySize(width, height)) moveTo(State::kReady);
}

void PWWaylandSurface::setOutputScale(int scale) {
    if (scale == outputScale_) return;
    outputScale_ = scale;
    if (state_ == State::kReady) applySize(logicalWidth_, logicalHeight_);
}

bool PWWaylandSurface::applySize(int logicalWidth, int logicalHeight) {
    logicalWidth_ = logicalWidth;
    logicalHeight_ = logicalHeight;
    // The fractional scale where the compositor sends one; the output's
    // integer scale otherwise.
    const bool fractional = viewport_ && preferred120_ > 0;
    // Both scales end up in 120ths: an output scale of 2 gives 240. With a preferred scale of 150,
    // a logical width of 1367 becomes 1708.75, rounded to 1709 pixels.
    scale120_ = fractional ? preferred120_ : outputScale_ * 120;
    int width = int(std::lround(double(logicalWidth) * scale120_ / 120));
    int height = int(std::lround(double(logicalHeight) * scale120_ / 120));
    if (fractional) {
        // The viewport does the whole mapping here, so an integer buffer scale left from before
        // must go back to 1 or it would count twice.
        wl_surface_set_buffer_scale(surface_, 1);
        wp_viewport_set_destination(viewport_, logicalWidth, logicalHeight);
    } else {
        wl_surface_set_buffer_scale(surface_, outputScale_);
    }
    // A positive logical size can still round to nothing: 1 unit at a preferred scale of 48 is
    // 0.4, so 0 pixels.
    if (pool_ && (width <= 0 || height <= 0)) {
        char why[96];
        snprintf(why, sizeof why, "no wl_shm buffer of %dx%d pixels", width, height);
        moveTo(State::kFailed, why);
        return false;
    }
    // The scale requests above are made even when the pixels stay the same: 1920 units at scale 1
    // and 960 at scale 2 are both 1920 pixels. The last test lets the first EGL call through to
    // make the window.
    if (width == pixelWidth_ && height == pixelHeight_ && (eglWindow_ || pool_)) return true;
    pixelWidth_ = width;
    pixelHeight_ = height;
    // Also raised by the first size, not just by later changes.
    resized_ = true;
    // With wl_shm, the next beginFrame makes buffers of the new size.
    if (pool_) return true;
    if (eglWindow_) {
        wl_egl_window_resize(eglWindow_, width, height, 0, 0);
        return true;
    }
    // Either failure leaves nothing to draw on: the screen reports it.
    eglWindow_ = wl_egl_window_create(surface_, width, height);
    if (!eglWindow_) {
        char why[96];
        snprintf(why, sizeof why, "no EGL window of %dx%d pixels", width, height);
        moveTo(State::kFailed, why);
        return false;
    }
    eglSurface_ =
        eglCreateWindowSurface(globals_->egl, globals_->config,
                               reinterpret_cast<EGLNativeWindowType>(eglWindow_), nullptr);
    if (eglSurface_ == EGL_NO_SURFACE) {
        // Kept as nullptr so that makeCurrent, flushBuffer and the destructor can test it plainly.
        eglSurface_ = nullptr;
        char why[96];
        snprintf(why, sizeof why, "no EGL window surface, EGL error 0x%04x",
                 unsigned(eglGetError()));
        moveTo(State::kFailed, why);
        return false;
    }
    // Frame callbacks pace the frames; a blocking swap would stall every
    // surface behind a hidden one.
    if (eglMakeCurrent(globals_->egl, eglSurface_, eglSurface_, eglContext_))
        eglSwapInterval(globals_->egl, 0);
    return true;
}

// False until a configure has made the EGL surface, and throughout when drawing with wl_shm.
bool PWWaylandSurface::makeCurrent() {
    if (!eglSurface_) return false;
    // Context and surface must both match; then the call is skipped, since eglMakeCurrent can cost
    // a flush.
    if (eglGetCurrentContext() == eglContext_ && eglGetCurrentSurface(EGL_DRAW) == eglSurface_)
        return true;
    return eglMakeCurrent(globals_->egl, eglSurface_, eglSurface_, eglContext_);
}

void PWWaylandSurface::flushBuffer() {
    if (!eglSurface_) return;
    // The frame request belongs to the next commit, which eglSwapBuffers makes, so it has to come
    // before the swap. frame_ holds a single callback: call this only when wantsFrame() is true.
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &Events::kFrameListener, this);
    framePending_ = true;
    eglSwapBuffers(globals_->egl, eglSurface_);
}

void PWWaylandSurface::setSwapInterval(int) {}

PWPixelFrame PWWaylandSurface::beginFrame() {
    if (!pool_) return {};
    // Before the first configure the size is 0 x 0, for which acquire gives an empty frame.
    return pool_->acquire(pixelWidth_, pixelHeight_);
}

void PWWaylandSurface::present() {
    // take marks the buffer busy, so from here it must be attached and committed to get its
    // release.
    wl_buffer *buffer = pool_ ? pool_->take() : nullptr;
    // A skipped frame (every buffer held) commits nothing: the frame loop
    // tries again at the view's next interval.
    if (!buffer) return;
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &Events::kFrameListener, this);
    framePending_ = true;
    wl_surface_attach(surface_, buffer, 0, 0);
    // Damage is in surface units, not pixels; the largest extent covers the whole surface at any
    // scale.
    wl_surface_damage(surface_, 0, 0, INT32_MAX, INT32_MAX);
    // The commit applies the buffer, the damage, the frame request and any scale or viewport
    // change from applySize together, so a new scale never shows with an old buffer.
    wl_surface_commit(surface_);
}

void *PWWaylandSurface::procAddress(const char *name) {
    return reinterpret_cast<void *>(eglGetProcAddress(name));
}

// Reading clears the flag, so several changes between two calls are reported once; the caller then
// reads the latest pixel size.
bool PWWaylandSurface::takeResized() {
    bool was = resized_;
    resized_ = false;
    return was;
}
