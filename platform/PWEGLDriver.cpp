#include "PWEGLDriver.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#ifndef EGL_MESA_query_driver
typedef const char *(EGLAPIENTRYP PFNEGLGETDISPLAYDRIVERNAMEPROC)(EGLDisplay dpy);
#endif

PWEGLDriverAnswer PWEGLDriverName(std::string *name, std::string *error) {
    auto noEGL = [error](const char *what) {
        if (error) {
            char line[128];
            snprintf(line, sizeof line, "%s (EGL error 0x%04x)", what, unsigned(eglGetError()));
            *error = line;
        }
        return PWEGLDriverAnswer::kNoEGL;
    };
    // The display PWEGLContext opens: Mesa's surfaceless platform where
    // there is one, else the default display.
    EGLDisplay display = EGL_NO_DISPLAY;
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (client && strstr(client, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            display =
                getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    if (display == EGL_NO_DISPLAY) return noEGL("no EGL display");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return noEGL("EGL cannot start");
    const char *extensions = eglQueryString(display, EGL_EXTENSIONS);
    auto driverName = reinterpret_cast<PFNEGLGETDISPLAYDRIVERNAMEPROC>(
        eglGetProcAddress("eglGetDisplayDriverName"));
    if (!extensions || !strstr(extensions, "EGL_MESA_query_driver") || !driverName)
        return PWEGLDriverAnswer::kUnnamed;
    const char *driver = driverName(display);
    if (!driver) return PWEGLDriverAnswer::kUnnamed;
    if (name) *name = driver;
    return PWEGLDriverAnswer::kNamed;
}
