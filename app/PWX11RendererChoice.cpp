/*
 * Translates between the renderer option and the X window's way of drawing: the option becomes a
 * request, and the window then tells which renderer it uses and, through its GL probe, why.
 */
#include "PWX11RendererChoice.h"

#include <cstdio>

namespace {

// "llvmpipe (LLVM 15.0.6, 256 bits)" -> "llvmpipe": the driver, without its build.
std::string shortName(const std::string &renderer) {
    size_t paren = renderer.find(" (");
    return paren == std::string::npos ? renderer : renderer.substr(0, paren);
}

}  // namespace

PWX11Window::Drawing PWDrawingFor(PWOptions::Renderer renderer) {
    switch (renderer) {
        case PWOptions::Renderer::kGL:
            return PWX11Window::Drawing::kGL;
        case PWOptions::Renderer::kCPU:
            return PWX11Window::Drawing::kPixels;
        case PWOptions::Renderer::kAuto:
            break;
    }
    return PWX11Window::Drawing::kAuto;
}

PWOptions::Renderer PWRendererOf(const PWX11Window &window) {
    // Whatever is not kPixels counts as OpenGL, so kAuto would too.
    return window.drawing() == PWX11Window::Drawing::kPixels ? PWOptions::Renderer::kCPU
                                                             : PWOptions::Renderer::kGL;
}

std::string PWX11RendererReason(PWOptions::Renderer asked, const PWX11Window &window) {
    if (asked != PWOptions::Renderer::kAuto) return "as --renderer asks";
    const PWGLProbe &probe = window.glProbe();
    char took[48];
    // Rounded to whole milliseconds: 2.6 gives ", 3 ms to tell" and 0.4 gives ", 0 ms to tell".
    snprintf(took, sizeof took, ", %.0f ms to tell", probe.milliseconds);
    switch (probe.kind) {
        case PWGLProbe::Kind::kAccelerated:
            return "OpenGL is accelerated (" + shortName(probe.detail) + ")" + took;
        case PWGLProbe::Kind::kSoftware:
            return "OpenGL would be software (" + shortName(probe.detail) + ")" + took;
        case PWGLProbe::Kind::kMissing:
            break;
    }
    // Here detail is put in whole, not through shortName, which would drop everything from the
    // first " (" on.
    return "no OpenGL: " + probe.detail + took;
}
