#include "PWEGLDriver.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>

#ifndef EGL_MESA_query_driver
typedef const char *(EGLAPIENTRYP PFNEGLGETDISPLAYDRIVERNAMEPROC)(EGLDisplay dpy);
#endif

namespace {

// Without initialising a display (which loads the driver: half a second on
// a busy machine for llvmpipe), EGL_EXT_device_enumeration lists the
// devices: when none is a DRM device, only Mesa's software device is left.
bool onlySoftwareDevices() {
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!client || !strstr(client, "EGL_EXT_device_enumeration")) return false;
    auto queryDevices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto deviceString = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!queryDevices || !deviceString) return false;
    EGLDeviceEXT devices[16];
    EGLint count = 0;
    if (!queryDevices(16, devices, &count) || count < 1) return false;
    for (EGLint i = 0; i < count; i++) {
        const char *extensions = deviceString(devices[i], EGL_EXTENSIONS);
        if (!extensions || !strstr(extensions, "EGL_MESA_device_software")) return false;
    }
    return true;
}

}  // namespace

PWEGLDriverAnswer PWEGLDriverName(std::string *name, std::string *error) {
    if (onlySoftwareDevices()) {
        if (name) *name = "swrast";
        return PWEGLDriverAnswer::kNamed;
    }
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
