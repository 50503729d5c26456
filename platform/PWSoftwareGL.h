#pragma once
// Whether OpenGL would draw in software. A software rasteriser (Mesa's
// llvmpipe or softpipe, the old swrast) costs tens of milliseconds of CPU a
// frame at full-screen sizes, where the CPU renderer costs a few, so the
// saver's automatic choice of renderer asks this first. mpv, Chromium and
// Firefox make the same test on the same names.

// Whether renderer, a GL_RENDERER string (or EGL/GLX driver name), names a
// software rasteriser. A null or empty name is not one: it says nothing.
bool PWIsSoftwareRenderer(const char *renderer);
