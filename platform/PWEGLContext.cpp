#include "PWEGLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>
#include <cstring>

namespace {

std::string eglFailure(const char *what) {
    char line[128];
    snprintf(line, sizeof line, "%s (EGL error 0x%04x)", what, unsigned(eglGetError()));
    return line;
}

// Mesa's surfaceless platform needs no window system; without the extension,
// the default display.
EGLDisplay openDisplay() {
    const char *client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (client && strstr(client, "EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
            eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay)
            return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

std::unique_ptr<PWEGLContext> PWEGLContext::create(int width, int height, std::string *error) {
    auto fail = [error](const std::string &text) -> std::unique_ptr<PWEGLContext> {
        if (error) *error = text;
        return nullptr;
    };
    if (width < 1 || height < 1) return fail("the drawable needs a size of at least 1x1");
    EGLDisplay display = openDisplay();
    if (display == EGL_NO_DISPLAY) return fail(eglFailure("no EGL display"));
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) return fail(eglFailure("EGL cannot start"));
    std::unique_ptr<PWEGLContext> gl(new PWEGLContext);
    gl->display_ = display;
    gl->width_ = width;
    gl->height_ = height;

    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_ALPHA_SIZE,
                                       8,
                                       EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1)
        return fail(eglFailure("no EGL configuration for OpenGL with an offscreen drawable"));
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    gl->surface_ = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (gl->surface_ == EGL_NO_SURFACE)
        return fail(eglFailure("no offscreen drawable of that size"));
    if (!eglBindAPI(EGL_OPENGL_API)) return fail(eglFailure("EGL offers no OpenGL"));
    // No version asked for: Mesa then gives the compatibility profile.
    gl->context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (gl->context_ == EGL_NO_CONTEXT) return fail(eglFailure("no OpenGL context"));
    return gl;
}

PWEGLContext::~PWEGLContext() {
    if (!display_) return;
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    if (surface_) eglDestroySurface(display_, surface_);
    // The display stays initialised: EGL displays are shared by the process,
    // and another context may still be using it.
}

bool PWEGLContext::makeCurrent() {
    if (eglGetCurrentContext() == context_ && eglGetCurrentSurface(EGL_DRAW) == surface_)
        return true;
    return eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

void PWEGLContext::flushBuffer() { glFinish(); }

void PWEGLContext::setSwapInterval(int interval) { (void)interval; }

void *PWEGLContext::procAddress(const char *name) {
    return reinterpret_cast<void *>(eglGetProcAddress(name));
}

std::vector<uint8_t> PWEGLContext::readPixels() const {
    std::vector<uint8_t> bottomUp(size_t(width_) * height_ * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, bottomUp.data());
    // OpenGL reads the bottom row first; rows go top first.
    std::vector<uint8_t> pixels(bottomUp.size());
    size_t row = size_t(width_) * 4;
    for (int y = 0; y < height_; y++)
        memcpy(&pixels[size_t(y) * row], &bottomUp[size_t(height_ - 1 - y) * row], row);
    return pixels;
}
