#pragma once
// The saver's place on a Wayland desktop: a connection to the compositor
// (the one handed over in $WAYLAND_SOCKET, else $WAYLAND_DISPLAY's) and one
// full-output surface on each of its outputs (PWWaylandSurface), each drawn
// with an OpenGL context of its own, or, for the CPU renderer, into wl_shm
// buffers without EGL.
//
// Where the compositor has the layer shell (sway and the other wlroots
// desktops) the surfaces are layer surfaces anchored to all four edges of
// their output, ignoring other surfaces' exclusive zones and taking no
// keyboard focus, on the overlay layer (a saver, above every window) or the
// background layer (a wallpaper). Elsewhere (GNOME, KDE, weston) each is an
// xdg_toplevel asking to be fullscreen on its output.
//
// Outputs that appear later get a surface; a surface is handed to the host
// (onSurfaceReady) once the compositor has given it a size, and taken back
// (onSurfaceGone) when its output goes away or the compositor closes it. An
// output where EGL gives no context or no window surface cannot be drawn
// on (or whose size has no pixels for wl_shm buffers): the host hears of it
// with the reason (onOutputFailed), and the output gets no surface. Everything runs on the main thread, inside handleEvents.

#include <functional>
#include <memory>
#include <string>

class PWWaylandSurface;

class PWWaylandScreen {
public:
    enum class Layer { kOverlay, kBackground };
    // How every surface of the screen is drawn: OpenGL through EGL, or the
    // CPU renderer's pixels in wl_shm buffers (no EGL display is opened).
    enum class Drawing { kGL, kPixels };

    // Connects and learns the outputs and what the compositor offers.
    // nullptr and *error (one line) without a compositor, or without EGL
    // (kGL) or wl_shm (kPixels). An output that cannot be drawn on is no
    // failure here: handleEvents reports it.
    static std::unique_ptr<PWWaylandScreen> open(Layer layer, Drawing drawing, std::string *error);
    ~PWWaylandScreen();
    PWWaylandScreen(const PWWaylandScreen &) = delete;
    PWWaylandScreen &operator=(const PWWaylandScreen &) = delete;

    // Called from handleEvents. ready: a surface has its first size and
    // can be drawn. gone: the surface's output went away or the compositor
    // closed it; the host lets go of its view and of the surface, which is
    // destroyed when the last reference goes.
    std::function<void(const std::shared_ptr<PWWaylandSurface> &)> onSurfaceReady;
    std::function<void(const std::shared_ptr<PWWaylandSurface> &)> onSurfaceGone;
    // Called from handleEvents: the output named output ("" when the
    // compositor gives no names) cannot be drawn on, for the reason why (one
    // line); it had no surface handed out, or has had it taken back.
    std::function<void(const std::string &output, const std::string &why)> onOutputFailed;

    // The connection's descriptor, to poll for input.
    int connectionFd() const;
    // Sends what is queued, reads what has arrived (without waiting) and
    // dispatches it. false once the connection is lost.
    bool handleEvents();
    // Whether an output is still on its way to a surface that can be drawn
    // on: announced but not yet described, or its surface not yet sized.
    bool anyWaiting() const;
    // "layer shell" or "xdg-shell": how the surfaces are shown.
    const char *shellName() const;

    struct Globals;  // the compositor's objects, for the surfaces
    struct State;    // the connection, its globals and outputs

private:
    PWWaylandScreen() = default;
    std::unique_ptr<State> state_;
};
