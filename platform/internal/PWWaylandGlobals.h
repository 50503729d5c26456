#pragma once
// What a Wayland screen shares with its surfaces: the compositor's global
// objects that the saver binds, and the EGL display and configuration its
// contexts are made from (none when the surfaces draw into wl_shm buffers).
// Private to PWWaylandScreen and PWWaylandSurface.

#include <EGL/egl.h>
#include <wayland-client.h>

#include "PWWaylandScreen.h"

struct zwlr_layer_shell_v1;
struct xdg_wm_base;
struct wp_viewporter;
struct wp_fractional_scale_manager_v1;

struct PWWaylandScreen::Globals {
    wl_display *display = nullptr;
    wl_compositor *compositor = nullptr;
    zwlr_layer_shell_v1 *layerShell = nullptr;  // nullptr: xdg-shell's toplevels
    xdg_wm_base *wmBase = nullptr;
    wp_viewporter *viewporter = nullptr;
    wp_fractional_scale_manager_v1 *fractionalScale = nullptr;  // used only with the viewporter
    wl_shm *shm = nullptr;
    bool pixels = false;  // the surfaces draw into wl_shm buffers, without EGL
    uint32_t layer = 3;   // zwlr_layer_shell_v1.layer: 3 overlay, 0 background
    EGLDisplay egl = EGL_NO_DISPLAY;
    EGLConfig config = nullptr;
};
