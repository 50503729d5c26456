#pragma once
// The refresh rate of the monitor an X window is on, from RandR: the current
// mode of the CRTC that shows the window's centre (or, when none does, of
// the first lit one). Nothing paces a frame put into a window without
// OpenGL, so the host uses it to present no faster than the monitor shows.

#include <X11/Xlib.h>

// Frames a second, or 0 when the server does not say: no RandR 1.2, no lit
// CRTC, or a mode without timings (Xvfb's).
double PWX11RefreshRate(Display *display, Window window);
