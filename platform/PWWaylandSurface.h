#pragma once
// One output's surface on a Wayland desktop (made by PWWaylandScreen) and
// what draws on it: for the OpenGL renderer, a context of its own (EGL on
// the Wayland platform, a wl_egl_window, OpenGL with the compatibility
// profile); for the CPU renderer, wl_shm buffers (PWWaylandShmPool), with
// nothing of EGL's made. One screen's surfaces all draw the same way.
//
// Size and scale. The compositor gives the surface's size in logical units;
// the drawable is in device pixels: times the output's integer scale (with
// wl_surface.set_buffer_scale), or times the fractional scale the compositor
// prefers where it offers wp_fractional_scale_v1 with wp_viewporter. So photos
// and captions are drawn at the output's own resolution.
//
// Pacing. Each flushBuffer (or present) asks for a frame callback before it
// swaps (or commits), and
// the surface is ready for the next frame only once the compositor has sent
// it: a hidden surface gets none, so it is not drawn and costs nothing. The
// EGL swap interval stays 0, since an interval of 1 would block the swap of
// a hidden surface for as long as it stays hidden; the host paces the
// frames to the view's interval on top.

#include <memory>
#include <string>

#include "PWGLContext.h"
#include "PWPixelSurface.h"
#include "PWWaylandScreen.h"

class PWWaylandShmPool;

class PWWaylandSurface : public PWGLContext, public PWPixelSurface {
public:
    ~PWWaylandSurface() override;
    PWWaylandSurface(const PWWaylandSurface &) = delete;
    PWWaylandSurface &operator=(const PWWaylandSurface &) = delete;

    bool makeCurrent() override;
    void flushBuffer() override;
    // Ignored: frame callbacks pace the frames (above).
    void setSwapInterval(int interval) override;
    int pixelWidth() const override { return pixelWidth_; }
    int pixelHeight() const override { return pixelHeight_; }
    void *procAddress(const char *name) override;

    // The CPU renderer's side, on a screen opened for it (see above): a
    // frame from the surface's wl_shm buffers, empty while the compositor
    // holds them all, and its commit, paced by frame callbacks as a swap is.
    PWPixelFrame beginFrame() override;
    void present() override;
    // Whether the surface draws into wl_shm buffers (else with EGL).
    bool drawsPixels() const { return pool_ != nullptr; }

    // Where the surface is in its life: waiting for the compositor's first
    // configure with a size; ready, drawn on and following new sizes and
    // scales; or, for good, closed by the compositor, or failed, when nothing
    // can be drawn on it at its size (no EGL window or window surface, no
    // pixels for wl_shm buffers; failure() says why). The compositor's
    // events move it, while the screen dispatches them; the screen hands a
    // ready surface to the host and takes a closed or failed one back.
    enum class State { kWaitingForConfigure, kReady, kClosed, kFailed };
    State state() const { return state_; }
    // Why the surface failed, in one line ("no EGL window of 0x0 pixels");
    // "" in every other state.
    const std::string &failure() const { return failure_; }

    // Whether the surface wants a frame: it is ready and the compositor has
    // shown the last frame (or none was drawn yet).
    bool wantsFrame() const { return state_ == State::kReady && !framePending_; }
    // True once after the size in pixels changed; the view is to follow.
    bool takeResized();
    // The output's name ("HEADLESS-1", "DP-2"), or "" when not known.
    const std::string &outputName() const { return outputName_; }
    // The size the compositor gave, in logical units, and the scale from
    // those to pixels in 120ths: 120 at scale 1, 240 at scale 2.
    int logicalWidth() const { return logicalWidth_; }
    int logicalHeight() const { return logicalHeight_; }
    int scale120() const { return scale120_; }

    // The screen's: only it has the globals (PWWaylandGlobals.h). The
    // surface for output, with its role set up and committed without a
    // buffer, waiting for its configure. nullptr and *error (one line) when
    // EGL gives no context. With globals->pixels it draws into wl_shm
    // buffers and makes nothing of EGL's.
    static std::shared_ptr<PWWaylandSurface> create(const PWWaylandScreen::Globals *globals,
                                                    struct wl_output *output,
                                                    const std::string &outputName, int outputScale,
                                                    std::string *error);
    // The screen's: the output's integer scale changed.
    void setOutputScale(int scale);

private:
    struct Events;  // the compositor's events for the surface, and its listeners
    PWWaylandSurface() = default;

    // The one place the state changes, to next (with why, for kFailed);
    // closed and failed are for good, and leave nothing to move.
    void moveTo(State next, std::string why = "");
    // A configure's logical size (0 = none given yet).
    void configure(int width, int height);
    // Applies a logical size at the current scale: the drawable's pixel
    // size, the buffer scale or viewport, and the EGL window (made at the
    // first call). false, with the surface failed, when EGL gives no window
    // or no window surface, or the size has no pixels for wl_shm buffers.
    bool applySize(int logicalWidth, int logicalHeight);

    const PWWaylandScreen::Globals *globals_ = nullptr;
    struct wl_surface *surface_ = nullptr;
    struct zwlr_layer_surface_v1 *layer_ = nullptr;
    struct xdg_surface *xdgSurface_ = nullptr;
    struct xdg_toplevel *toplevel_ = nullptr;
    struct wp_viewport *viewport_ = nullptr;
    struct wp_fractional_scale_v1 *fractional_ = nullptr;
    struct wl_egl_window *eglWindow_ = nullptr;
    struct wl_callback *frame_ = nullptr;
    std::unique_ptr<PWWaylandShmPool> pool_;  // with wl_shm; nullptr with EGL
    void *eglSurface_ = nullptr;              // EGLSurface
    void *eglContext_ = nullptr;              // EGLContext

    std::string outputName_;
    int logicalWidth_ = 0, logicalHeight_ = 0;  // as configured
    int pendingWidth_ = 0, pendingHeight_ = 0;  // xdg_toplevel's, until its xdg_surface configure
    int outputScale_ = 1;                       // wl_output.scale
    int preferred120_ = 0;                      // wp_fractional_scale_v1's; 0 = none sent
    int scale120_ = 120;
    int pixelWidth_ = 0, pixelHeight_ = 0;
    State state_ = State::kWaitingForConfigure;
    std::string failure_;  // in kFailed, why; "" otherwise
    bool framePending_ = false, resized_ = false;
};
