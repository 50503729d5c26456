/*
 * Settles on OpenGL or the CPU renderer and words the reason. An explicit request passes straight
 * through; otherwise the answer from EGL decides, and a driver name is further tested for software
 * rendering. The reason goes back to the caller, who can hand it to the logging function
 * afterwards.
 */
#include "PWRendererChoice.h"

#include <chrono>
#include <cstdio>

#include "PWEGLDriver.h"
#include "PWLog.h"
#include "PWSoftwareGL.h"

PWOptions::Renderer PWChooseRenderer(PWOptions::Renderer asked, std::string *why) {
    using R = PWOptions::Renderer;
    if (asked != R::kAuto) {
        *why = "as --renderer asks";
        return asked;
    }
    auto start = std::chrono::steady_clock::now();
    std::string name, error;
    PWEGLDriverAnswer answer = PWEGLDriverName(&name, &error);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char took[48];
    // Starts with a comma so that it can be appended to whichever reason applies: 12.4 ms becomes
    // ", 12 ms to tell".
    snprintf(took, sizeof took, ", %.0f ms to tell", ms);
    switch (answer) {
        case PWEGLDriverAnswer::kNoEGL:
            *why = "no OpenGL: " + error + took;
            return R::kCPU;
        case PWEGLDriverAnswer::kUnnamed:
            *why = std::string("EGL does not name its driver") + took;
            return R::kGL;
        // Only here is the name used, by the test below.
        case PWEGLDriverAnswer::kNamed:
            break;
    }
    if (PWIsSoftwareRenderer(name.c_str())) {
        *why = "OpenGL would be software (EGL driver " + name + ")" + took;
        return R::kCPU;
    }
    *why = "EGL driver " + name + took;
    return R::kGL;
}

void PWLogRendererChoice(PWOptions::Renderer chosen, const std::string &why) {
    PWLog(PWLogLevel::kDebug, "the %s renderer: %s",
          chosen == PWOptions::Renderer::kCPU ? "CPU" : "GL", why.c_str());
}
