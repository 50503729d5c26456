#include "PWGLXContext.h"

#include <GL/glu.h>
#include <GL/glxext.h>

#include "PWSoftwareGL.h"

namespace {

bool hasExtension(const char *list, const char *name) {
    return list && gluCheckExtension(reinterpret_cast<const GLubyte *>(name),
                                     reinterpret_cast<const GLubyte *>(list));
}

bool glxUsable(Display *display, std::string *error) {
    int errorBase = 0, eventBase = 0, major = 0, minor = 0;
    if (!glXQueryExtension(display, &errorBase, &eventBase)) {
        if (error) *error = "the X display has no GLX extension";
        return false;
    }
    if (!glXQueryVersion(display, &major, &minor) || major < 1 || (major == 1 && minor < 3)) {
        if (error) *error = "the X display's GLX is older than 1.3";
        return false;
    }
    return true;
}

int attribute(Display *display, GLXFBConfig config, int name) {
    int value = 0;
    glXGetFBConfigAttrib(display, config, name, &value);
    return value;
}

template <typename F>
F lookUp(const char *name) {
    return reinterpret_cast<F>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

}  // namespace

XVisualInfo *PWGLXContext::chooseVisual(Display *display, int screen, std::string *error) {
    if (!glxUsable(display, error)) return nullptr;
    const int wanted[] = {GLX_X_RENDERABLE,
                          True,
                          GLX_DRAWABLE_TYPE,
                          GLX_WINDOW_BIT,
                          GLX_RENDER_TYPE,
                          GLX_RGBA_BIT,
                          GLX_X_VISUAL_TYPE,
                          GLX_TRUE_COLOR,
                          GLX_RED_SIZE,
                          8,
                          GLX_GREEN_SIZE,
                          8,
                          GLX_BLUE_SIZE,
                          8,
                          GLX_DOUBLEBUFFER,
                          True,
                          None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, screen, wanted, &count);
    XVisualInfo *visual = nullptr;
    // The list is sorted best first; take the first with an X visual.
    for (int i = 0; i < count && !visual; i++)
        visual = glXGetVisualFromFBConfig(display, configs[i]);
    if (configs) XFree(configs);
    if (!visual && error) *error = "no double-buffered OpenGL visual on the X display";
    return visual;
}

namespace {

// The renderer's name from a throw-away context; empty when none can be made.
std::string rendererFromContext(Display *display, int screen) {
    const int wanted[] = {GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
    int count = 0;
    GLXFBConfig *configs = glXChooseFBConfig(display, screen, wanted, &count);
    if (!configs || count == 0) {
        if (configs) XFree(configs);
        return "";
    }
    GLXFBConfig config = configs[0];
    XFree(configs);
    std::string name;
    const int size[] = {GLX_PBUFFER_WIDTH, 1, GLX_PBUFFER_HEIGHT, 1, None};
    GLXPbuffer pbuffer = glXCreatePbuffer(display, config, size);
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    if (pbuffer && context && glXMakeContextCurrent(display, pbuffer, pbuffer, context)) {
        const GLubyte *renderer = glGetString(GL_RENDERER);
        if (renderer) name = reinterpret_cast<const char *>(renderer);
        glXMakeContextCurrent(display, None, None, nullptr);
    }
    if (context) glXDestroyContext(display, context);
    if (pbuffer) glXDestroyPbuffer(display, pbuffer);
    return name;
}

}  // namespace

PWGLProbe PWGLXContext::probe(Display *display, int screen) {
    // Any GLX call loads the client's driver; XQueryExtension does not.
    auto has = [display](const char *name) {
        int opcode = 0, event = 0, error = 0;
        return XQueryExtension(display, name, &opcode, &event, &error) == True;
    };
    PWGLProbe probe;
    if (!has("GLX")) {
        probe.detail = "the X display has no GLX extension";
        return probe;
    }
    if (!has("DRI3") && !has("DRI2") && !has("NV-GLX")) {
        probe.kind = PWGLProbe::Kind::kSoftware;
        probe.detail = "no direct rendering on the X display";
        return probe;
    }
    return askDriver(display, screen);
}

PWGLProbe PWGLXContext::askDriver(Display *display, int screen) {
    PWGLProbe probe;
    if (!glxUsable(display, &probe.detail)) return probe;
    XVisualInfo *visual = chooseVisual(display, screen, &probe.detail);
    if (!visual) return probe;
    XFree(visual);

    using QueryInteger = Bool (*)(Display *, int, int, int, unsigned *);
    using QueryString = const char *(*)(Display *, int, int, int);
    const char *extensions = glXQueryExtensionsString(display, screen);
    if (hasExtension(extensions, "GLX_MESA_query_renderer")) {
        auto integer = lookUp<QueryInteger>("glXQueryRendererIntegerMESA");
        auto string = lookUp<QueryString>("glXQueryRendererStringMESA");
        unsigned accelerated = 0;
        if (integer && integer(display, screen, 0, GLX_RENDERER_ACCELERATED_MESA, &accelerated)) {
            const char *name =
                string ? string(display, screen, 0, GLX_RENDERER_DEVICE_ID_MESA) : nullptr;
            probe.detail = name ? name : "";
            probe.kind = accelerated && !PWIsSoftwareRenderer(name) ? PWGLProbe::Kind::kAccelerated
                                                                    : PWGLProbe::Kind::kSoftware;
            return probe;
        }
    }
    probe.madeContext = true;
    probe.detail = rendererFromContext(display, screen);
    if (probe.detail.empty()) {
        probe.detail = "cannot make an OpenGL context";
        return probe;
    }
    probe.kind = PWIsSoftwareRenderer(probe.detail.c_str()) ? PWGLProbe::Kind::kSoftware
                                                            : PWGLProbe::Kind::kAccelerated;
    return probe;
}

std::unique_ptr<PWGLXContext> PWGLXContext::create(Display *display, Window window,
                                                   std::string *error) {
    if (!glxUsable(display, error)) return nullptr;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) {
        if (error) *error = "cannot read the window's attributes";
        return nullptr;
    }
    VisualID visualID = XVisualIDFromVisual(attributes.visual);
    int screen = XScreenNumberOfScreen(attributes.screen);

    // The configuration must match the window's visual exactly: a window's
    // visual cannot change once it is made.
    int count = 0;
    GLXFBConfig *configs = glXGetFBConfigs(display, screen, &count);
    GLXFBConfig chosen = nullptr;
    for (int i = 0; i < count && !chosen; i++) {
        GLXFBConfig c = configs[i];
        if (VisualID(attribute(display, c, GLX_VISUAL_ID)) == visualID &&
            attribute(display, c, GLX_DOUBLEBUFFER) &&
            (attribute(display, c, GLX_RENDER_TYPE) & GLX_RGBA_BIT) &&
            (attribute(display, c, GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) &&
            !attribute(display, c, GLX_STEREO))
            chosen = c;
    }
    if (configs) XFree(configs);
    if (!chosen) {
        if (error) *error = "the window's visual has no double-buffered OpenGL configuration";
        return nullptr;
    }

    std::unique_ptr<PWGLXContext> context(new PWGLXContext);
    context->display_ = display;
    context->window_ = window;
    context->width_ = attributes.width;
    context->height_ = attributes.height;
    context->context_ = glXCreateNewContext(display, chosen, GLX_RGBA_TYPE, nullptr, True);
    if (!context->context_) {
        if (error) *error = "cannot make an OpenGL context for the window";
        return nullptr;
    }

    const char *extensions = glXQueryExtensionsString(display, screen);
    using SwapEXT = void (*)(Display *, GLXDrawable, int);
    using SwapMESA = int (*)(unsigned);
    using SwapSGI = int (*)(int);
    if (hasExtension(extensions, "GLX_EXT_swap_control"))
        context->swapEXT_ = lookUp<SwapEXT>("glXSwapIntervalEXT");
    else if (hasExtension(extensions, "GLX_MESA_swap_control"))
        context->swapMESA_ = lookUp<SwapMESA>("glXSwapIntervalMESA");
    else if (hasExtension(extensions, "GLX_SGI_swap_control"))
        context->swapSGI_ = lookUp<SwapSGI>("glXSwapIntervalSGI");
    return context;
}

PWGLXContext::~PWGLXContext() {
    if (!context_) return;
    if (glXGetCurrentContext() == context_) glXMakeCurrent(display_, None, nullptr);
    glXDestroyContext(display_, context_);
}

bool PWGLXContext::makeCurrent() {
    if (glXGetCurrentContext() == context_ && glXGetCurrentDrawable() == window_) return true;
    return glXMakeCurrent(display_, window_, context_);
}

void PWGLXContext::flushBuffer() { glXSwapBuffers(display_, window_); }

void PWGLXContext::setSwapInterval(int interval) {
    if (interval < 0) interval = 0;
    if (swapEXT_) {
        swapEXT_(display_, window_, interval);
    } else if (swapMESA_) {
        if (makeCurrent()) swapMESA_(unsigned(interval));
    } else if (swapSGI_) {
        // The SGI extension cannot turn the wait off: 0 is an error.
        if (interval > 0 && makeCurrent()) swapSGI_(interval);
    }
}

void *PWGLXContext::procAddress(const char *name) {
    return reinterpret_cast<void *>(glXGetProcAddressARB(reinterpret_cast<const GLubyte *>(name)));
}

const char *PWGLXContext::swapControlName() const {
    if (swapEXT_) return "GLX_EXT_swap_control";
    if (swapMESA_) return "GLX_MESA_swap_control";
    if (swapSGI_) return "GLX_SGI_swap_control";
    return "none";
}
