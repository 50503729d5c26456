#pragma once
// Which driver OpenGL would use offscreen, asked of EGL without making a
// context: EGL_MESA_query_driver's eglGetDisplayDriverName on the display
// PWEGLContext uses ("swrast" when Mesa would rasterise in software, "iris",
// "radeonsi" and so on for a GPU). Far cheaper than a context and a
// GL_RENDERER string: the saver asks it when choosing its renderer.
//
// The display stays initialised afterwards, as PWEGLContext leaves it: EGL
// displays are shared by the process, and a context made later reuses it.

#include <string>

enum class PWEGLDriverAnswer {
    kNamed,    // *name holds the driver's name
    kUnnamed,  // EGL works but does not tell its driver (no EGL_MESA_query_driver)
    kNoEGL,    // no EGL display can be had; *error says why
};

PWEGLDriverAnswer PWEGLDriverName(std::string *name, std::string *error);
